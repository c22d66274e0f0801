/*
 * Turns a player's facts into the status panes' texts, each built by its own formatter, in the
 * order the pane table lists the panes.
 */
#include "mirovue/core/views/status_panes.h"

#include "mirovue/core/text/status_text.h"

std::vector<std::u16string> PlayerPaneTexts(const CellFacts &player) {
  if (!player.hasPlayer) {
    std::vector<std::u16string> texts;
    // subspan(1) skips the table's first pane, the CPU pane, so these start texts line up with the
    // player texts below.
    for (const StatusPane &pane : StatusPaneTable().subspan(1)) texts.emplace_back(pane.startText);
    return texts;
  }
  return {
      SpeedPaneText(player.speed),
      PictureSizePaneText(int32_t(player.width), int32_t(player.height)),
      FrameRatePaneText(player.videoFrameRate),
      BitratePaneText(player.videoBitrate, player.audioBitrate),
      DataSizePaneText(int64_t(player.playedBytes), int64_t(player.fileBytes)),
      FrameCountPaneText(player.frameIndex, player.frameCount),
      DurationPaneText(player.playedMs, player.fileMs),
  };
}
