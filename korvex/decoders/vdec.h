// The video-decoder module: a factory that picks a decoder by codec id and
// flags, and checked calls to decode, adjust colour and read statistics.
#pragma once

#include "korvex/decoders/vdec_types.h"

class CBaseVideoCodec;

LONG VdecCreate(const VDEC_CREATE_PARAM *param, CBaseVideoCodec **decoder);
LONG VdecDecode(CBaseVideoCodec *decoder, const BYTE *data, DWORD length, VIDEO_PICTURE *picture);
LONG VdecSetColor(CBaseVideoCodec *decoder, const COLOR_ADJUST *color);
LONG VdecGetStatus(CBaseVideoCodec *decoder, VDEC_STATUS *status);
// Hands out the next picture still held inside the decoder once the input
// has ended (frame threading and reordering delay output): 0 with a picture,
// VDEC_E_NO_PICTURE when none is left. The same size contract as VdecDecode.
// Decoding may go on afterwards.
LONG VdecFlush(CBaseVideoCodec *decoder, VIDEO_PICTURE *picture);
// TRUE when the decoder may hand a frame's picture out only with a later
// frame or through VdecFlush (several pictures decoded at once); FALSE for
// null.
BOOL VdecHoldsPictures(const CBaseVideoCodec *decoder);
// TRUE when the decoders decoding at once now share the processors so that
// this decoder, made again, would get another number of threads; FALSE for
// null.
BOOL VdecOutOfBudget(const CBaseVideoCodec *decoder);
