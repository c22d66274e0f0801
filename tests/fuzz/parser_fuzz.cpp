// Fuzz target of the stream-parser module: the input is offered as probe
// bytes and then fed as a stream in pieces whose size the input chooses;
// every frame is read through and packed again, and the packed header parsed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "korvex/formats/demux.h"
#include "korvex/foundation/buffer_pool.h"

namespace {

struct ParserHolder {
  CBaseStream *parser = nullptr;
  ~ParserHolder() { delete parser; }
};

uint32_t Touch(const uint8_t *data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

// Reads every byte a frame points at, so the address checker sees any block
// that is too short, then packs the frame again.
uint32_t Consume(CBaseStream *parser, const STREAM_FRAME *frame) {
  uint32_t sum = Touch(frame->pBuffer, frame->nHeaderLen) + Touch(frame->pPayload, frame->nPayloadLen);
  for (size_t i = 0; i < frame->byOsdCount; ++i) sum += Touch(reinterpret_cast<const uint8_t *>(&frame->pOsdItems[i]), sizeof(OSD_ITEM));
  BYTE *header = nullptr;
  DWORD size = 0;
  if (parser->PackFrame(frame, &header, &size) == 0) {
    sum += Touch(header, size);
    parser->FreeBuffer(header, size);
  }
  return sum;
}

void Feed(CBaseStream *parser, const uint8_t *data, size_t size, size_t piece) {
  for (size_t at = 0; at < size; at += piece) {
    STREAM_INPUT input{sizeof(STREAM_INPUT), DWORD(std::min(piece, size - at)), data + at, 0};
    DemuxInputData(parser, &input);
    STREAM_FRAME *frame = nullptr;
    volatile uint32_t sink = 0;
    while (DemuxGetFrame(parser, &frame) == 0) {
      sink = sink + Consume(parser, frame);
      DemuxReleaseFrame(parser, frame);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The buffer pool lives as long as the process, as it does in a program
  // that plays: the blocks one input gives back (the parsers' 1 MiB input
  // buffers among them) serve the next instead of coming fresh, and zeroed,
  // from the allocator each time.
  static BufferPoolUser pool;
  if (size < 2) return 0;
  const size_t piece = 1 + (size_t(data[0]) << 8 | data[1]) % 9000;
  data += 2;
  size -= 2;
  // The input itself as probe bytes, when long enough.
  if (size >= 64) {
    ParserHolder holder;
    STREAM_INPUT probe{sizeof(STREAM_INPUT), DWORD(size), data, 0};
    if (DemuxCreate(&probe, &holder.parser) == 0) Feed(holder.parser, data, size, piece);
  }
  // And as a stream behind a file head of a format the piece size chooses,
  // so every input reaches the scan of every format.
  static const char *const kHeads[] = {"QVTKSTREAMV30", "QVTKRVX ", "TALMOBMW", "QVTKBMTW", "QVTK4JXJ"};
  std::vector<uint8_t> head(64, 0);
  const char *text = kHeads[piece % (sizeof kHeads / sizeof kHeads[0])];
  std::memcpy(head.data(), text, std::strlen(text));
  head[16] = uint8_t(piece);  // a frame rate, where the head holds one
  ParserHolder holder;
  STREAM_INPUT probe{sizeof(STREAM_INPUT), 64, head.data(), 0};
  if (DemuxCreate(&probe, &holder.parser) != 0) return 0;
  Feed(holder.parser, data, size, piece);
  holder.parser->Reset();
  Feed(holder.parser, data, size, size + 1);
  return 0;
}
