/*
 * Maps each supported audio codec id to a factory and opens the decoder it makes. Each decode
 * call's arguments are checked before they reach that decoder's own Decode.
 */
#include "korvex/decoders/adec.h"

#include <memory>

#include "korvex/decoders/g722_codec.h"
#include "korvex/decoders/pcm_codecs.h"

namespace {

struct AudioCodecEntry {
  DWORD codecId;
  CBaseAudioCodec *(*make)();
};

template <class Codec>
CBaseAudioCodec *Make() {
  return new Codec;
}

// G.726 has an id but no decoder.
constexpr AudioCodecEntry kAudioCodecs[] = {
    {AUDIO_CODEC_PCM16, Make<CCodecPcm16>},  {AUDIO_CODEC_PCM8, Make<CCodecPcm8>},
    {AUDIO_CODEC_G711A, Make<CCodecG711Alaw>}, {AUDIO_CODEC_G722, Make<CCodecG722>},
    {AUDIO_CODEC_G711U, Make<CodecG711Ulaw>},
};

}  // namespace

// When Open fails, the new decoder is deleted and *decoder is left as it was. An id missing from
// the table, G.726 among them, answers ADEC_E_UNSUPPORTED.
LONG AdecCreate(CBaseAudioCodec **decoder, DWORD codecId) {
  if (decoder == nullptr) return ADEC_E_NULL_POINTER;
  for (const auto &entry : kAudioCodecs) {
    if (entry.codecId != codecId) continue;
    std::unique_ptr<CBaseAudioCodec> codec(entry.make());
    const LONG result = codec->Open();
    if (result < 0) return result;
    *decoder = codec.release();
    return result;
  }
  return ADEC_E_UNSUPPORTED;
}

// The checks run in this order, so a null decoder is reported before bad arguments. Data and a
// nonzero length are needed even for a size query with no output buffer.
LONG AdecDecode(CBaseAudioCodec *decoder, const BYTE *data, DWORD length, AUDIO_PCM *pcm) {
  if (decoder == nullptr) return ADEC_E_NULL_OBJECT;
  if (data == nullptr) return ADEC_E_NULL_POINTER;
  if (length == 0) return ADEC_E_BAD_LENGTH;
  if (pcm == nullptr) return ADEC_E_NULL_POINTER;
  if (pcm->dwSize != sizeof(AUDIO_PCM)) return ADEC_E_RECORD_SIZE;
  return decoder->Decode(data, length, pcm);
}
