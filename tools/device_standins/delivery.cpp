#include "tools/device_standins/delivery.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "tools/device_standins/looping_stream.h"

namespace standin {
namespace {

// What a receiver needs at least to recognise a stream.
constexpr uint64_t kMinFirstBuffer = 64;
// Bytes after the head that show the format when the head does not.
constexpr uint64_t kProbeAfterHead = 4096;

// The delivery whose thread this is, if any.
thread_local const Delivery *tDelivery = nullptr;

}  // namespace

void Counters::Add(const uint8_t *data, size_t length) {
  std::lock_guard hold(lock_);
  ++counts_.buffers;
  counts_.bytes += length;
  for (size_t i = 0; i < length; ++i) counts_.hash = (counts_.hash ^ data[i]) * 0x100000001b3ull;
}

Counts Counters::Read() const {
  std::lock_guard hold(lock_);
  return counts_;
}

std::shared_ptr<const RecordingFile> RecordingFile::Open(const ChannelSource &source, std::string *error) {
  const int file = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (file >= 0) close(file);
    *error = source.path + " cannot be read";
    return nullptr;
  }
  const uint64_t size = uint64_t(status.st_size);
  if (size == 0) {
    close(file);
    *error = source.path + " is empty";
    return nullptr;
  }
  std::shared_ptr<RecordingFile> recording(new RecordingFile(file, size, source));
  std::vector<uint8_t> probe(size_t(std::min<uint64_t>(size, uint64_t(source.headBytes) + kProbeAfterHead)));
  if (!recording->Read(0, probe.data(), probe.size())) {
    *error = source.path + " cannot be read";
    return nullptr;
  }
  recording->format_ = FormatOf(probe.data(), probe.size(), source.headBytes);
  return recording;
}

RecordingFile::~RecordingFile() { close(file_); }

bool RecordingFile::Read(uint64_t offset, uint8_t *data, size_t length) const {
  while (length > 0) {
    const ssize_t got = pread(file_, data, length, off_t(offset));
    if (got <= 0) return false;
    data += got;
    offset += uint64_t(got);
    length -= size_t(got);
  }
  return true;
}

Delivery::Delivery(std::shared_ptr<const RecordingFile> file, std::shared_ptr<Counters> counters)
    : file_(std::move(file)), counters_(std::move(counters)) {}

Delivery::~Delivery() {
  // The last owner may be the thread itself, as it ends.
  if (!thread_.joinable()) return;
  if (OnOwnThread()) {
    thread_.detach();
    return;
  }
  StopThread();
}

bool Delivery::OnOwnThread() const { return tDelivery == this; }

bool Delivery::Start(Sink sink) {
  if (OnOwnThread()) return false;
  std::lock_guard hold(control_);
  {
    std::lock_guard wake(wake_);
    if (closed_ || halted_) return false;
  }
  StopThread();
  std::lock_guard wake(wake_);
  if (closed_ || halted_) return false;  // meanwhile
  ending_ = Ending::kNone;
  cut_ = false;
  sink_ = sink;
  thread_ = std::thread([self = shared_from_this(), sink = std::move(sink)] {
    tDelivery = self.get();
    pthread_setname_np(pthread_self(), "device data");
    self->Run(sink);
  });
  return true;
}

void Delivery::Close(Closing closing, Stalls stalls) { Stop(closing, true, stalls); }

void Delivery::Halt() { Stop(Closing::kWaiting, false, Stalls::kCut); }

bool Delivery::Halted() {
  std::lock_guard wake(wake_);
  return halted_ && !closed_;
}

void Delivery::Resume() {
  Sink sink;
  {
    std::lock_guard wake(wake_);
    if (!halted_) return;
    halted_ = false;
    sink = sink_;
  }
  if (sink) Start(std::move(sink));
}

void Delivery::Announce(Stalls stalls) { Mark(Closing::kWaiting, true, stalls); }

void Delivery::Mark(Closing closing, bool forGood, Stalls stalls) {
  {
    std::lock_guard wake(wake_);
    (forGood ? closed_ : halted_) = true;
    if (stalls == Stalls::kCut) cut_ = true;
    if (ending_ == Ending::kNone) {
      ending_ = closing == Closing::kAtOnce ? Ending::kOneMore : Ending::kNow;
      oneMoreAt_ = std::chrono::steady_clock::now() + kOneMoreAfter;
    }
  }
  woken_.notify_all();
}

void Delivery::Stop(Closing closing, bool forGood, Stalls stalls) {
  const bool waiting = closing == Closing::kWaiting && !OnOwnThread();
  Mark(closing, forGood, stalls);
  if (!waiting) return;
  std::lock_guard hold(control_);
  StopThread();
}

void Delivery::StopThread() {
  {
    std::lock_guard wake(wake_);
    if (ending_ == Ending::kNone) ending_ = Ending::kNow;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Delivery::Wake Delivery::WaitUntil(std::chrono::steady_clock::time_point due) {
  std::unique_lock wake(wake_);
  // A buffer already due goes without a timed wait, which is a system call
  // each time: a byte a buffer would cost the channel's thread more than
  // the receiver spends on it.
  if (ending_ == Ending::kNone && std::chrono::steady_clock::now() >= due) return Wake::kDue;
  if (!woken_.wait_until(wake, due, [this] { return ending_ != Ending::kNone; })) return Wake::kDue;
  if (ending_ == Ending::kNow) return Wake::kEnd;
  // Closed at once: one more buffer at the time the close set, then the end.
  ending_ = Ending::kNow;
  const auto at = oneMoreAt_;
  wake.unlock();
  std::this_thread::sleep_until(at);
  return Wake::kLast;
}

void Delivery::Stall(std::chrono::steady_clock::time_point end) {
  std::unique_lock wake(wake_);
  woken_.wait_until(wake, end, [this] { return cut_; });
}

void Delivery::Run(const Sink &sink) {
  using namespace std::chrono;
  const ChannelSource &source = file_->Source();
  const uint64_t size = file_->Size();
  const size_t first = size_t(std::min(size, std::max<uint64_t>(source.headBytes, kMinFirstBuffer)));
  // A pass shorter than a chunk goes in buffers of one pass.
  const uint64_t pass = size - file_->LoopStart();
  const size_t chunk = size_t(std::min<uint64_t>(source.chunkBytes, pass));
  std::vector<uint8_t> buffer(std::max(first, chunk));
  // The sink gets a copy it may change; the counts are of what was sent.
  const auto deliver = [&](DataType type, size_t length) {
    counters_->Add(buffer.data(), length);
    sink(type, buffer.data(), uint32_t(length));
  };

  const auto start = steady_clock::now();
  if (WaitUntil(start) == Wake::kEnd || !file_->Read(0, buffer.data(), first)) return;
  deliver(kDataHead, first);
  // A short head is padded with the first data bytes to the size a receiver
  // needs; the data itself still starts right after the head.
  LoopingStream stream(*file_);
  const double bytesPerSecond = double(pass) / source.seconds;
  // Piece sizes start from the channel's seed at each start, so that a run
  // repeats.
  std::mt19937_64 random(source.pieceSeed);
  const steady_clock::duration burst = milliseconds(source.burstMs);
  const auto stallAt = start + milliseconds(source.stallAfterMs);
  bool stallToCome = source.stallMs > 0;
  for (uint64_t sent = 0;;) {
    const size_t length = source.randomPieces ? size_t(1 + random() % chunk) : chunk;
    auto due = start + duration_cast<steady_clock::duration>(duration<double>(double(sent) / bytesPerSecond));
    // Held back until the quiet span it falls in is over.
    if (burst.count() > 0) due = start + ((due - start) / burst + 1) * burst;
    const bool stallFirst = stallToCome && due >= stallAt;
    Wake wake = WaitUntil(stallFirst ? stallAt : due);
    if (stallFirst && wake == Wake::kDue) {
      stallToCome = false;
      Stall(stallAt + milliseconds(source.stallMs));
      // What came due meanwhile follows at once.
      wake = WaitUntil(due);
    }
    if (wake == Wake::kEnd || !stream.Read(buffer.data(), length)) return;
    deliver(kDataStream, length);
    sent += length;
  }
}

}  // namespace standin
