/*
 * Picks the parser for a stream by offering its first bytes to each known format in turn and
 * keeping the first one whose Open accepts them. The other functions check their pointers and the
 * record sizes callers declare, then forward to the parser's virtual operations. DemuxCreate must
 * succeed first, because every other function needs the parser it hands out.
 */
#include "korvex/formats/demux.h"

#include <new>

#include "korvex/formats/stream_15.h"
#include "korvex/formats/stream_rook.h"
#include "korvex/formats/stream_rz.h"
#include "korvex/formats/stream_v10.h"
#include "korvex/formats/stream_v20.h"
#include "korvex/formats/stream_v30.h"

namespace {

template <class Parser>
CBaseStream *Make() {
  // Yields null instead of throwing when allocation fails, so DemuxCreate can report that as a
  // result code.
  return new (std::nothrow) Parser;
}

// The formats in the order they are offered the probe bytes: several accept a
// sync word found anywhere, so the order decides between them.
constexpr CBaseStream *(*kProbeOrder[])() = {
    Make<CStreamV30>,
    Make<CStreamV20>,
    Make<CStreamRook>,
    Make<CStream15>,
    Make<CStreamV10>,
    Make<CStreamRZ>,
};

}  // namespace

// On success the caller owns *out; on any failure *out is left untouched.
LONG DemuxCreate(const STREAM_INPUT *probe, CBaseStream **out) {
  if (out == nullptr || probe == nullptr) return DEMUX_E_NULL;
  if (probe->dwSize != sizeof(STREAM_INPUT)) return DEMUX_E_SIZE;
  // Both limits are inclusive.
  if (probe->dwLength < kStreamMinProbeLength || probe->dwLength > kStreamMaxInputLength) return DEMUX_E_BAD_VALUE;
  if (probe->pData == nullptr) return DEMUX_E_NULL;
  // Only the last format's outcome survives. A failed allocation early in the order is overwritten
  // by a later parser's Open result, so DEMUX_E_NO_MEMORY comes back only when the final
  // allocation fails.
  LONG result = DEMUX_E_UNSUPPORTED;
  for (auto make : kProbeOrder) {
    CBaseStream *parser = make();
    if (parser == nullptr) {
      result = DEMUX_E_NO_MEMORY;
      continue;
    }
    result = parser->Open(probe->pData, probe->dwLength);
    // Any non-negative result counts as acceptance and is passed back unchanged.
    if (result >= 0) {
      *out = parser;
      return result;
    }
    // A rejected parser is destroyed before the next format is tried, so only the winner outlives
    // the loop.
    delete parser;
  }
  return result;
}

LONG DemuxGetProperty(CBaseStream *parser, STREAM_INFO *info) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (info == nullptr) return DEMUX_E_NULL;
  if (info->dwSize != sizeof(STREAM_INFO)) return DEMUX_E_SIZE;
  return parser->GetInfo(info);
}

LONG DemuxInputData(CBaseStream *parser, const STREAM_INPUT *input) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (input == nullptr) return DEMUX_E_NULL;
  if (input->dwSize != sizeof(STREAM_INPUT)) return DEMUX_E_SIZE;
  if (input->pData == nullptr) return DEMUX_E_NULL;
  if (input->dwLength == 0) return DEMUX_E_BAD_VALUE;
  return parser->InputData(input);
}

LONG DemuxGetFrame(CBaseStream *parser, STREAM_FRAME **out) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (out == nullptr) return DEMUX_E_NULL;
  return parser->GetFrame(out);
}

LONG DemuxReleaseFrame(CBaseStream *parser, STREAM_FRAME *frame) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (frame == nullptr) return DEMUX_E_NULL;
  if (frame->dwSize != sizeof(STREAM_FRAME)) return DEMUX_E_SIZE;
  return parser->ReleaseFrame(frame);
}

LONG DemuxGetQueuedCount(CBaseStream *parser, DWORD *out) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (out == nullptr) return DEMUX_E_NULL;
  DWORD video = 0, audio = 0;
  const LONG result = parser->GetQueuedCount(&video, &audio);
  // *out is written only on success. For example, 3 queued video and 2 queued audio frames give 5.
  if (result >= 0) *out = video + audio;
  return result;
}

LONG DemuxEnableScanMode(CBaseStream *parser) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  return parser->EnableScanMode();
}
