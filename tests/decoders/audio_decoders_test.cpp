// The audio-decoder module as the player drives it, with G.711 and G.722
// checked against FFmpeg's own decoders fed the same codes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "korvex/decoders/adec.h"
#include "korvex/decoders/base_audio_codec.h"
#include "korvex/formats/stream_types.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The decoder is freed with plain delete once the owning pointer goes out of scope.
struct DecoderDeleter {
  void operator()(CBaseAudioCodec *codec) const { delete codec; }
};
using Decoder = std::unique_ptr<CBaseAudioCodec, DecoderDeleter>;

// A failed create is recorded without stopping the test, and the pointer it hands back is then
// null.
Decoder Create(DWORD codecId) {
  CBaseAudioCodec *raw = nullptr;
  EXPECT_EQ(AdecCreate(&raw, codecId), 0);
  return Decoder(raw);
}

// The record points into samples and gives its capacity in bytes, two for each sample; the vector
// must outlive each decode that uses it.
AUDIO_PCM Pcm(std::vector<int16_t> &samples) {
  AUDIO_PCM pcm{};
  pcm.dwSize = sizeof(AUDIO_PCM);
  pcm.pBuffer = reinterpret_cast<BYTE *>(samples.data());
  pcm.dwBufferSize = DWORD(samples.size() * 2);
  return pcm;
}

// Decodes in two passes: a zero-filled record with no buffer asks for the size, then a buffer of
// exactly that many bytes is filled, and the size reported back must match.
std::vector<int16_t> DecodeAll(CBaseAudioCodec *decoder, const Bytes &data) {
  AUDIO_PCM query{};
  query.dwSize = sizeof(AUDIO_PCM);
  EXPECT_EQ(AdecDecode(decoder, data.data(), DWORD(data.size()), &query), 0);
  std::vector<int16_t> samples(query.dwBufferSize / 2);
  AUDIO_PCM pcm = Pcm(samples);
  EXPECT_EQ(AdecDecode(decoder, data.data(), DWORD(data.size()), &pcm), 0);
  EXPECT_EQ(pcm.dwBufferSize, query.dwBufferSize);
  EXPECT_EQ(pcm.dwFormat, 0x100001u);
  return samples;
}

// FFmpeg's decode of `data` by the named decoder (mono 8 kHz input).
std::vector<int16_t> FfmpegDecode(const char *name, const Bytes &data, int bitsPerCodeword = 0) {
  const AVCodec *codec = avcodec_find_decoder_by_name(name);
  AVCodecContext *context = avcodec_alloc_context3(codec);
  // The name is compared as a std::string, because a pointer comparison would not match the
  // literal; G.722 decodes to 16 kHz.
  context->sample_rate = name == std::string("g722") ? 16000 : 8000;
  av_channel_layout_default(&context->ch_layout, 1);
  AVDictionary *options = nullptr;
  // bits_per_codeword is set only when given, as the G.722 test does with 6.
  if (bitsPerCodeword) av_dict_set_int(&options, "bits_per_codeword", bitsPerCodeword, 0);
  EXPECT_EQ(avcodec_open2(context, codec, &options), 0);
  av_dict_free(&options);
  AVPacket *packet = av_packet_alloc();
  av_new_packet(packet, int(data.size()));
  std::copy(data.begin(), data.end(), packet->data);
  AVFrame *frame = av_frame_alloc();
  std::vector<int16_t> samples;
  EXPECT_EQ(avcodec_send_packet(context, packet), 0);
  // Every frame from the single packet is taken until the decoder has no more; the samples are
  // read as packed 16-bit values from the first plane.
  while (avcodec_receive_frame(context, frame) == 0) {
    const auto *s = reinterpret_cast<const int16_t *>(frame->data[0]);
    samples.insert(samples.end(), s, s + frame->nb_samples);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return samples;
}

// Every byte value once, so a comparison covers all 256 codes.
Bytes AllBytes() {
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[size_t(i)] = uint8_t(i);
  return bytes;
}

TEST(AudioModule, CreateAndDecodeRefuseBadArguments) {
  CBaseAudioCodec *raw = nullptr;
  EXPECT_EQ(AdecCreate(nullptr, AUDIO_CODEC_PCM16), LONG(0x8AB30012));
  // Each refused id leaves raw untouched, so it is still null afterwards.
  for (DWORD refused : {0u, AUDIO_CODEC_G726, 7u, 100u}) EXPECT_EQ(AdecCreate(&raw, refused), LONG(0x8AB30002)) << refused;
  EXPECT_EQ(raw, nullptr);

  Decoder decoder = Create(AUDIO_CODEC_G711A);
  const BYTE data[4] = {};
  std::vector<int16_t> samples(8);
  AUDIO_PCM pcm = Pcm(samples);
  EXPECT_EQ(AdecDecode(nullptr, data, 4, &pcm), LONG(0x8AB30011));
  EXPECT_EQ(AdecDecode(decoder.get(), nullptr, 4, &pcm), LONG(0x8AB30012));
  EXPECT_EQ(AdecDecode(decoder.get(), data, 0, &pcm), LONG(0x8AB30010));
  EXPECT_EQ(AdecDecode(decoder.get(), data, 4, nullptr), LONG(0x8AB30012));
  // A dwSize of 28 is refused with a code of its own, apart from the null and zero-length cases.
  pcm.dwSize = 28;
  EXPECT_EQ(AdecDecode(decoder.get(), data, 4, &pcm), LONG(0x8AB30013));
}

struct SizeCase {
  DWORD codec;
  DWORD inputBytes;
  DWORD neededBytes;
};

TEST(AudioModule, SizeQueryAndBufferTooSmall) {
  // Needed bytes per codec: PCM16 keeps 320, PCM8 doubles 160 to 320, G.711 doubles each code
  // byte, and G.722 turns 120 bytes into 120 / 3 * 8 = 320 samples, 640 bytes.
  const SizeCase cases[] = {
      {AUDIO_CODEC_PCM16, 320, 320}, {AUDIO_CODEC_PCM8, 160, 320}, {AUDIO_CODEC_G711A, 320, 640},
      {AUDIO_CODEC_G711U, 100, 200}, {AUDIO_CODEC_G722, 120, 640},
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.codec);
    Decoder decoder = Create(c.codec);
    const Bytes data(c.inputBytes, 0x55);
    AUDIO_PCM pcm{};
    pcm.dwSize = sizeof(AUDIO_PCM);
    pcm.dwBufferSize = 4096;  // a null buffer is a size query whatever the capacity
    EXPECT_EQ(AdecDecode(decoder.get(), data.data(), c.inputBytes, &pcm), 0);
    EXPECT_EQ(pcm.dwBufferSize, c.neededBytes);

    // The 0x7777 fill and eight spare samples show whether anything was written into the buffer.
    std::vector<int16_t> samples(c.neededBytes / 2 + 8, int16_t(0x7777));
    pcm = Pcm(samples);
    pcm.dwBufferSize = c.neededBytes - 1;
    EXPECT_EQ(AdecDecode(decoder.get(), data.data(), c.inputBytes, &pcm), LONG(0x8AB30020));
    // Even when refused, the call reports the size it needs.
    EXPECT_EQ(pcm.dwBufferSize, c.neededBytes);
    EXPECT_EQ(samples[0], int16_t(0x7777)) << "nothing is decoded into a short buffer";

    ADEC_STATUS status{};
    decoder->GetStatus(&status);
    // Neither the size query nor the refused decode counts as a frame.
    EXPECT_EQ(status.dwFrames, 0u);
  }
}

TEST(AudioModule, G722RefusesPartialCodeGroupsEvenForSizeQuery) {
  Decoder decoder = Create(AUDIO_CODEC_G722);
  const Bytes data(121, 0);
  AUDIO_PCM pcm{};
  pcm.dwSize = sizeof(AUDIO_PCM);
  // 121 is not a whole number of 3-byte groups, and the size query is refused as well.
  EXPECT_EQ(AdecDecode(decoder.get(), data.data(), 121, &pcm), LONG(0x8AB30010));
}

TEST(AudioModule, StatusCountsFramesAndNamesCodec) {
  Decoder decoder = Create(AUDIO_CODEC_G711U);
  // Each DecodeAll makes a size query and a decode, yet the count comes out at 3, so only the
  // filled decodes count.
  for (int i = 0; i < 3; ++i) DecodeAll(decoder.get(), Bytes(160, 0x12));
  ADEC_STATUS status{};
  EXPECT_EQ(decoder->GetStatus(&status), 0);
  EXPECT_EQ(status.dwSize, 24u);
  EXPECT_EQ(status.dwFrames, 3u);
  EXPECT_EQ(status.dwCodecType, AUDIO_CODEC_G711U);
}

TEST(AudioCodecs, PcmSamples) {
  Decoder pcm16 = Create(AUDIO_CODEC_PCM16);
  // Little-endian pairs: 34 12 gives 0x1234, and 00 80 gives -32768.
  const Bytes little = {0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80};
  EXPECT_EQ(DecodeAll(pcm16.get(), little), (std::vector<int16_t>{0x1234, 32767, -32768}));

  Decoder pcm8 = Create(AUDIO_CODEC_PCM8);
  // Each byte is taken as signed and shifted up 8 bits: 0x80 gives -128 * 256 = -32768, 0x7F gives
  // 32512 and 0x01 gives 256.
  EXPECT_EQ(DecodeAll(pcm8.get(), {0x80, 0x7F, 0x00, 0x01}), (std::vector<int16_t>{-32768, 32512, 0, 256}));
}

TEST(AudioCodecs, PcmReportsEightKilohertz) {
  for (DWORD codec : {AUDIO_CODEC_PCM16, AUDIO_CODEC_PCM8, AUDIO_CODEC_G711A, AUDIO_CODEC_G711U}) {
    Decoder decoder = Create(codec);
    std::vector<int16_t> samples(4);
    AUDIO_PCM pcm = Pcm(samples);
    const Bytes data(4, 0);
    // Four input bytes fit these four samples for every codec listed: two samples for PCM16, four
    // for the others.
    ASSERT_EQ(AdecDecode(decoder.get(), data.data(), 4, &pcm), 0);
    EXPECT_EQ(pcm.dwSampleRate, 8000u) << codec;
    EXPECT_EQ(pcm.dwFormat, 0x100001u);
  }
}

TEST(AudioCodecs, G711MatchesFfmpegForEveryCode) {
  struct Case {
    DWORD codec;
    const char *ffmpeg;
  };
  for (const Case &c : {Case{AUDIO_CODEC_G711A, "pcm_alaw"}, Case{AUDIO_CODEC_G711U, "pcm_mulaw"}}) {
    Decoder decoder = Create(c.codec);
    EXPECT_EQ(DecodeAll(decoder.get(), AllBytes()), FfmpegDecode(c.ffmpeg, AllBytes())) << c.ffmpeg;
  }
  Decoder alaw = Create(AUDIO_CODEC_G711A), ulaw = Create(AUDIO_CODEC_G711U);
  EXPECT_EQ(DecodeAll(alaw.get(), {0xD5, 0x55}), (std::vector<int16_t>{8, -8}));
  EXPECT_EQ(DecodeAll(ulaw.get(), {0xFF, 0x00}), (std::vector<int16_t>{0, -32124}));
}

// The 48 kbit/s codes of our frames, one code pair a byte as FFmpeg reads
// them: higher-band code in bits 6-7, lower-band code in bits 2-5.
Bytes RepackForFfmpeg(const Bytes &frames) {
  Bytes codewords;
  // Each 3-byte group holds 24 bits, four 6-bit code pairs; for b0 = 0x1C the first pair is low
  // (0x1C >> 2) & 15 = 7 and high 0x1C & 3 = 0. Bytes past the last whole group are dropped.
  auto pair = [&](int low, int high) { codewords.push_back(uint8_t(high << 6 | low << 2)); };
  for (size_t i = 0; i + 3 <= frames.size(); i += 3) {
    const int b0 = frames[i], b1 = frames[i + 1], b2 = frames[i + 2];
    pair((b0 >> 2) & 15, b0 & 3);
    pair(b1 & 15, (b0 >> 6) & 3);
    pair(((b1 >> 6) & 3) | ((b2 & 3) << 2), (b1 >> 4) & 3);
    pair((b2 >> 4) & 15, (b2 >> 2) & 3);
  }
  return codewords;
}

TEST(AudioCodecs, G722MatchesFfmpegAcrossFrames) {
  // A fixed seed makes the random codes the same on every run.
  std::mt19937 random(722);
  Bytes stream(3 * 2000);
  for (auto &byte : stream) byte = uint8_t(random());
  // a stretch of loud, regular codes drives the predictor to large values
  for (size_t i = 600; i < 1800; ++i) stream[i] = i % 2 ? 0xE7 : 0x1C;

  Decoder decoder = Create(AUDIO_CODEC_G722);
  std::vector<int16_t> ours;
  // 6000 bytes split exactly into fifty 120-byte frames, one decoder across all of them.
  for (size_t offset = 0; offset < stream.size(); offset += 120) {  // the state carries over between frames
    const Bytes frame(stream.begin() + long(offset), stream.begin() + long(offset + 120));
    auto samples = DecodeAll(decoder.get(), frame);
    ours.insert(ours.end(), samples.begin(), samples.end());
  }
  const std::vector<int16_t> reference = FfmpegDecode("g722", RepackForFfmpeg(stream), 6);
  ASSERT_EQ(ours.size(), reference.size());
  // 6000 / 3 * 8 = 16000 samples, 8 for each 3-byte group.
  ASSERT_EQ(ours.size(), stream.size() / 3 * 8);
  int peak = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // the same scale; ours is limited to 15 bits
    ASSERT_EQ(ours[i], std::clamp<int>(reference[i], -16384, 16383)) << "sample " << i;
    peak = std::max(peak, std::abs(int(reference[i])));
  }
  EXPECT_GT(peak, 8000) << "the codes must reach loud samples";
}

TEST(AudioCodecs, G722ReportsSixteenKilohertz) {
  // 8 samples per 3 bytes at 8000 code pairs a second is 16 kHz; reporting
  // 8 kHz would play the sound at half speed.
  Decoder decoder = Create(AUDIO_CODEC_G722);
  const Bytes data(6, 0);
  std::vector<int16_t> samples(16);
  AUDIO_PCM pcm = Pcm(samples);
  // 6 bytes are two groups, 16 samples, 32 bytes.
  ASSERT_EQ(AdecDecode(decoder.get(), data.data(), 6, &pcm), 0);
  EXPECT_EQ(pcm.dwSampleRate, 16000u);
  EXPECT_EQ(pcm.dwBufferSize, 32u);
}

TEST(AudioCodecs, G722StartsFromResetStateOnEveryCreate) {
  const Bytes frame(60, 0x9D);
  Decoder first = Create(AUDIO_CODEC_G722), second = Create(AUDIO_CODEC_G722);
  const auto a = DecodeAll(first.get(), frame);
  // The same frame decodes differently a second time on one decoder, while a fresh decoder's first
  // pass matches the first decoder's, so each create starts from the same state.
  EXPECT_NE(DecodeAll(first.get(), frame), a) << "state carries over";
  EXPECT_EQ(DecodeAll(second.get(), frame), a);
}

}  // namespace
