// The stream-parser module: recognises a stream's format from its first bytes
// and hands out the parser; callers reach the parser through these functions
// and its virtual operations.
#pragma once

#include "korvex/formats/base_stream.h"

LONG DemuxCreate(const STREAM_INPUT *probe, CBaseStream **out);
LONG DemuxGetProperty(CBaseStream *parser, STREAM_INFO *info);
LONG DemuxInputData(CBaseStream *parser, const STREAM_INPUT *input);
LONG DemuxGetFrame(CBaseStream *parser, STREAM_FRAME **out);
LONG DemuxReleaseFrame(CBaseStream *parser, STREAM_FRAME *frame);
// Queued video frames plus queued audio frames.
LONG DemuxGetQueuedCount(CBaseStream *parser, DWORD *out);
// Frames handed out as descriptions without their bytes (see
// CBaseStream::EnableScanMode).
LONG DemuxEnableScanMode(CBaseStream *parser);
