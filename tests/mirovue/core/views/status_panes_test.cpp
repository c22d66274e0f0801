// The status bar's panes after the CPU pane, for the current cell's player:
// its facts in the panes' order, or the start texts without a player.
#include "mirovue/core/views/status_panes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirovue/core/text/utf8.h"

namespace {

std::vector<std::string> Shown(const CellFacts &player) {
  std::vector<std::string> texts;
  for (const std::u16string &text : PlayerPaneTexts(player)) texts.push_back(ToUtf8(text));
  return texts;
}

TEST(StatusPanes, APlayersFactsInThePanesOrderOrTheStartTextsWithoutOne) {
  CellFacts player;
  // Facts of a player that is gone are not shown.
  player.speed = 2.0f;
  EXPECT_EQ((std::vector<std::string>{"0X", "0*0", "0 fps", "0 kbps", "0 KB/0 KB", "0/0", "00:00:00/00:00:00"}),
            Shown(player));
  player.hasPlayer = true;
  player.width = 704;
  player.height = 576;
  player.videoFrameRate = 25.0f;
  player.videoBitrate = 448.0f;
  player.audioBitrate = 64.0f;
  player.playedBytes = 0;
  player.fileBytes = 20971520;
  player.frameIndex = 9;
  player.frameCount = 250;
  player.playedMs = 3723004;
  player.fileMs = 360000000;
  EXPECT_EQ((std::vector<std::string>{"2X", "704*576", "25.0 fps", "512 kbps", "0 KB/20.00 MB", "10/250",
                                      "01:02:03/100:00:00"}),
            Shown(player));
}

}  // namespace
