/*
 * Writes one merged V30 recording. Open creates the file, gets a packer from the parser module by
 * showing it a V30 head, and writes that head. WriteFrame then packs each frame's header and
 * writes it with the payload. Numbers and time stamps run on across inputs, since BeginInput
 * changes only the interval.
 */
#include "korvex/api/merge_writer.h"

#include <cmath>
#include <cstring>

#include "korvex/api/korvex.h"
#include "korvex/formats/demux.h"
#include "korvex/formats/frame_kind.h"

namespace {

constexpr DWORD kHeadLength = 64;
constexpr char kV30Magic[] = "QVTKSTREAMV30";

}  // namespace

DWORD MergeFrameInterval(float frameRate) {
  // The negated test also sends NaN to 40, because every comparison with NaN is false. Negative
  // rates get past it and fail the range test below.
  if (!(std::fabs(frameRate) > 0.00001f)) return 40;  // no rate, or not a number
  const double interval = 1000.0 / frameRate + 0.5;
  // Rounded to nearest: 30 fps gives 33.83, so 33. Above 2000 fps the interval falls under 1 and
  // becomes 40.
  return interval >= 1.0 && interval < 4294967295.0 ? static_cast<DWORD>(interval) : 40;
}

CMergeWriter::~CMergeWriter() { delete m_pPacker; }

LONG CMergeWriter::Open(const WCHAR *path) {
  m_file = std::make_unique<COutputFile>(path);
  if (!m_file->IsOpen()) return PLAY_E_OPEN_FAILED;
  BYTE head[kHeadLength] = {};
  std::memcpy(head, kV30Magic, sizeof(kV30Magic) - 1);
  // The same head, given to the parser module, selects the V30 parser, whose
  // packer writes the frame headers.
  const STREAM_INPUT probe = {sizeof(STREAM_INPUT), kHeadLength, head, 0};
  const LONG result = DemuxCreate(&probe, &m_pPacker);
  if (result < 0) return result;
  return m_file->Write(head, kHeadLength);
}

void CMergeWriter::BeginInput(float frameRate) { m_dwInterval = MergeFrameInterval(frameRate); }

LONG CMergeWriter::WriteFrame(const STREAM_FRAME *frame) {
  if (m_pPacker == nullptr || !m_file) return DEMUX_E_BAD_OBJECT;
  if (frame == nullptr) return DEMUX_E_NULL;
  STREAM_FRAME renumbered = *frame;
  if (IsVideoFrameType(frame->dwFrameType)) {
    renumbered.dwFrameNumber = m_dwNextNumber++;
    // A video frame takes the stamp before it advances, so at 40 ms the stamps are 0, 40, 80.
    renumbered.dwTimeStamp = m_dwNextTimeStamp;
    m_dwNextTimeStamp += m_dwInterval;
  }
  BYTE *header = nullptr;
  DWORD headerSize = 0;
  LONG result = m_pPacker->PackFrame(&renumbered, &header, &headerSize);
  if (result < 0) return result;
  result = m_file->Write(header, headerSize);
  if (result >= 0 && frame->nPayloadLen > 0) result = m_file->Write(frame->pPayload, frame->nPayloadLen);
  m_pPacker->FreeBuffer(header, headerSize);
  return result;
}
