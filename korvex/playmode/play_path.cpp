// The path every frame takes through a player: decode, time, render, count
// and release, and the pull-mode hand-out of decoded frames.
#include <algorithm>
#include <cstring>

#include "korvex/formats/demux.h"
#include "korvex/playmode/base_play_mode.h"
#include "korvex/decoders/base_audio_codec.h"
#include "korvex/decoders/base_video_codec.h"
#include "korvex/render/display_manager.h"
#include "korvex/render/osd.h"
#include "korvex/render/sound_manager.h"
#include "korvex/render/swscale.h"

namespace {

// Used when nothing has been shown yet (m_LastShown has no valid codec), for example for the first
// frame after ResetDecoders.
constexpr DWORD kDefaultDurationMs = 40;
// Stamp gaps are clamped to this, so a jump in the stamps cannot hold one frame on screen for
// long.
constexpr DWORD kMaxDurationMs = kMaxStampGapMs;
// A statistics window covers at least one second of video, or the key-frame interval when that is
// longer.
constexpr DWORD kMinWindowMs = 1000;
// A key frame is fed at most this many times in all while the decoder answers VDEC_E_NO_PICTURE.
constexpr int kKeyFrameDecodeAttempts = 4;
// Outside 0.5 to 2.0 times speed, audio frames are not played, so fast or slow play runs silent.
constexpr float kMinSoundSpeed = 0.5f;
constexpr float kMaxSoundSpeed = 2.0f;

// A picture counts only with both a buffer and a non-zero size; the same holds for PCM below.
bool HasPicture(const PLAY_DECODE_FRAME *frame) {
  return frame->stPicture.pBuffer != nullptr && frame->stPicture.dwBufferSize != 0;
}

bool HasPcm(const PLAY_DECODE_FRAME *frame) {
  return frame->stPcm.pBuffer != nullptr && frame->stPcm.dwBufferSize != 0;
}

// Asks the decoder for the bytes one output needs, takes a pool block of that
// size and decodes into it. The record keeps the block's size, with which it
// goes back to the pool; on failure it goes back at once.
template <class Record, class Decode>
LONG DecodeIntoPoolBlock(Record &out, Decode decode) {
  // The first call runs with no buffer and must fill in dwBufferSize; a negative result returns
  // here with nothing allocated.
  LONG result = decode(&out);
  if (result < 0) return result;
  const DWORD size = out.dwBufferSize;
  out.pBuffer = static_cast<BYTE *>(BufferPoolAlloc(size));
  if (out.pBuffer == nullptr) {
    out.dwBufferSize = 0;
    return PLAY_E_NO_MEMORY;
  }
  // The second call decodes into the block. The size is then restored to the allocated one, so the
  // free below and every later free use the block's real size, whatever the decoder wrote.
  result = decode(&out);
  out.dwBufferSize = size;
  if (result < 0) {
    BufferPoolFree(out.pBuffer, size);
    out.pBuffer = nullptr;
    out.dwBufferSize = 0;
  }
  return result;
}

// New measurements replace a value near zero and are averaged into any other.
float Blend(float old, float measured) { return (old > -kRateEpsilon && old < kRateEpsilon) ? measured : (old + measured) * 0.5f; }
// The integer average truncates: an old 40 and a measured 45 give 42.
DWORD Blend(DWORD old, DWORD measured) { return old == 0 ? measured : (old + measured) / 2; }

}  // namespace

// Hands the parsed frame to the stream-parse callback; the result is always 0.
LONG CBasePlayMode::NotifyStreamParse(PLAY_DECODE_FRAME *frame) {
  Raise<PFN_PLAY_PARSE>(PLAY_CALLBACK_STREAM_PARSE, static_cast<const STREAM_FRAME *>(frame->pFrame));
  return 0;
}

// Gives the frame's picture in `format`. With format 0 or the picture's own FourCC, *out is the
// decoded picture, sharing its buffer; otherwise *out holds a new pool block of converted data
// that the caller must free. With video decode off it returns 0 and leaves *out untouched.
LONG CBasePlayMode::ConvertToOutputFormat(VIDEO_PICTURE *out, PLAY_DECODE_FRAME *frame, DWORD format) {
  if (!(EnableFlags() & PLAY_FLAG_VIDEO_DECODE)) return 0;
  if (!HasPicture(frame)) return PLAY_E_NULL_POINTER;
  const VIDEO_PICTURE &picture = frame->stPicture;
  *out = picture;
  if (format == 0 || format == picture.dwFourCC) return 0;
  // The converter is shared by every caller, so it is checked, rebuilt and used under the player
  // lock.
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const PICTURE_FORMAT source{sizeof(PICTURE_FORMAT), picture.dwFourCC, picture.dwWidth, picture.dwHeight};
  const PICTURE_FORMAT target{sizeof(PICTURE_FORMAT), format, picture.dwWidth, picture.dwHeight};
  // A converter built for another source or target format or size is dropped and rebuilt, for
  // example after the decoded picture changes size.
  if (m_pConverter != nullptr && (std::memcmp(&m_pConverter->Param().stSrc, &source, sizeof(source)) != 0 ||
                                  std::memcmp(&m_pConverter->Param().stDst, &target, sizeof(target)) != 0)) {
    m_pConverter.reset();
  }
  if (m_pConverter == nullptr) {
    const SCALE_CREATE_PARAM param{sizeof(SCALE_CREATE_PARAM), source, target, SCALE_AREA, {}};
    CSwScale *converter = nullptr;
    const LONG created = CreatePictureConverter(&param, &converter);
    if (created < 0) return created;
    m_pConverter.reset(converter);
  }
  // The block is sized for the target format, not taken from the size of the source buffer.
  LONG size = 0;
  const LONG sized = GetPictureBufferSize(&target, &size);
  if (sized < 0) return sized;
  void *block = BufferPoolAlloc(DWORD(size));
  if (block == nullptr) return PLAY_E_NO_MEMORY;
  const DATA_BUFFER from{sizeof(DATA_BUFFER), picture.dwBufferSize, picture.pBuffer, 0};
  DATA_BUFFER to{sizeof(DATA_BUFFER), DWORD(size), block, 0};
  const LONG converted = ConvertPicture(m_pConverter.get(), &from, &to);
  if (converted < 0) {
    BufferPoolFree(block, DWORD(size));
    return converted;
  }
  out->dwFourCC = format;
  out->pBuffer = static_cast<BYTE *>(block);
  out->dwBufferSize = DWORD(size);
  return 0;
}

// An audio frame has output when it carries PCM; every other type is judged by its picture.
bool CBasePlayMode::HasOutput(const PLAY_DECODE_FRAME *frame) {
  return frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO ? HasPcm(frame) : HasPicture(frame);
}

// Raises the decode callback only for audio with PCM or for video with a picture. Other frame
// types, and pictures that fail to convert, are passed over without notice, and the result is
// always 0.
LONG CBasePlayMode::NotifyDecode(PLAY_DECODE_FRAME *frame) {
  const PLAY_CALLBACK_DESC slot = CallbackSlot(PLAY_CALLBACK_DECODE);
  if (slot.pfnCallback == nullptr) return 0;
  const DWORD type = frame->pFrame->dwFrameType;
  if (type == FRAME_TYPE_AUDIO && HasPcm(frame)) {
    Raise<PFN_PLAY_DECODE>(PLAY_CALLBACK_DECODE, static_cast<const PLAY_DECODE_FRAME *>(frame));
    return 0;
  }
  if (!IsVideoFrameType(type) || !HasPicture(frame)) return 0;
  VIDEO_PICTURE converted{};
  if (ConvertToOutputFormat(&converted, frame, slot.dwParam) < 0) return 0;
  // The callback sees the converted picture; the display gets the decoded one.
  const VIDEO_PICTURE decoded = frame->stPicture;
  frame->stPicture = converted;
  Raise<PFN_PLAY_DECODE>(PLAY_CALLBACK_DECODE, static_cast<const PLAY_DECODE_FRAME *>(frame));
  frame->stPicture = decoded;
  // Only a separate conversion block is freed; without a conversion, the buffer is the decoded one
  // and stays with the frame.
  if (converted.pBuffer != decoded.pBuffer) BufferPoolFree(converted.pBuffer, converted.dwBufferSize);
  return 0;
}

// Replaces the frame's picture with one in `format` and frees the decoded block. When no
// conversion takes place (format 0, the same FourCC, or video decode off), the frame is left as it
// was.
LONG CBasePlayMode::ConvertInPlace(PLAY_DECODE_FRAME *frame, DWORD format) {
  if (!IsVideoFrameType(frame->pFrame->dwFrameType)) return 0;
  VIDEO_PICTURE converted{};
  const LONG result = ConvertToOutputFormat(&converted, frame, format);
  // A null buffer means video decode is off; the same buffer means no conversion was needed.
  if (result < 0 || converted.pBuffer == nullptr || converted.pBuffer == frame->stPicture.pBuffer) return result;
  BufferPoolFree(frame->stPicture.pBuffer, frame->stPicture.dwBufferSize);
  frame->stPicture = converted;
  return 0;
}

// A frame that already carries output is not decoded again.
LONG CBasePlayMode::DecodeFrame(PLAY_DECODE_FRAME *frame) {
  if (HasOutput(frame)) return 0;
  const DWORD type = frame->pFrame->dwFrameType;
  // Types that are neither audio nor video keep PLAY_E_UNSUPPORTED and so raise no callback.
  LONG decoded = PLAY_E_UNSUPPORTED;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (type == FRAME_TYPE_AUDIO) {
      decoded = DecodeAudio(frame);
    } else if (type == FRAME_TYPE_I) {
      // A fresh decoder may hold its first pictures back for a few frames.
      decoded = DecodeVideo(frame);
      // The same payload is fed again while no picture comes, up to four feeds in all; any other
      // result ends the loop.
      for (int attempt = 1; decoded == VDEC_E_NO_PICTURE && attempt < kKeyFrameDecodeAttempts; ++attempt) {
        decoded = DecodeVideo(frame);
      }
    } else if (IsVideoFrameType(type)) {
      decoded = DecodeVideo(frame);
    }
  }
  // Runs after the lock is released; ResetDecoders, called under the lock, only asks for the
  // flush.
  FlushDisplayIfAsked();
  if (decoded >= 0) NotifyDecode(frame);
  // A frame that does not decode goes on without output: it is counted but
  // neither shown nor played.
  return 0;
}

// With audio decode off it returns 0 and leaves the frame's PCM untouched.
LONG CBasePlayMode::DecodeAudio(PLAY_DECODE_FRAME *frame) {
  if (!(EnableFlags() & PLAY_FLAG_AUDIO_DECODE)) return 0;
  const STREAM_FRAME *parsed = frame->pFrame;
  // The decoder is swapped for a codec change only when the recorded codec is between 1 and 6; any
  // other recorded value keeps the decoder, whatever the frame's codec.
  if (m_pAudioDecoder != nullptr && m_dwAudioCodec >= 1 && m_dwAudioCodec <= 6 && m_dwAudioCodec != parsed->dwCodec) {
    m_pAudioDecoder.reset();
  }
  if (m_pAudioDecoder == nullptr) {
    m_dwAudioCodec = parsed->dwCodec;
    CBaseAudioCodec *decoder = nullptr;
    const LONG created = AdecCreate(&decoder, parsed->dwCodec);
    if (created < 0) return created;
    m_pAudioDecoder.reset(decoder);
    // A create call that succeeds but yields no object counts as unsupported.
    if (m_pAudioDecoder == nullptr) return PLAY_E_UNSUPPORTED;
  }
  AUDIO_PCM &pcm = frame->stPcm;
  // The PCM is cleared first, so DecodeIntoPoolBlock starts with a size query.
  pcm = AUDIO_PCM{};
  pcm.dwSize = sizeof(AUDIO_PCM);
  return DecodeIntoPoolBlock(pcm, [&](AUDIO_PCM *out) {
    return AdecDecode(m_pAudioDecoder.get(), parsed->pPayload, parsed->nPayloadLen, out);
  });
}

// Decides whether the decoder must be rebuilt before this frame. A key frame rebuilds it once it
// has passed a refresh limit on decode time or frame count, where 0xFFFFFFFF turns that limit off.
// In forward continuous decode, a non-key frame that does not follow the preceding video frame
// rebuilds it and clears the measured rate. For any frame, a size change against a known size or a
// change of valid codec rebuilds it. A status failure goes to *failure, and the answer is then
// false.
bool CBasePlayMode::MustReplaceVideoDecoder(const STREAM_FRAME *parsed, LONG *failure) {
  *failure = 0;
  if (parsed->dwFrameType == FRAME_TYPE_I) {
    VDEC_STATUS status{};
    status.dwSize = sizeof(status);
    *failure = VdecGetStatus(m_pVideoDecoder.get(), &status);
    if (*failure < 0) return false;
    // qwDecodeTime / 1000 must exceed the limit: with a limit of 5000, a value of 5000999 keeps
    // the decoder and 5001000 rebuilds it.
    if ((m_dwRefreshLimitMs != 0xFFFFFFFF && status.qwDecodeTime / 1000 > m_dwRefreshLimitMs) ||
        (m_dwRefreshLimitFrames != 0xFFFFFFFF && status.dwFrames > m_dwRefreshLimitFrames)) {
      return true;
    }
  } else if ((EnableFlags() & PLAY_FLAG_CONTINUOUS_DECODE) && m_Attr.dwBackward == 0) {
    FRAME_DESC desc;
    CopyFrameDesc(&desc, parsed);
    if (!IsSuccessorFrame(PrecedingVideoFrame(), desc)) {
      ClearMeasuredRate();
      return true;
    }
  }
  // Width and height are compared only once the decoder's size is known, that is, both are
  // non-zero.
  if (m_VdecParam.dwWidth > 0 && m_VdecParam.dwHeight > 0 &&
      (parsed->wWidth != m_VdecParam.dwWidth || parsed->wHeight != m_VdecParam.dwHeight)) {
    return true;
  }
  return IsValidCodecId(m_VdecParam.dwCodecId) && m_VdecParam.dwCodecId != parsed->dwCodec;
}

// Maps the player's enable flags to decoder flags. MPEG-4 streams always get the quality flag, and
// a player that cannot hold pictures back asks for low delay.
LONG CBasePlayMode::CreateVideoDecoder(const STREAM_FRAME *parsed) {
  const DWORD flags = EnableFlags();
  DWORD decoderFlags = 0;
  if (flags & PLAY_FLAG_MULTI_DECODE) decoderFlags |= VDEC_FLAG_MULTI_THREAD;
  if (flags & PLAY_FLAG_HARDWARE_DECODE) decoderFlags |= VDEC_FLAG_HARDWARE;
  if ((flags & PLAY_FLAG_QUALITY_DECODE) || parsed->dwCodec == VIDEO_CODEC_MPEG4 ||
      parsed->dwCodec == VIDEO_CODEC_MPEG4_ISO) {
    decoderFlags |= VDEC_FLAG_QUALITY;
  }
  if (!MayHoldPictures()) decoderFlags |= VDEC_FLAG_LOW_DELAY;
  return OpenVideoDecoder(
      VDEC_CREATE_PARAM{sizeof(VDEC_CREATE_PARAM), parsed->dwCodec, parsed->wWidth, parsed->wHeight, decoderFlags, 0});
}

// The parameters are stored before creation, so later replacement checks compare against them even
// when creation fails. A colour failure is returned with the new decoder kept.
LONG CBasePlayMode::OpenVideoDecoder(const VDEC_CREATE_PARAM &param) {
  m_VdecParam = param;
  CBaseVideoCodec *decoder = nullptr;
  LONG result = VdecCreate(&m_VdecParam, &decoder);
  if (result < 0) return result;
  m_pVideoDecoder.reset(decoder);
  result = VdecSetColor(m_pVideoDecoder.get(), &m_Attr.stColor);
  return result;
}

LONG CBasePlayMode::DecodeVideoPicture(const STREAM_FRAME *parsed, VIDEO_PICTURE *picture) {
  if (m_pVideoDecoder != nullptr) {
    LONG failure = 0;
    const bool replace = MustReplaceVideoDecoder(parsed, &failure);
    if (failure < 0) return failure;
    if (replace) {
      // Pictures the old decoder still holds are handed over before the reset discards it.
      HandOverHeldPictures();
      ResetDecoders();
    } else if (parsed->dwFrameType == FRAME_TYPE_I &&
               (((m_VdecParam.dwFlags & VDEC_FLAG_MULTI_THREAD) && (m_VdecParam.dwFlags & VDEC_FLAG_LOW_DELAY) &&
                 MayHoldPictures()) ||
                VdecOutOfBudget(m_pVideoDecoder.get()))) {
      // From this key frame on a fresh decoder takes over: after single
      // steps, pulls or a seek, continuous play may decode several pictures
      // at once again; and where other players started or stopped decoding,
      // the processors are shared out anew. Pictures the old one holds come
      // out first.
      HandOverHeldPictures();
      // Only the decoder goes here; the display, sound and statistics carry on, unlike with
      // ResetDecoders.
      m_pVideoDecoder.reset();
    }
  }
  if (m_pVideoDecoder == nullptr) {
    // Without a decoder, only a key frame can start one; other frames answer PLAY_E_UNSUPPORTED
    // until the next key frame.
    if (parsed->dwFrameType != FRAME_TYPE_I) return PLAY_E_UNSUPPORTED;
    const LONG created = CreateVideoDecoder(parsed);
    if (created < 0) return created;
  }
  *picture = VIDEO_PICTURE{};
  picture->dwSize = sizeof(VIDEO_PICTURE);
  return DecodeIntoPoolBlock(*picture, [&](VIDEO_PICTURE *out) {
    return VdecDecode(m_pVideoDecoder.get(), parsed->pPayload, parsed->nPayloadLen, out);
  });
}

// Draws the frame's OSD items on its picture and records the picture size in the attributes. An
// OSD object that fails to create is tried again on each later picture, and pictures go out
// without OSD until then. A drawing failure frees the picture, so the frame goes on with no
// output.
LONG CBasePlayMode::DressPicture(PLAY_DECODE_FRAME *frame) {
  const STREAM_FRAME *parsed = frame->pFrame;
  VIDEO_PICTURE &picture = frame->stPicture;
  if (m_pOsd == nullptr) {
    COsdObject *osd = nullptr;
    if (OsdCreate(&m_OsdParam, &osd) >= 0) m_pOsd.reset(osd);
  }
  if (m_pOsd != nullptr && parsed->byOsdCount != 0 && parsed->pOsdItems != nullptr) {
    const LONG result = OsdDraw(m_pOsd.get(), &picture, parsed->pOsdItems, parsed->byOsdCount);
    if (result < 0) {
      BufferPoolFree(picture.pBuffer, picture.dwBufferSize);
      picture.pBuffer = nullptr;
      picture.dwBufferSize = 0;
      return result;
    }
  }
  m_Attr.dwPictureWidth = DWORD(picture.dwWidth);
  m_Attr.dwPictureHeight = DWORD(picture.dwHeight);
  return 0;
}

// With video decode off it returns 0 and the frame gets no picture.
LONG CBasePlayMode::DecodeVideo(PLAY_DECODE_FRAME *frame) {
  if (!(EnableFlags() & PLAY_FLAG_VIDEO_DECODE)) return 0;
  const LONG result = DecodeVideoPicture(frame->pFrame, &frame->stPicture);
  if (result < 0) return result;
  return DressPicture(frame);
}

// Feeds a payload to the current decoder and frees any picture it gives at once, so the decoder's
// state advances without producing output.
void CBasePlayMode::DecodeAndDrop(const BYTE *data, DWORD length) {
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  const LONG result = DecodeIntoPoolBlock(
      picture, [&](VIDEO_PICTURE *out) { return VdecDecode(m_pVideoDecoder.get(), data, length, out); });
  if (result >= 0) BufferPoolFree(picture.pBuffer, picture.dwBufferSize);
}

// Takes one held picture out of the decoder by a flush; without a decoder it answers
// VDEC_E_NO_PICTURE, as when nothing is held.
LONG CBasePlayMode::DrainVideoPicture(PLAY_DECODE_FRAME *frame) {
  if (m_pVideoDecoder == nullptr) return VDEC_E_NO_PICTURE;
  VIDEO_PICTURE &picture = frame->stPicture;
  picture = VIDEO_PICTURE{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  return DecodeIntoPoolBlock(picture, [&](VIDEO_PICTURE *out) { return VdecFlush(m_pVideoDecoder.get(), out); });
}

// Sends audio to the sound output; video is timed under the lock and displayed after the lock is
// released. A frame timed with a zero interval is not displayed.
LONG CBasePlayMode::RenderFrame(PLAY_DECODE_FRAME *frame) {
  const DWORD type = frame->pFrame->dwFrameType;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (type == FRAME_TYPE_AUDIO) return PlaySound(frame);
    if (!IsVideoFrameType(type)) return PLAY_E_UNSUPPORTED;
    const LONG timed = ComputeTiming(frame);
    if (timed < 0 || frame->dwInterval == 0) return timed;
  }
  return DisplayPicture(frame);
}

// Sets the format's rate and byte rate (8000 samples with a block align of 2 give 16000 bytes per
// second), then takes an output and applies the player's volume and speed to it.
LONG CBasePlayMode::TakeSound(DWORD sampleRate) {
  // Every codec plays at its own rate: G.722 decodes to 16 kHz, the others to 8 kHz.
  WAVEFORMATEX &format = m_SoundParam.wfx;
  format.nSamplesPerSec = sampleRate;
  format.nAvgBytesPerSec = sampleRate * format.nBlockAlign;
  CSoundManager *sound = nullptr;
  LONG result = m_SoundOpener.Take(m_SoundParam, &sound);
  if (result < 0) return result;
  m_pSound.reset(sound);
  result = SoundSetVolume(m_pSound.get(), m_Attr.dwVolume);
  if (result >= 0) result = SoundSetSpeed(m_pSound.get(), m_Attr.fSpeed);
  return result;
}

// Returns 0 and plays nothing when sound play is off, the frame has no PCM, or the speed is
// outside 0.5 to 2; at speed 4, for example, audio passes unheard.
LONG CBasePlayMode::PlaySound(PLAY_DECODE_FRAME *frame) {
  const float speed = m_Attr.fSpeed;
  if (!(EnableFlags() & PLAY_FLAG_SOUND_PLAY) || !HasPcm(frame) || speed < kMinSoundSpeed || speed > kMaxSoundSpeed) {
    return 0;
  }
  const AUDIO_PCM &pcm = frame->stPcm;
  // A PCM rate that differs from the open output's rate closes that output, so one opens at the
  // new rate, as from 8 kHz to 16 kHz. A rate of 0 keeps the current output.
  if (m_pSound != nullptr && pcm.dwSampleRate != 0 && pcm.dwSampleRate != m_SoundParam.wfx.nSamplesPerSec) {
    m_pSound.reset();
  }
  if (m_pSound == nullptr) {
    // While the output is being made the frame waits for it (the loop leaves
    // and is called back); without one it plays on unheard.
    const LONG taken = TakeSound(pcm.dwSampleRate != 0 ? pcm.dwSampleRate : m_SoundParam.wfx.nSamplesPerSec);
    if (taken < 0) return taken;
  }
  const DATA_BUFFER data{sizeof(DATA_BUFFER), pcm.dwBufferSize, pcm.pBuffer, 0};
  const LONG written = m_pSound->Write(&data);
  // A full buffer stalls the frame with PLAY_E_BUSY only when sound has priority; otherwise
  // SOUND_E_BUFFER_FULL itself goes back to the caller.
  if (written == SOUND_E_BUFFER_FULL && (EnableFlags() & PLAY_FLAG_SOUND_PRIORITY)) return PLAY_E_BUSY;
  return written;
}

LONG CBasePlayMode::DisplayPicture(PLAY_DECODE_FRAME *frame) {
  // With display off, or no picture, the frame counts as shown without anything being pushed.
  if (!(EnableFlags() & PLAY_FLAG_DISPLAY) || !HasPicture(frame)) return 0;
  CDisplayManager *display = Display();
  if (display == nullptr) {
    // Without a display that opens (no X server, no working back-end) the
    // picture is simply not shown: the frame still counts as played, so the
    // decoder keeps its chain of pictures and hands every one out as it would
    // with a display.
    if (m_bDisplayUnavailable.load()) return 0;
    if (MakeDisplay(&display) < 0) {
      m_bDisplayUnavailable.store(true);
      return 0;
    }
  }
  const VIDEO_PICTURE &decoded = frame->stPicture;
  // The picture carries the frame's interval into the display queue.
  const VIDEO_PICTURE picture{sizeof(VIDEO_PICTURE), decoded.dwFourCC, decoded.dwWidth,     decoded.dwHeight,
                              decoded.pBuffer,       decoded.dwBufferSize, frame->dwInterval, 0};
  // The draw callback is wired only when one is set, so otherwise the display makes no draw call.
  const bool drawHook = CallbackSlot(PLAY_CALLBACK_DC_RENDER).pfnCallback != nullptr;
  const DISPLAY_CONTROL control{sizeof(DISPLAY_CONTROL),
                                0,
                                &CBasePlayMode::DisplayReleaseCallback,
                                this,
                                drawHook ? &CBasePlayMode::DcRenderCallback : nullptr,
                                drawHook ? this : nullptr,
                                {}};
  const LONG pushed = display->PushPicture(&picture, &control);
  if (pushed == DISPLAY_E_QUEUE_FULL) return PLAY_E_BUSY;  // the picture stays with the frame
  if (pushed >= 0) {
    frame->stPicture.pBuffer = nullptr;  // the display queue owns it now
    frame->stPicture.dwBufferSize = 0;
  }
  return pushed;
}

// Sets a frame's duration and interval once; a frame that already has either value keeps both. The
// duration is the stamp gap to the last shown frame, measured the other way in backward play and
// clamped to 1..kMaxDurationMs, or 40 ms when nothing has been shown yet.
LONG CBasePlayMode::ComputeTiming(PLAY_DECODE_FRAME *frame) {
  if (frame->dwDuration != 0 || frame->dwInterval != 0) return 0;
  const STREAM_FRAME *parsed = frame->pFrame;
  const bool backward = m_Attr.dwBackward != 0;
  DWORD duration = kDefaultDurationMs;
  if (IsValidCodecId(m_LastShown.dwCodec)) {
    // A stamp on the wrong side of the last shown one wraps the unsigned difference to a large
    // value, which then clamps to kMaxDurationMs.
    duration = backward ? m_LastShown.dwTimeStamp - parsed->dwTimeStamp : parsed->dwTimeStamp - m_LastShown.dwTimeStamp;
    if (duration <= 1) duration = 1;
    if (duration >= kMaxDurationMs) duration = kMaxDurationMs;
  }
  frame->dwDuration = duration;
  const float rate = m_Attr.fPlayingFrameRate;
  FRAME_DESC desc;
  CopyFrameDesc(&desc, parsed);
  // With a measured playing rate and a frame that follows the last shown one (or any frame in
  // backward play), the interval is 1000000 / rate, so a rate of 25 gives 40000. Otherwise it is
  // duration × 1000 / speed, so 40 ms at speed 2 gives 20000.
  if ((rate >= kRateEpsilon || rate <= -kRateEpsilon) && (backward || IsSuccessorFrame(m_LastShown, desc))) {
    frame->dwInterval = static_cast<DWORD>(1000000.0f / rate);
  } else {
    frame->dwInterval = static_cast<DWORD>(static_cast<float>(duration * 1000u) / m_Attr.fSpeed);
  }
  return 0;
}

// Counts the frame into the window. At a key frame, once the window covers enough video time, it
// blends the window's rates into the attributes and starts a new window. A video frame also moves
// the play position, clears its own timing and becomes the last shown frame.
LONG CBasePlayMode::UpdateStatistics(PLAY_DECODE_FRAME *frame) {
  if (frame == nullptr || frame->pFrame == nullptr) return PLAY_E_INVALID_ARG;
  // The window is also cleared by controls of other threads.
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const STREAM_FRAME *parsed = frame->pFrame;
  const DWORD type = parsed->dwFrameType;
  PLAY_STAT_WINDOW &w = m_Window;
  if (type == FRAME_TYPE_I && w.dwDurationSum >= std::max<DWORD>(m_Attr.dwKeyFrameInterval, kMinWindowMs)) {
    // dwFrames is indexed by type minus FRAME_TYPE_I, with slot 0 holding key frames. For example,
    // 50 frames with 2 keys over 2000 ms give a key distance of 25, an interval of 1000 ms and a
    // rate of 25 frames per second.
    const DWORD frames = w.dwFrames[0] + w.dwFrames[1] + w.dwFrames[2] + w.dwFrames[3];
    const DWORD keys = w.dwFrames[0];
    if (keys > 0) {
      m_Attr.dwKeyFrameDistance = Blend(m_Attr.dwKeyFrameDistance, frames / keys);
      m_Attr.dwKeyFrameInterval = Blend(m_Attr.dwKeyFrameInterval, w.dwDurationSum / keys);
    }
    const float ms = static_cast<float>(w.dwDurationSum);
    m_Attr.fVideoFrameRate = Blend(m_Attr.fVideoFrameRate, static_cast<float>(frames) * 1000.0f / ms);
    // Bits per millisecond, which equals kilobits per second.
    m_Attr.fVideoBitRate = Blend(m_Attr.fVideoBitRate, static_cast<float>(w.dwVideoBytes) * 8.0f / ms);
    m_Attr.fAudioFrameRate = Blend(m_Attr.fAudioFrameRate, static_cast<float>(w.dwAudioFrames) * 1000.0f / ms);
    m_Attr.fAudioBitRate = Blend(m_Attr.fAudioBitRate, static_cast<float>(w.dwAudioBytes) * 8.0f / ms);
    // The playing rate follows the speed: 25 frames per second at speed 2 gives 50.
    m_Attr.fPlayingFrameRate = m_Attr.fSpeed * m_Attr.fVideoFrameRate;
    ClearStatisticsWindow();
  }
  // The byte counts include the frame header as well as the payload.
  const DWORD bytes = parsed->nHeaderLen + parsed->nPayloadLen;
  if (type == FRAME_TYPE_AUDIO) {
    w.dwAudioFrames += 1;
    w.dwAudioBytes += bytes;
  } else if (IsVideoFrameType(type)) {
    w.dwDurationSum += frame->dwDuration;
    w.dwVideoBytes += bytes;
    w.dwFrames[type - FRAME_TYPE_I] += 1;
    // The timing is cleared after counting, so ComputeTiming sets it afresh if this record is
    // timed again.
    frame->dwDuration = 0;
    frame->dwInterval = 0;
    frame->dwPaced = 0;
    m_Attr.dwPlayDuration = PlayedTime(parsed);
    // The frame index counts from the first key frame's frame number.
    m_Attr.dwPlayVideoFrameIndex = parsed->dwFrameNumber - m_FirstKey.dwFrameNumber;
    CopyFrameDesc(&m_LastShown, parsed);
  }
  return 0;
}

// The first frame after a reset, or before the span has started, gives its stamp minus the first
// key frame's stamp. Later frames move the previous play time by the span's step, downward in
// backward play and never below 0.
DWORD CBasePlayMode::PlayedTime(const STREAM_FRAME *frame) {
  if (!IsValidCodecId(m_LastShown.dwCodec) || !m_PlaySpan.Started()) {
    m_PlaySpan.Start(frame->dwTimeStamp);
    return PlayTimeAt(frame);
  }
  const bool backward = m_Attr.dwBackward != 0;
  const DWORD step = m_PlaySpan.Step(frame->dwTimeStamp, backward);
  const DWORD played = m_Attr.dwPlayDuration;
  // Backward play with 300 played and a step of 500 gives 0, not a wrapped value.
  return backward ? played - std::min(step, played) : played + step;
}

DWORD CBasePlayMode::PlayTimeAt(const STREAM_FRAME *frame) { return frame->dwTimeStamp - m_FirstKey.dwTimeStamp; }

// Frees the frame's output block, clears its output records and returns the stream frame to the
// parser. pFrame becomes null only when the parser takes the frame back, so after a failure the
// frame stays attached.
LONG CBasePlayMode::ReleaseFrame(PLAY_DECODE_FRAME *frame) {
  if (frame == nullptr || frame->pFrame == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (HasOutput(frame)) {
    const bool audio = frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO;
    BufferPoolFree(audio ? frame->stPcm.pBuffer : frame->stPicture.pBuffer,
                   audio ? frame->stPcm.dwBufferSize : frame->stPicture.dwBufferSize);
    std::memset(frame->abOutput, 0, sizeof(frame->abOutput));
  }
  const LONG released = DemuxReleaseFrame(m_pParser.get(), frame->pFrame);
  if (released >= 0) frame->pFrame = nullptr;
  return released;
}

// Drops the video decoder and starts timing and statistics afresh: the next video frame is timed
// as the first, and a key frame is needed to start decoding again. The audio decoder stays, and
// the display flush is only requested here.
LONG CBasePlayMode::ResetDecoders() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pVideoDecoder.reset();
  AskDisplayFlush();
  if (m_pSound != nullptr) SoundReset(m_pSound.get());
  m_LastShown = FRAME_DESC{};
  ClearStatisticsWindow();
  return 0;
}

// Copies the frame into a pool record that the caller owns until FreeDecodeFrame, and lists the
// record so that only such records are taken back. Without memory, the frame is released and
// nothing is handed out.
LONG CBasePlayMode::HandOutFrame(PLAY_DECODE_FRAME *frame, PLAY_DECODE_FRAME **out) {
  auto *block = static_cast<PLAY_DECODE_FRAME *>(BufferPoolAlloc(sizeof(PLAY_DECODE_FRAME)));
  if (block == nullptr) {
    ReleaseFrame(frame);
    return PLAY_E_NO_MEMORY;
  }
  *block = *frame;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_HandedOut.insert(block);
  *out = block;
  return 0;
}

// Works only in pull mode. The record is removed from the list and freed only after its frame is
// released, so a failed release leaves it listed for another try.
LONG CBasePlayMode::FreeDecodeFrame(PLAY_DECODE_FRAME *frame) {
  if (!(EnableFlags() & PLAY_FLAG_PULL_MODE)) return PLAY_E_UNSUPPORTED;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Only records this player handed out and has not taken back are freed;
  // anything else never reaches the pool.
  if (m_HandedOut.count(frame) == 0) return PLAY_E_INVALID_ARG;
  const LONG released = ReleaseFrame(frame);
  if (released < 0) return released;
  m_HandedOut.erase(frame);
  BufferPoolFree(frame, sizeof(PLAY_DECODE_FRAME));
  return released;
}
