/*
 * Copies the engine's frame records into a PLAY2_FRAME_INFO, leaving all other fields as the
 * caller had them. PutParsedFrame always stores the type, then adds header and payload only for
 * audio and video frames, and adds parsed picture data only for video. PutDecodedOutput picks the
 * audio or video part by the type it is passed. When it runs after PutParsedFrame on the same
 * info, it replaces the video width and height with the decoded picture's.
 */
#include "korvex/api/play2_frame_info.h"

void PutParsedFrame(PLAY2_FRAME_INFO *info, const STREAM_FRAME *frame) {
  info->dwFrameType = frame->dwFrameType;
  // Any other frame type leaves every field except the type untouched.
  if (frame->dwFrameType != FRAME_TYPE_AUDIO && !IsVideoFrameType(frame->dwFrameType)) return;
  info->nHeaderLen = frame->nHeaderLen;
  info->pBuffer = frame->pBuffer;
  info->nPayloadLen = frame->nPayloadLen;
  info->pPayload = frame->pPayload;
  // Audio frames stop here: only video carries a parsed picture size, a position and timing.
  if (!IsVideoFrameType(frame->dwFrameType)) return;
  info->video.dwWidth = frame->wWidth;
  info->video.dwHeight = frame->wHeight;
  info->video.llPosition = frame->llPosition;
  info->video.stTime = frame->stTime;
  info->video.dwFrameNumber = frame->dwFrameNumber;
  info->video.dwTimeStamp = frame->dwTimeStamp;
}

void PutDecodedOutput(PLAY2_FRAME_INFO *info, DWORD type, const PLAY_DECODE_FRAME *frame) {
  if (type == FRAME_TYPE_AUDIO) {
    // The format word holds the channels in its low and the bits per sample
    // in its high half.
    info->audio.wChannels = static_cast<WORD>(frame->stPcm.dwFormat);
    info->audio.wBitsPerSample = static_cast<WORD>(frame->stPcm.dwFormat >> 16);
    info->audio.dwSampleRate = frame->stPcm.dwSampleRate;
    info->audio.pPcm = frame->stPcm.pBuffer;
    info->audio.dwPcmLen = frame->stPcm.dwBufferSize;
  } else if (IsVideoFrameType(type)) {
    info->video.dwWidth = static_cast<DWORD>(frame->stPicture.dwWidth);
    info->video.dwHeight = static_cast<DWORD>(frame->stPicture.dwHeight);
    info->video.dwFourCC = frame->stPicture.dwFourCC;
    info->video.pPicture = frame->stPicture.pBuffer;
    info->video.dwPictureLen = frame->stPicture.dwBufferSize;
  }
}
