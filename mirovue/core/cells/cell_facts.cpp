/*
 * Reads a cell player's facts through counted getter calls, only in the parts the caller asks for.
 */
#include "mirovue/core/cells/cell_facts.h"

CellFacts ReadCellFacts(PLAY_HANDLE player, unsigned parts, uint64_t *calls) {
  CellFacts facts;
  // Without a player nothing is called and calls is left as it was.
  if (player == nullptr) return facts;
  facts.hasPlayer = true;
  uint64_t made = 0;
  const PlayerReader get{player, made};
  if (parts & CELL_FACTS_STATE) {
    // These getters write DWORDs that are turned into bools below; a failed getter leaves them 0,
    // so false.
    DWORD backward = 0, complete = 0, ended = 0;
    get(QV_PLAY2_GetMode, &facts.mode);
    get(QV_PLAY2_GetState, &facts.state);
    get(QV_PLAY2_IsPlayBackward, &backward);
    get(QV_PLAY2_IsFileIndexCompleted, &complete);
    get(QV_PLAY2_IsFileEnded, &ended);
    get(QV_PLAY2_GetEnableFlag, &facts.enableFlags);
    get(QV_PLAY2_GetSpeed, &facts.speed);
    get(QV_PLAY2_GetPictureSize, &facts.width, &facts.height);
    facts.backward = backward != 0;
    facts.indexComplete = complete != 0;
    facts.fileEnded = ended != 0;
  }
  if (parts & CELL_FACTS_POSITION) {
    get(QV_PLAY2_GetPlayDataSize, &facts.playedBytes);
    get(QV_PLAY2_GetFileSize, &facts.fileBytes);
    get(QV_PLAY2_GetPlayDuration, &facts.playedMs);
    get(QV_PLAY2_GetFileDuration, &facts.fileMs);
    get(QV_PLAY2_GetPlayVideoFrameIndex, &facts.frameIndex);
    get(QV_PLAY2_GetFileVideoFrameCount, &facts.frameCount);
  }
  if (parts & CELL_FACTS_RATES) {
    get(QV_PLAY2_GetVideoFrameRate, &facts.videoFrameRate);
    get(QV_PLAY2_GetAudioFrameRate, &facts.audioFrameRate);
    get(QV_PLAY2_GetVideoBitrate, &facts.videoBitrate);
    get(QV_PLAY2_GetAudioBitrate, &facts.audioBitrate);
  }
  // The count is added once at the end: 18 getters for CELL_FACTS_ALL.
  if (calls) *calls += made;
  return facts;
}

CellFacts PlayerReader::Facts(unsigned parts) const {
  // A live reader counts into its own calls; a dry one returns defaults with only hasPlayer set.
  if (!dry) return ReadCellFacts(player, parts, &calls);
  CellFacts facts;
  facts.hasPlayer = player != nullptr;
  return facts;
}
