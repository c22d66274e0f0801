/*
 * Plays a Rook recording held whole by its parser. Open opens the file through the forward player,
 * turns away any other stream version, reads the file into one image and indexes it in a single
 * chunk, then completes the index. Reading, byte seeks and GOP loads move the parser with its own
 * Seek, never with file reads. The frame rate is fixed rather than measured.
 */
#include "korvex/playmode/file_mode_rook.h"

#include "korvex/formats/demux.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr float kRookFrameRate = 25.0f;

}  // namespace

LONG CFileModeRook::Open(const PLAY_CREATE_PARAM *param) {
  const LONG opened = OpenFile(param);
  if (opened < 0) return opened;
  if (m_Attr.stInfo.dwVersion != STREAM_VERSION_ROOK) return PLAY_E_UNSUPPORTED;
  InitModuleParams(param);
  // The index is built from the whole file before the index is completed and the base Open runs.
  const LONG indexed = ReadWholeFile();
  if (indexed < 0) return indexed;
  CompleteIndex();
  return CBasePlayMode::Open(param);
}

LONG CFileModeRook::ReadWholeFile() {
  const ULONGLONG size = m_Attr.llFileSize;
  // Checked before it becomes a block size: the parser takes no more.
  if (size > kMaxImageSize) return PLAY_E_NO_MEMORY;
  // A file that fits the read block is read into it and the block is kept; a larger file gets a
  // pool buffer of exactly its size, freed after indexing.
  BYTE *image = m_pReadBuffer;
  DWORD imageSize = m_dwReadBufferSize;
  if (size > imageSize) {
    // The read block goes back first; the image has this one owner until it
    // goes back below.
    BufferPoolFree(m_pReadBuffer, m_dwReadBufferSize);
    m_pReadBuffer = nullptr;
    m_dwReadBufferSize = 0;
    imageSize = DWORD(size);
    image = static_cast<BYTE *>(BufferPoolAlloc(imageSize));
    if (image == nullptr) return PLAY_E_NO_MEMORY;
  }
  const LARGE_INTEGER start{};
  DWORD read = 0;
  LONG result = PLAY_E_FAIL;
  // One read from the start covers the whole file, and only the bytes actually read are indexed.
  if (SetFilePointerEx(m_hFile, start, nullptr, FILE_BEGIN) && ReadFile(m_hFile, image, DWORD(size), &read, nullptr)) {
    result = IndexChunk(m_pParser.get(), image, read);
  }
  if (image != m_pReadBuffer) BufferPoolFree(image, imageSize);
  return result;
}

void CFileModeRook::InitAttributes() {
  CBasePlayMode::InitAttributes();
  m_Attr.dwMode = PLAY_MODE_FILE;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(m_hFile, &size)) m_Attr.llFileSize = ULONGLONG(size.QuadPart);
  m_Attr.fVideoFrameRate = kRookFrameRate;
  m_Attr.fPlayingFrameRate = kRookFrameRate * m_Attr.fSpeed;
}

LONG CFileModeRook::ReadFileFrame(PLAY_DECODE_FRAME *frame) {
  bool skipping = false;
  if (m_bRewind) {
    // A recording without a video frame has nothing to rewind to: the
    // parser is left past its last frame, and the reading below finds the
    // end, instead of a failure met again on every read.
    m_pParser->Seek(0);
    m_bRewind = false;
    // Skipping from the start lets AcceptFileFrame drop frames until the first key frame.
    skipping = true;
  }
  DWORD queued = 0;
  DemuxGetQueuedCount(m_pParser.get(), &queued);
  if (queued == 0) return PLAY_E_END;
  for (DWORD i = 0; i < queued; ++i) {
    STREAM_FRAME *taken = nullptr;
    if (TakeFileFrame(&taken) < 0) break;
    const bool audio = taken->dwFrameType == FRAME_TYPE_AUDIO;
    // Audio bytes add to the played size while playing; an accepted video frame sets it to that
    // frame's position instead.
    if (audio && !skipping) m_Attr.llPlayDataSize += FrameBytes(taken);
    if (AcceptFileFrame(taken, &skipping)) {
      if (!audio) m_Attr.llPlayDataSize = taken->llPosition;
      frame->pFrame = taken;
      return 0;
    }
  }
  // Every queued frame was taken and none ended the step.
  return PLAY_E_FAIL;
}

LONG CFileModeRook::SeekToBytePosition(PLAY_DECODE_FRAME *frame, ULONGLONG position) {
  if (position >= m_Attr.llFileSize) return PLAY_E_INVALID_ARG;
  if (m_pParser == nullptr) return DEMUX_E_BAD_OBJECT;
  const LONG positioned = m_pParser->Seek(position);
  if (positioned < 0) return positioned;
  const LONG found = TakeFirstKeyFrame(frame);
  if (found >= 0) m_Attr.llPlayDataSize = frame->pFrame->llPosition;
  return found;
}

LONG CFileModeRook::LoadGop(ULONGLONG position, ULONGLONG restore) {
  if (position >= m_Attr.llFileSize) return PLAY_E_FAIL;
  LONG result = m_pParser->Seek(position);
  if (result < 0) return result;
  GOP_LOAD load;
  DWORD queued = 0;
  DemuxGetQueuedCount(m_pParser.get(), &queued);
  STREAM_FRAME *taken = nullptr;
  // Gathering stops at the queued count, the next key frame, a frame-number gap or a failed take.
  for (DWORD i = 0; i < queued && !load.bDone && !load.bStopped && TakeFileFrame(&taken) >= 0; ++i) AddToGop(taken, &load);
  if (restore != kNoPosition && restore < m_Attr.llFileSize) result = m_pParser->Seek(restore);
  // A seek back to `restore` that succeeded still fails the load when no key frame was taken.
  if (result >= 0 && !load.bInside) result = PLAY_E_NO_FRAME;
  return result;
}
