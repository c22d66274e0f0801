// The key-frame index of a file player: built once over the whole file on a
// thread-pool manager of its own, with its own file handle and parser, so
// play and seeks never wait for it.
#include <algorithm>

#include "korvex/formats/demux.h"
#include "korvex/foundation/tp_manager.h"
#include "korvex/playmode/file_mode_forward.h"
#include "platform/kernel/kernel.h"

namespace {

// The builder's read block: larger than the play path's, so that fewer
// frames straddle two reads (those are gathered in the parser's input
// buffer).
constexpr DWORD kIndexReadBlockSize = 0x100000;

// A frame's descriptor without its on-screen items: they go back with the
// frame, so an index entry must not point at them.
FRAME_DESC IndexDesc(const STREAM_FRAME *frame) {
  FRAME_DESC desc;
  CopyFrameDesc(&desc, frame);
  desc.byOsdCount = 0;
  desc.pOsdItems = nullptr;
  return desc;
}

}  // namespace

LONG CFileModeForward::StartIndexBuilder() {
  TP_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.pfnWork = &CFileModeForward::FileIndexWorkCallback;
  param.pWorkContext = this;
  const LONG created = TpManagerCreate(&param, &m_pIndexManager);
  if (created < 0) {
    m_pIndexManager = nullptr;
    m_dwIndexState.store(FILE_INDEX_FAILED);
    return created;
  }
  m_dwIndexStop.store(0);
  m_dwIndexState.store(FILE_INDEX_BUILDING);
  const LONG submitted = m_pIndexManager->SubmitWork();
  if (submitted < 0) m_dwIndexState.store(FILE_INDEX_FAILED);
  return submitted;
}

void CFileModeForward::FileIndexWorkCallback(CTpManager *, void *player, DWORD) {
  static_cast<CFileModeForward *>(player)->RunIndexBuilder();
}

void CFileModeForward::RunIndexBuilder() {
  bool complete = false;
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(m_Path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) file = nullptr;
  auto *block = file != nullptr ? static_cast<BYTE *>(BufferPoolAlloc(kIndexReadBlockSize)) : nullptr;
  CBaseStream *parser = nullptr;
  DWORD read = 0;
  LARGE_INTEGER size{};
  STREAM_INFO info{};
  info.dwSize = sizeof(info);
  if (block != nullptr && ReadFile(file, block, kIndexReadBlockSize, &read, nullptr)) {
    // The format is recognised from the bytes the player recognised it from.
    const STREAM_INPUT probe{sizeof(STREAM_INPUT), std::min(read, kReadBlockSize), block, 0};
    if (DemuxCreate(&probe, &parser) < 0) parser = nullptr;
    // The index reads only frame fields and positions: no frame copies. A
    // whole-file parser refuses and hands out its frames as ever.
    if (parser != nullptr) DemuxEnableScanMode(parser);
  }
  const LARGE_INTEGER start{};
  if (parser != nullptr && GetFileSizeEx(file, &size) && DemuxGetProperty(parser, &info) >= 0 &&
      SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    const ULONGLONG total = ULONGLONG(size.QuadPart);
    ULONGLONG position = 0;
    DWORD amount = kIndexReadBlockSize;
    LONG result = 0;
    while (m_dwIndexStop.load() == 0 && amount > 0) {
      read = 0;
      if (!ReadFile(file, block, amount, &read, nullptr)) {
        result = PLAY_E_FAIL;
        break;
      }
      result = IndexChunk(parser, block, read);
      if (result < 0) break;
      position += read;
      amount = DWORD(std::min<ULONGLONG>(total - std::min(position, total), kIndexReadBlockSize));
    }
    // Only an index of the whole file is complete: a short one would end
    // play early and report a short duration.
    complete = result >= 0 && m_dwIndexStop.load() == 0 && position >= total;
  }
  delete parser;
  if (block != nullptr) BufferPoolFree(block, kIndexReadBlockSize);
  if (file != nullptr) CloseHandle(file);
  if (complete) {
    CompleteIndex();
  } else {
    m_dwIndexState.store(FILE_INDEX_FAILED);
  }
}

LONG CFileModeForward::IndexChunk(CBaseStream *parser, const BYTE *data, DWORD length) {
  if (parser == nullptr) return DEMUX_E_BAD_OBJECT;
  if (data == nullptr) return DEMUX_E_NULL;
  if (length == 0) return DEMUX_E_BAD_VALUE;
  const STREAM_INPUT input{sizeof(STREAM_INPUT), length, data, 0};
  LONG result = DemuxInputData(parser, &input);
  if (result < 0) return result;
  DWORD queued = 0;
  DemuxGetQueuedCount(parser, &queued);
  for (DWORD i = 0; i < queued; ++i) {
    STREAM_FRAME *frame = nullptr;
    if (DemuxGetFrame(parser, &frame) < 0) break;
    const DWORD type = frame->dwFrameType;
    if (IsVideoFrameType(type) && !m_Index.empty()) m_dwIndexedPlayTime += m_IndexSpan.Step(frame->dwTimeStamp);
    if (type == FRAME_TYPE_I) {
      if (!m_Index.empty()) {
        // Numbers and stamps of key frames only ever grow in the index.
        const FRAME_DESC &last = m_Index.back();
        if (last.dwFrameNumber >= frame->dwFrameNumber) frame->dwFrameNumber = last.dwFrameNumber + 1;
        if (last.dwTimeStamp >= frame->dwTimeStamp) frame->dwTimeStamp = last.dwTimeStamp + 1;
      } else {
        m_IndexSpan.Start(frame->dwTimeStamp);
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!IsValidCodecId(m_FirstKey.dwCodec)) m_FirstKey = IndexDesc(frame);
      }
      // A longer index than this no recording reaches; further key frames are
      // left out rather than growing it without bound.
      if (m_Index.size() < kMaxIndexEntries) {
        m_Index.push_back(IndexDesc(frame));
        m_IndexPlayTimes.push_back(m_dwIndexedPlayTime);
      }
    }
    if (IsVideoFrameType(type)) m_LastIndexed = IndexDesc(frame);
    if (frame->dwSize != sizeof(STREAM_FRAME)) return DEMUX_E_SIZE;
    result = DemuxReleaseFrame(parser, frame);
    if (result < 0) return result;
  }
  return result;
}

LONG CFileModeForward::CompleteIndex() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Index.empty() && IsValidCodecId(m_LastIndexed.dwCodec)) {
      const FRAME_DESC &first = m_Index.front();
      m_Attr.dwFileDuration = m_dwIndexedPlayTime;
      m_Attr.dwFileVideoFrames = m_LastIndexed.dwFrameNumber - first.dwFrameNumber + 1;
    }
    m_Attr.dwIndexCompleted = 1;
    m_dwIndexState.store(FILE_INDEX_COMPLETE);
  }
  return NotifyFileIndexCompleted();
}

const std::vector<FRAME_DESC> *CFileModeForward::CompletedIndex() const {
  return m_dwIndexState.load() == FILE_INDEX_COMPLETE ? &m_Index : nullptr;
}

size_t CFileModeForward::FindEntry(const std::vector<FRAME_DESC> &index, ULONGLONG position) {
  for (size_t i = index.size(); i-- > 0;) {
    if (index[i].llPosition == position) return i;
  }
  return index.size();
}

LONG CFileModeForward::NotifyFileIndexCompleted() {
  if (CompletedIndex() == nullptr) return 0;
  PLAY_CALLBACK_DESC slot{};
  {
    // The registration is taken and cleared in one go: one call for it.
    std::lock_guard<std::mutex> lock(m_IndexNotifyLock);
    slot = CallbackSlot(PLAY_CALLBACK_FILE_INDEX_COMPLETED);
    if (slot.pfnCallback == nullptr) return 0;
    CBasePlayMode::RegisterCallback(PLAY_CALLBACK_FILE_INDEX_COMPLETED, nullptr, 0);
  }
  CCallbackScope scope(this, PLAY_CALLBACK_FILE_INDEX_COMPLETED);
  reinterpret_cast<PFN_PLAY_NOTIFY>(slot.pfnCallback)(Handle(), slot.pContext);
  return 0;
}

LONG CFileModeForward::RegisterCallback(DWORD id, const PLAY_CALLBACK_DESC *desc, DWORD length) {
  LONG result = 0;
  {
    std::unique_lock<std::mutex> lock(m_IndexNotifyLock, std::defer_lock);
    if (id == PLAY_CALLBACK_FILE_INDEX_COMPLETED) lock.lock();
    result = CBasePlayMode::RegisterCallback(id, desc, length);
  }
  if (result >= 0) NotifyFileIndexCompleted();
  return result;
}
