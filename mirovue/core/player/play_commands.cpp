/*
 * Holds the play commands as one constant table, where each entry has an id, a lane, a plain
 * function pointer and whether the call brings a picture. RunPlayCommand fixes the choice shared
 * by all cells first. It then checks each target's own player state against the command rules. For
 * each target that passes, it posts the call on the entry's lane of that cell's worker, with an
 * answer that reports a picture once the player knows its size.
 */
#include "mirovue/core/player/play_commands.h"

#include <algorithm>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/views/view_layout.h"

namespace {

constexpr DWORD kSound = PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY;
constexpr DWORD kNextTimeStepMs = 5000;

// Speed and time steps start from what the player has when the call runs,
// so that quick presses each take a step.
LONG StepSpeed(PLAY_HANDLE player, bool faster) {
  float speed = 1.0f;
  QV_PLAY2_GetSpeed(player, &speed);
  // The new speed comes from the speed table's row next to the current speed, one step faster or
  // slower.
  return QV_PLAY2_SetSpeed(player, g_SpeedTable[faster ? FasterSpeedRow(speed) : SlowerSpeedRow(speed)].fSpeed);
}

LONG JumpTime(PLAY_HANDLE player, bool forward) {
  DWORD played = 0;
  QV_PLAY2_GetPlayDuration(player, &played);
  // Forward adds 5000 ms to the time played, so 12000 ms seeks to 17000 ms. Backward takes its
  // target from PreviousTimeTarget.
  return QV_PLAY2_SeekByTime(player, forward ? played + kNextTimeStepMs : PreviousTimeTarget(played));
}

using Choice = const PlayChoice &;

// No lambda captures anything, so each converts to the entry's plain function pointer, which lets
// the table be constexpr.
constexpr PlayCommand kPlayCommands[] = {
    {ID_PLAY_PLAY_FORWARD, PlayLane::ShowAndPlay, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_Play(p); }, true},
    // Backward play may first wait for the file's index.
    {ID_PLAY_PLAY_BACKWARD, PlayLane::ShowAndPlay, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_PlayBackward(p); },
     true},
    {ID_PLAY_PAUSE, PlayLane::Call, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_Pause(p); }, false},
    {ID_PLAY_STOP, PlayLane::Call, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_Stop(p); }, false},
    {ID_PLAY_FASTER, PlayLane::Call, [](PLAY_HANDLE p, Choice) { return StepSpeed(p, true); }, false},
    {ID_PLAY_SLOWER, PlayLane::Call, [](PLAY_HANDLE p, Choice) { return StepSpeed(p, false); }, false},
    // The speed pane's double click.
    {ID_INDICATOR_SPEED, PlayLane::Call, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_SetSpeed(p, 1.0f); }, false},
    {ID_PLAY_NEXT_TIME, PlayLane::Seek, [](PLAY_HANDLE p, Choice) { return JumpTime(p, true); }, true},
    {ID_PLAY_PREVIOUS_TIME, PlayLane::Seek, [](PLAY_HANDLE p, Choice) { return JumpTime(p, false); }, true},
    {ID_PLAY_NEXT_FRAME, PlayLane::Seek, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_SeekNextIndex(p); }, true},
    {ID_PLAY_PREVIOUS_FRAME, PlayLane::Seek, [](PLAY_HANDLE p, Choice) { return QV_PLAY2_SeekPreviousIndex(p); }, true},
    {ID_PLAY_SOUND, PlayLane::Call,
     [](PLAY_HANDLE p, Choice choice) {
       DWORD flags = 0;
       QV_PLAY2_GetEnableFlag(p, &flags);
       // The decode and play flags are set or cleared together; every other flag keeps its value.
       return QV_PLAY2_SetEnableFlag(p, choice.soundOn ? (flags | kSound) : (flags & ~kSound));
     },
     false},
};

}  // namespace

std::span<const PlayCommand> PlayCommands() { return kPlayCommands; }

const PlayCommand *FindPlayCommand(int id) {
  const auto found = std::ranges::find(kPlayCommands, id, &PlayCommand::id);
  // found points into the array itself, so it can be returned directly.
  return found == std::end(kPlayCommands) ? nullptr : found;
}

std::vector<int> RunPlayCommand(const PlayCommand &command, const CellModel &model, CellPlayers &players,
                                const std::function<void(int cell)> &pictured) {
  const std::vector<int> targets = model.CommandTargets();
  const PlayChoice choice{
      .soundOn =
          targets.empty() ||
          !ReadCellFacts(model.Cell(targets.front()).hPlayer.load(), CELL_FACTS_STATE).HasFlag(PLAY_FLAG_AUDIO_DECODE)};
  // The shared facts are read once; only the per-cell facts are refreshed for each target.
  FrameFacts facts = ReadModelFacts(model);
  std::vector<int> reached;
  for (int cell : targets) {
    facts.current = ReadCellFacts(model.Cell(cell).hPlayer.load(), CELL_FACTS_STATE);
    // A target whose own player the rules disable is skipped and left out of the returned list.
    if (!CommandStateOf(command.id, facts).enabled) continue;
    reached.push_back(cell);
    // The choice is captured by value because the call runs later, on the cell's worker.
    CellPlayers::PlayerCall call = [run = command.call, choice](PLAY_HANDLE player) { return run(player, choice); };
    CellPlayers::PlayerDone done;
    if (command.bringsPicture)
      done = [&model, pictured, cell](LONG) {
        DWORD width = 0, height = 0;
        PLAY_HANDLE player = model.Cell(cell).hPlayer.load();
        // A zero width or height means there is no picture yet, so pictured is not called.
        if (player && QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 && width > 0 && height > 0) pictured(cell);
      };
    switch (command.lane) {
      case PlayLane::Call:
        players.PostPlayerCall(cell, std::move(call), std::move(done));
        break;
      case PlayLane::Seek:
        players.PostPlayerSeek(cell, std::move(call), std::move(done));
        break;
      case PlayLane::ShowAndPlay:
        players.PostShowAndPlay(cell, std::move(call), std::move(done));
        break;
    }
  }
  // Only the cells the call was posted to are returned, in target order.
  return reached;
}
