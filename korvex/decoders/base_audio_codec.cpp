/*
 * Wraps each subclass's length check and sample decoding in the shared audio contract: a size
 * query, a too-small check, the output format and rate, and timing statistics.
 */
#include "korvex/decoders/base_audio_codec.h"

#include "platform/kernel/kernel.h"

LONG CBaseAudioCodec::Open() {
  status_ = ADEC_STATUS{};
  status_.dwSize = sizeof(ADEC_STATUS);
  status_.dwCodecType = codecId_;
  return 0;
}

void CBaseAudioCodec::Close() { status_ = ADEC_STATUS{}; }

LONG CBaseAudioCodec::Decode(const BYTE *data, DWORD length, AUDIO_PCM *pcm) {
  if (LONG refused = CheckLength(length)) return refused;
  const ULONGLONG needed = OutputBytes(length);
  // An output size beyond 32 bits cannot be reported in dwBufferSize, so it is refused.
  if (needed > 0xFFFFFFFFu) return ADEC_E_BAD_LENGTH;
  if (pcm->pBuffer == nullptr || pcm->dwBufferSize == 0) {
    pcm->dwBufferSize = DWORD(needed);
    return 0;
  }
  if (pcm->dwBufferSize < needed) {
    pcm->dwBufferSize = DWORD(needed);
    return ADEC_E_BUFFER_TOO_SMALL;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  DecodeSamples(data, length, pcm->pBuffer);
  QueryPerformanceCounter(&end);

  pcm->dwBufferSize = DWORD(needed);
  pcm->dwFormat = AUDIO_PCM_FORMAT_16BIT_MONO;
  pcm->dwSampleRate = SampleRate();
  ++status_.dwFrames;
  // Counter ticks become microseconds: 3000 ticks at a frequency of 10,000,000 add 300.
  status_.qwDecodeTime += ULONGLONG(double(end.QuadPart - start.QuadPart) * 1000000.0 / double(frequency.QuadPart));
  return 0;
}

LONG CBaseAudioCodec::GetStatus(ADEC_STATUS *status) {
  *status = status_;
  status->dwSize = sizeof(ADEC_STATUS);
  return 0;
}
