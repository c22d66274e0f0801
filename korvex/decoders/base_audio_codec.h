// Every audio decoder: the decode contract (size query, buffer too small,
// format and rate of the output) and the decoder's statistics.
#pragma once

#include "korvex/decoders/adec.h"

class CBaseAudioCodec {
 public:
  explicit CBaseAudioCodec(DWORD codecId) : codecId_(codecId) {}
  virtual ~CBaseAudioCodec() = default;

  virtual LONG Open();
  virtual void Close();
  // The common contract; the subclass supplies the sizes and the samples.
  virtual LONG Decode(const BYTE *data, DWORD length, AUDIO_PCM *pcm);
  virtual LONG GetStatus(ADEC_STATUS *status);

 protected:
  // Input the codec cannot take as a whole answers ADEC_E_BAD_LENGTH.
  virtual LONG CheckLength(DWORD length) const { return 0; }
  virtual ULONGLONG OutputBytes(DWORD length) const = 0;
  virtual DWORD SampleRate() const { return 8000; }
  virtual void DecodeSamples(const BYTE *data, DWORD length, BYTE *out) = 0;

 private:
  const DWORD codecId_;
  ADEC_STATUS status_{};
};
