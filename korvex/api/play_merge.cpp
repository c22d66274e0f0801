// Merging recordings: each input is opened by a file player of its own in
// pull mode (no index, no decoding, no display, no sound) and every frame it
// hands out is written to the new V30 file.
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "korvex/api/ansi_path.h"
#include "korvex/api/core_calls.h"
#include "korvex/api/korvex.h"
#include "korvex/api/merge_writer.h"
#include "korvex/api/second_name.h"
#include "platform/kernel/text.h"

namespace {

// The identity of an existing file (device and inode): two names of the same
// file, through a symbolic or hard link or another spelling of the path, have
// the same identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool exists = false;
  bool operator==(const FileIdentity &other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

FileIdentity IdentityOf(const WCHAR *path) {
  std::string native;
  struct stat info {};
  if (!platform::Utf16ToUtf8(path, native) || stat(native.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

// The players of the inputs, released on every way out.
class CInputPlayers {
 public:
  ~CInputPlayers() {
    for (PLAY_HANDLE handle : m_handles) Play_Release(handle);
  }
  LONG Open(const WCHAR *path) {
    PLAY_CREATE_PARAM param{};
    param.dwSize = sizeof(PLAY_CREATE_PARAM);
    param.dwMode = PLAY_MODE_FILE;
    param.pSource = path;
    param.dwSourceParam = 1;  // no key-frame index
    PLAY_HANDLE handle = nullptr;
    const LONG result = Play_CreateW(&handle, &param);
    if (result >= 0) m_handles.push_back(handle);
    return result;
  }
  const std::vector<PLAY_HANDLE> &Handles() const { return m_handles; }

 private:
  std::vector<PLAY_HANDLE> m_handles;
};

// Copies every frame of one input; PLAY_E_END is its normal end (answered 0).
LONG CopyInput(CMergeWriter &writer, PLAY_HANDLE input) {
  float rate = 0.0f;
  LONG result = CoreAttribute(input, PLAY_ATTR_VIDEO_FRAME_RATE, &rate, sizeof(rate));
  if (result < 0) return result;
  writer.BeginInput(rate);
  result = CoreControl(input, PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE);
  if (result < 0) return result;
  for (;;) {
    PLAY_DECODE_FRAME *frame = nullptr;
    result = Play_GetDecodeFrame(input, 0, &frame);
    if (result == PLAY_E_END) return 0;
    if (result < 0) return result;
    result = writer.WriteFrame(frame->pFrame);
    Play_FreeDecodeFrame(input, frame);
    if (result < 0) return result;
  }
}

LONG Merge(const WCHAR *output, const WCHAR *const *inputs, DWORD count) {
  // The output may not be one of the inputs under any of its names: it would
  // be emptied before it is read.
  const FileIdentity target = IdentityOf(output);
  for (DWORD i = 0; i < count; ++i) {
    if (inputs[i] == nullptr) return PLAY_E_INVALID_ARG;
    if (IdentityOf(inputs[i]) == target) return PLAY_E_INVALID_ARG;
  }
  CInputPlayers players;
  for (DWORD i = 0; i < count; ++i) {
    const LONG result = players.Open(inputs[i]);
    if (result < 0) return result;
  }
  CMergeWriter writer;
  LONG result = writer.Open(output);
  if (result < 0) return result;
  // Every input is copied; the first failure of any of them is the answer.
  LONG answer = 0;
  for (PLAY_HANDLE input : players.Handles()) {
    result = CopyInput(writer, input);
    if (result < 0 && answer >= 0) answer = result;
  }
  return answer;
}

}  // namespace

LONG Play_MergeFileW(const WCHAR *output, const WCHAR *const *inputs, DWORD count) {
  if (output == nullptr || inputs == nullptr || count < 2) return PLAY_E_INVALID_ARG;
  try {
    return Merge(output, inputs, count);
  } catch (const std::bad_alloc &) {
    return PLAY_E_NO_MEMORY;
  }
}

LONG QV_PLAY2_MergeFileW(const WCHAR *output, const WCHAR *const *inputs, DWORD count) {
  return Play_MergeFileW(output, inputs, count);
}
KORVEX_SECOND_NAME(K_PLAY2_MergeFileW, QV_PLAY2_MergeFileW);

LONG QV_PLAY2_MergeFileA(const char *output, const char *const *inputs, DWORD count) {
  if (output == nullptr || inputs == nullptr || count == 0) return PLAY_E_INVALID_ARG;
  const CWidePath wideOutput(output);
  if (wideOutput.Failed()) return PLAY_E_NO_MEMORY;
  // Allocation failures of the lists answer like a failed conversion.
  try {
    std::vector<std::unique_ptr<CWidePath>> converted;
    std::vector<const WCHAR *> wideInputs;
    for (DWORD i = 0; i < count; ++i) {
      converted.push_back(std::make_unique<CWidePath>(inputs[i]));
      if (converted.back()->Failed()) return PLAY_E_NO_MEMORY;
      wideInputs.push_back(converted.back()->Get());
    }
    return QV_PLAY2_MergeFileW(wideOutput.Get(), wideInputs.data(), count);
  } catch (const std::bad_alloc &) {
    return PLAY_E_NO_MEMORY;
  }
}
KORVEX_SECOND_NAME(K_PLAY2_MergeFileA, QV_PLAY2_MergeFileA);
