// One live channel: a thread that serves a recording as a device would send
// it. The first buffer holds the stream head (at least 64 bytes, at most
// 256 KiB: what a receiver needs to recognise the format; less when the file
// is shorter); then the bytes after the head follow in chunks, paced so that
// one pass takes the configured time, and start again after the head when
// they run out, so the channel never ends (see looping_stream.h). Any file of
// at least one byte serves: one no longer than its head loops whole. What was
// delivered is counted as the receiver saw it.
//
// A channel's network may be unkind (ChannelSource): chunks of random size,
// data held back and released in bursts, and once a delivery a stall inside
// the network, which holds the delivery thread as a read blocked in a
// socket holds a real library's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/device_standins/config.h"
#include "tools/device_standins/frame_clock.h"

namespace standin {

// The data types a delivery hands its sink.
enum DataType : int { kDataHead = 1, kDataStream = 2 };

// Buffers and bytes delivered and a running 64-bit FNV-1a hash over the
// bytes, in order.
struct Counts {
  uint64_t buffers = 0;
  uint64_t bytes = 0;
  uint64_t hash = 0xcbf29ce484222325ull;
};

class Counters {
 public:
  void Add(const uint8_t *data, size_t length);
  Counts Read() const;

 private:
  mutable std::mutex lock_;
  Counts counts_;
};

// A recording opened for serving, checked against its source settings.
class RecordingFile {
 public:
  // Null, with the reason, when the file cannot be read or is empty.
  static std::shared_ptr<const RecordingFile> Open(const ChannelSource &source, std::string *error);
  ~RecordingFile();
  RecordingFile(const RecordingFile &) = delete;
  RecordingFile &operator=(const RecordingFile &) = delete;

  const ChannelSource &Source() const { return source_; }
  uint64_t Size() const { return size_; }
  // Where the data that loops starts: after the head, or at the start when
  // the file has nothing after its head.
  uint64_t LoopStart() const { return source_.headBytes < size_ ? source_.headBytes : 0; }
  // Its format, when the stand-ins know it.
  const FrameFormat *Format() const { return format_; }
  // Reads length bytes at offset; false when the file gives fewer.
  bool Read(uint64_t offset, uint8_t *data, size_t length) const;

 private:
  RecordingFile(int file, uint64_t size, ChannelSource source) : file_(file), size_(size), source_(std::move(source)) {}
  int file_;
  uint64_t size_;
  ChannelSource source_;
  const FrameFormat *format_ = nullptr;
};

// How a delivery ends: its stop waits for a running sink, or returns at once
// and the sink gets one more buffer a little later (kOneMoreAfter), as from a
// device library whose stop does not wait for its delivery thread.
enum class Closing { kWaiting, kAtOnce };
constexpr std::chrono::milliseconds kOneMoreAfter{50};

// How an end meets a delivery that stalls: a caller's stop waits the stall
// out, as it would wait for a read blocked in a socket (the stall counts as
// a running sink); a lost connection or the library's cleanup, which close
// the socket, end it at once.
enum class Stalls { kWaitOut, kCut };

class Delivery : public std::enable_shared_from_this<Delivery> {
 public:
  // Called on the delivery thread with no lock of the library held.
  using Sink = std::function<void(DataType type, uint8_t *data, uint32_t length)>;

  Delivery(std::shared_ptr<const RecordingFile> file, std::shared_ptr<Counters> counters);
  ~Delivery();
  Delivery(const Delivery &) = delete;
  Delivery &operator=(const Delivery &) = delete;

  // Starts serving into sink from the head, ending an earlier start first.
  // False once closed, while halted, and from inside the delivery's own sink.
  bool Start(Sink sink);
  // Ends the delivery for good.
  // kWaiting: returns once the sink is no longer running, except when called
  // from inside the sink itself: then the sink is not called again after it
  // returns. Also waits for the last buffer of an earlier kAtOnce.
  // kAtOnce: returns without waiting; besides a sink call already under way
  // (or a stall), the sink is called exactly once more, kOneMoreAfter later
  // (or when that call or stall is over), with the next buffer; then the
  // thread ends by itself, keeping this object alive until it has.
  void Close(Closing closing = Closing::kWaiting, Stalls stalls = Stalls::kWaitOut);
  // Tells the delivery to end as a waiting close would, without waiting for
  // it: an end of many streams tells them all before it waits for any, as a
  // library closing their sockets together does.
  void Announce(Stalls stalls);
  // Stops delivering as a waiting close does, as a lost connection would
  // (ending a stall at once), until Resume: meanwhile Start answers false.
  void Halt();
  // Halted and not closed.
  bool Halted();
  // Ends a halt: a delivery that had been started starts again from the
  // head with its last sink.
  void Resume();

 private:
  enum class Ending { kNone, kOneMore, kNow };
  // What a wait ends with: the time it waited for, the time of the one more
  // buffer after a close at once (the last to deliver), or the end.
  enum class Wake { kDue, kLast, kEnd };
  // Close (forGood) and Halt.
  void Stop(Closing closing, bool forGood, Stalls stalls);
  void Run(const Sink &sink);
  // Waits until `due`, unless the delivery is to end before it; after a
  // close at once it answers kLast once, at the time the close set.
  Wake WaitUntil(std::chrono::steady_clock::time_point due);
  // Holds the thread until `end` whatever stop comes meanwhile, unless a
  // stop cuts stalls.
  void Stall(std::chrono::steady_clock::time_point end);
  void Mark(Closing closing, bool forGood, Stalls stalls);
  void StopThread();
  bool OnOwnThread() const;

  const std::shared_ptr<const RecordingFile> file_;
  const std::shared_ptr<Counters> counters_;
  std::mutex control_;  // orders Start and waiting closes from other threads
  std::thread thread_;
  std::mutex wake_;  // guards what follows
  std::condition_variable woken_;
  bool closed_ = false;
  bool halted_ = false;
  Sink sink_;  // of the last start
  Ending ending_ = Ending::kNone;
  bool cut_ = false;  // stalls end at once, until the next start
  std::chrono::steady_clock::time_point oneMoreAt_;
};

}  // namespace standin
