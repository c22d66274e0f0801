// The audio-decoder module: a factory by audio codec id and one checked
// decode call that turns a frame into 16-bit mono PCM.
#pragma once

#include "korvex/decoders/adec_types.h"

class CBaseAudioCodec;

LONG AdecCreate(CBaseAudioCodec **decoder, DWORD codecId);
LONG AdecDecode(CBaseAudioCodec *decoder, const BYTE *data, DWORD length, AUDIO_PCM *pcm);
