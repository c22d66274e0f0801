/*
 * Exercises the platform's DirectSound emulation from opening a device to the samples that come
 * out of it: device opening through the loaded module, buffer creation checks, ring locking,
 * controls and their ranges, status and loss, position notifications and real playback. Output is
 * checked through SDL's disk driver, whose file test_audio::DiskAudio reads back one channel at a
 * time and compares with resampled expectations. The Sound fixture opens a device at normal
 * cooperative level in SetUp, MakeBuffer adds a secondary buffer and, when asked, its notify
 * interface, and TearDown releases them in reverse order. Tests that read the output call
 * ReleaseAll first, so nothing of the device is still held. AudioDriver, SoundUser and
 * PlayTogether let tests choose the SDL driver and run two device users at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/sound/dsound.h"
#include "tests/support/disk_audio.h"
#include "tests/support/held_sound_start.h"
#include "tests/support/wait_until.h"

namespace {

using test_audio::DiskAudio;
using test_audio::Pcm;

// The flags of the player's ring buffer; they include position notification, so a MakeBuffer with
// default flags also gets the notify interface.
constexpr DWORD kRingFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                             DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;

// Opens the device the way a caller does: through the module table.
HRESULT CreateDevice(const GUID *id, IDirectSound8 **sound) {
  // Goes through LoadLibraryW and GetProcAddress as a caller would; the module is freed after the
  // call while the device object it made stays in use.
  HMODULE module = LoadLibraryW(u"dsound.dll");
  if (module == nullptr) return E_FAIL;
  auto create = reinterpret_cast<LPDIRECTSOUNDCREATE8>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectSoundCreate8")));
  // A missing export gives E_FAIL rather than a call through a null pointer.
  HRESULT result = create != nullptr ? create(id, sound, nullptr) : E_FAIL;
  FreeLibrary(module);
  return result;
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    // A cooperative level must be set before buffers can be made: a device without one gets
    // DSERR_PRIOLEVELNEEDED, as the buffer creation test shows.
    ASSERT_EQ(CreateDevice(nullptr, &sound_), DS_OK);
    ASSERT_EQ(sound_->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
  }
  void TearDown() override {
    // Released in reverse order of acquisition; null pointers are skipped, so this also works
    // after ReleaseAll or a SetUp that failed part way.
    if (notify_) notify_->Release();
    if (buffer_) buffer_->Release();
    if (sound_) sound_->Release();
  }

  // A buffer of `bytes` bytes in `format`, with its notify interface.
  void MakeBuffer(DWORD bytes, WAVEFORMATEX format = Pcm(1, 8000, 16), DWORD flags = kRingFlags) {
    // Kept in the fixture so desc.lpwfxFormat points at storage that outlives this call.
    format_ = format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format_;
    IDirectSoundBuffer *plain = nullptr;
    ASSERT_EQ(sound_->CreateSoundBuffer(&desc, &plain, nullptr), DS_OK);
    // The buffer is held through its IDirectSoundBuffer8 interface and the plain one is released,
    // leaving buffer_ as the test's only reference.
    ASSERT_EQ(plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void **>(&buffer_)), S_OK);
    plain->Release();
    // Only buffers made with DSBCAPS_CTRLPOSITIONNOTIFY answer for the notify interface.
    if (flags & DSBCAPS_CTRLPOSITIONNOTIFY) {
      ASSERT_EQ(buffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void **>(&notify_)), S_OK);
    }
  }

  // Copies across the ring's wrap: part1 runs to the ring's end and part2 takes the rest from the
  // start, so 300 bytes at 800 in a 1000-byte ring go as 200 and 100.
  void Write(DWORD offset, const void *data, DWORD bytes) {
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    ASSERT_EQ(buffer_->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
    // The two regions together must cover the whole request.
    ASSERT_EQ(bytes1 + bytes2, bytes);
    std::memcpy(part1, data, bytes1);
    if (bytes2) std::memcpy(part2, static_cast<const uint8_t *>(data) + bytes1, bytes2);
    ASSERT_EQ(buffer_->Unlock(part1, bytes1, part2, bytes2), DS_OK);
  }

  std::vector<uint8_t> Read(DWORD offset, DWORD bytes) {
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    std::vector<uint8_t> data;
    // An empty vector means the lock failed.
    if (buffer_->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK) return data;
    data.assign(static_cast<uint8_t *>(part1), static_cast<uint8_t *>(part1) + bytes1);
    if (bytes2) data.insert(data.end(), static_cast<uint8_t *>(part2), static_cast<uint8_t *>(part2) + bytes2);
    // Written sizes of zero, since nothing was written through this lock.
    buffer_->Unlock(part1, 0, part2, 0);
    return data;
  }

  void WaitUntilStopped() {
    // Starts as playing, so if the poll ends without a successful GetStatus the check below still
    // reports it as playing.
    DWORD status = DSBSTATUS_PLAYING;
    bool answered = true;
    // Stops on either a failed GetStatus or a cleared playing bit, looking every 10 ms up to
    // kHangLimit; `answered` tells the two apart.
    testsupport::WaitUntil(
        [&] { return !(answered = buffer_->GetStatus(&status) == DS_OK) || !(status & DSBSTATUS_PLAYING); },
        testsupport::kHangLimit, std::chrono::milliseconds(10));
    ASSERT_TRUE(answered);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "still playing";
  }

  // Releases everything and nulls the pointers, so the fixture's own TearDown afterwards releases
  // nothing twice.
  void ReleaseAll() {
    TearDown();
    notify_ = nullptr;
    buffer_ = nullptr;
    sound_ = nullptr;
  }

  // Declared before the interfaces and constructed with the fixture, so it exists before SetUp
  // opens the device and is destroyed only after TearDown.
  DiskAudio disk_;  // set before the device opens
  IDirectSound8 *sound_ = nullptr;
  IDirectSoundBuffer8 *buffer_ = nullptr;
  IDirectSoundNotify *notify_ = nullptr;
  WAVEFORMATEX format_{};
};

TEST(SoundDevice, OpensTheDefaultOrANamedDeviceAndRefusesOthers) {
  IDirectSound8 *sound = nullptr;
  GUID zero{};
  ASSERT_EQ(CreateDevice(&zero, &sound), DS_OK);
  sound->Release();

  // Looks up the GUID of a device by its name.
  GUID named = platform::SoundDeviceGuid("System audio output device");  // the disk driver's one device
  ASSERT_EQ(CreateDevice(&named, &sound), DS_OK);
  void *same = nullptr;
  // The query answers the same object and adds a reference, so the two releases bring the count to
  // 1 and then 0.
  EXPECT_EQ(sound->QueryInterface(IID_IDirectSound8, &same), S_OK);
  EXPECT_EQ(same, sound);
  EXPECT_EQ(sound->Release(), 1u);
  EXPECT_EQ(sound->Release(), 0u);

  GUID other = platform::SoundDeviceGuid("No such device");
  // An unknown device gives DSERR_NODRIVER and sets the out pointer to null.
  EXPECT_EQ(CreateDevice(&other, &sound), DSERR_NODRIVER);
  EXPECT_EQ(sound, nullptr);
  // A null out pointer is a parameter error.
  EXPECT_EQ(CreateDevice(nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST(SoundDevice, FailsWithoutAnAudioDriver) {
  // The current value, or empty when unset, kept so it can be set back afterwards.
  std::string driver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  IDirectSound8 *sound = nullptr;
  EXPECT_EQ(CreateDevice(nullptr, &sound), DSERR_NODRIVER);
  EXPECT_EQ(sound, nullptr);
  setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
  ASSERT_EQ(CreateDevice(nullptr, &sound), DS_OK);  // the next open starts afresh
  sound->Release();
}

// The sound system starts on a thread of its own and is waited for 2 s at
// most: a start that does not answer costs the first caller that wait and
// every later one none. Once it answers, devices open again.
TEST(SoundDevice, AStartThatDoesNotAnswerIsWaitedForOnceAndBriefly) {
  using Clock = std::chrono::steady_clock;
  // While `held` holds it, the sound system's start does not answer.
  testsupport::HeldSoundStart held;
  IDirectSound8 *sound = nullptr;
  const auto begun = Clock::now();
  EXPECT_EQ(CreateDevice(nullptr, &sound), DSERR_NODRIVER);
  const auto waited = Clock::now() - begun;
  // At least 1.9 s of the 2 s wait, and well short of a hang.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  const auto again = Clock::now();
  // The second open fails without waiting again.
  EXPECT_EQ(CreateDevice(nullptr, &sound), DSERR_NODRIVER);
  // The start's wait once more is what this bound tells apart: a call that
  // does not wait takes that long only if something hangs.
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(1900));
  held.Release();
  // The start answers in its own time after the release, so the open is retried until it succeeds.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return CreateDevice(nullptr, &sound) == DS_OK; }));
  sound->Release();  // the last device: the next open starts afresh
}

// Devices opened from now on use the SDL driver `name`, until this ends.
class AudioDriver {
 public:
  // Saves the current value, or empty when unset, and the destructor sets it back.
  explicit AudioDriver(const char *name) : saved_(getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "") {
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() { setenv("SDL_AUDIODRIVER", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// A caller of the sound device with a device object of its own and a buffer
// holding `samples` (mono, 16 bits, 8000 Hz), as each player has.
class SoundUser {
 public:
  // Each step runs only if the one before succeeded; result_ keeps the first failure and the
  // destructor releases whatever was made.
  explicit SoundUser(const std::vector<int16_t> &samples) {
    result_ = CreateDevice(nullptr, &sound_);
    if (result_ == DS_OK) result_ = sound_->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
    if (result_ != DS_OK) return;
    WAVEFORMATEX format = Pcm(1, 8000, 16);
    // 2 bytes per sample: 2000 samples are 4000 bytes, a quarter second at 8000 Hz.
    const DWORD bytes = DWORD(samples.size() * sizeof(int16_t));
    // Volume control only, with no position notification.
    DSBUFFERDESC desc{sizeof desc, DSBCAPS_CTRLVOLUME, bytes, 0, &format, {}};
    IDirectSoundBuffer *plain = nullptr;
    result_ = sound_->CreateSoundBuffer(&desc, &plain, nullptr);
    if (result_ != DS_OK) return;
    result_ = plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void **>(&buffer_));
    plain->Release();
    void *part1 = nullptr;
    DWORD bytes1 = 0;
    // Locks the whole buffer from offset 0, which cannot wrap, so no second region is asked for.
    if (result_ == DS_OK) result_ = buffer_->Lock(0, bytes, &part1, &bytes1, nullptr, nullptr, 0);
    if (result_ != DS_OK) return;
    std::memcpy(part1, samples.data(), bytes1);
    result_ = buffer_->Unlock(part1, bytes1, nullptr, 0);
  }
  ~SoundUser() {
    if (buffer_) buffer_->Release();
    if (sound_) sound_->Release();
  }
  SoundUser(const SoundUser &) = delete;
  SoundUser &operator=(const SoundUser &) = delete;

  HRESULT Result() const { return result_; }
  // Plays once, without looping.
  HRESULT PlayOnce() { return buffer_->Play(0, 0, 0); }
  bool Playing() const {
    DWORD status = 0;
    // False also when GetStatus fails.
    return buffer_->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING);
  }

 private:
  HRESULT result_ = E_FAIL;
  IDirectSound8 *sound_ = nullptr;
  IDirectSoundBuffer8 *buffer_ = nullptr;
};

// Two callers open the device at the same moment, as two players starting
// their sound together do, and each plays a quarter of a second at `levels`;
// answers once both have played it through.
void PlayTogether(const int16_t (&levels)[2]) {
  // std::optional lets each thread construct its user in place.
  std::optional<SoundUser> users[2];
  {
    // The jthreads join at the end of this block, so both users are fully built before the checks
    // below.
    std::jthread first([&] { users[0].emplace(std::vector<int16_t>(2000, levels[0])); });
    std::jthread second([&] { users[1].emplace(std::vector<int16_t>(2000, levels[1])); });
  }
  // An ASSERT failure here returns only from PlayTogether; the test that called it still goes on.
  for (auto &user : users) ASSERT_EQ(user->Result(), DS_OK);
  for (auto &user : users) ASSERT_EQ(user->PlayOnce(), DS_OK);
  // Polled every 10 ms until neither buffer reports playing.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !users[0]->Playing() && !users[1]->Playing(); },
                                     testsupport::kHangLimit, std::chrono::milliseconds(10)));
}

// Every device object plays, also where the driver lets a device be opened
// once only.
class SoundDriver : public ::testing::TestWithParam<const char *> {};

TEST_P(SoundDriver, DeviceObjectsOpenedTogetherAllPlay) {
  // Gives the "disk" driver a file of its own; it is also made for "dummy".
  DiskAudio disk;  // a file of this test's own for the disk driver
  AudioDriver driver(GetParam());
  // Two constant levels, 4000 and 8000, so their sum 12000 is distinguishable from either alone.
  PlayTogether({4000, 8000});
}

INSTANTIATE_TEST_SUITE_P(Drivers, SoundDriver, ::testing::Values("dummy", "disk"),
                         [](const auto &info) { return std::string(info.param); });

// The device objects of one device share its output: what they play at the
// same time is heard as the sum, and each sound is heard whole, once.
TEST(SoundDevice, DeviceObjectsAreMixedIntoOneOutput) {
  DiskAudio disk;
  PlayTogether({4000, 8000});
  // The number of output frames one 2000-sample buffer at 8000 Hz becomes; only its size is used.
  const size_t frames = test_audio::Resampled(std::vector<int16_t>(2000, 1), 8000).size();
  // Counts left-channel samples within 2 of any of the given levels.
  auto heard = [left = disk.Channel(0)](std::initializer_list<int> levels) {
    return std::count_if(left.begin(), left.end(), [&](int16_t sample) {
      return std::any_of(levels.begin(), levels.end(), [&](int level) { return std::abs(sample - level) <= 2; });
    });
  };
  // 12000 = 4000 + 8000: some frames must carry both sounds summed.
  EXPECT_GT(heard({12000}), 0) << "never heard together";
  // Each frame of a sound is heard alone or in the sum, so this count equals one sound's length
  // only if no frame of it was lost or doubled.
  EXPECT_EQ(size_t(heard({4000, 12000})), frames);
  EXPECT_EQ(size_t(heard({8000, 12000})), frames);
}

TEST_F(Sound, CapsNameTheSecondaryRateRange) {
  DSCAPS caps{};
  // A zero dwSize is refused.
  EXPECT_EQ(sound_->GetCaps(&caps), DSERR_INVALIDPARAM);
  caps.dwSize = sizeof caps;
  ASSERT_EQ(sound_->GetCaps(&caps), DS_OK);
  // The same range SetFrequency accepts below.
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARY16BIT);
  // A cooperative level of 0 is refused.
  EXPECT_EQ(sound_->SetCooperativeLevel(nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(Sound, BufferCreationChecksDescriptionFormatAndSize) {
  struct Case {
    const char *what;
    DWORD size;
    DWORD flags;
    DWORD bytes;
    WAVEFORMATEX format;
    HRESULT expected;
  };
  WAVEFORMATEX notPcm = Pcm(1, 8000, 16);
  // Any format tag other than PCM is refused.
  notPcm.wFormatTag = 2;
  WAVEFORMATEX badBlock = Pcm(2, 8000, 16);
  // Stereo 16-bit needs a block of 4 bytes, so 2 does not match.
  badBlock.nBlockAlign = 2;
  WAVEFORMATEX badRate = Pcm(1, 8000, 16);
  // Mono 16-bit at 8000 Hz needs 16000 bytes per second, so 8000 does not match.
  badRate.nAvgBytesPerSec = 8000;
  // "too small" refuses 2 bytes although that is one mono 16-bit frame, while 4 is accepted; 32001
  // is not a multiple of the 2-byte frame; a rate of 50 is below the minimum of 100.
  const Case cases[] = {
      {"ring of the player", sizeof(DSBUFFERDESC), kRingFlags, 32000, Pcm(1, 8000, 16), DS_OK},
      {"8-bit stereo", sizeof(DSBUFFERDESC), 0, 4000, Pcm(2, 22050, 8), DS_OK},
      {"smallest", sizeof(DSBUFFERDESC), 0, 4, Pcm(1, 8000, 16), DS_OK},
      {"short description", 20, kRingFlags, 32000, Pcm(1, 8000, 16), DSERR_INVALIDPARAM},
      {"primary buffer", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, Pcm(1, 8000, 16), DSERR_UNSUPPORTED},
      {"not PCM", sizeof(DSBUFFERDESC), 0, 32000, notPcm, DSERR_BADFORMAT},
      {"12-bit", sizeof(DSBUFFERDESC), 0, 32000, Pcm(1, 8000, 12), DSERR_BADFORMAT},
      {"block size wrong", sizeof(DSBUFFERDESC), 0, 32000, badBlock, DSERR_BADFORMAT},
      {"byte rate wrong", sizeof(DSBUFFERDESC), 0, 32000, badRate, DSERR_BADFORMAT},
      {"rate too low", sizeof(DSBUFFERDESC), 0, 32000, Pcm(1, 50, 16), DSERR_BADFORMAT},
      {"too small", sizeof(DSBUFFERDESC), 0, 2, Pcm(1, 8000, 16), DSERR_INVALIDPARAM},
      {"part of a frame", sizeof(DSBUFFERDESC), 0, 32001, Pcm(1, 8000, 16), DSERR_INVALIDPARAM},
      {"too large", sizeof(DSBUFFERDESC), 0, DSBSIZE_MAX + 1, Pcm(1, 8000, 16), DSERR_INVALIDPARAM},
  };
  for (const Case &c : cases) {
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc{c.size, c.flags, c.bytes, 0, &format, {}};
    IDirectSoundBuffer *buffer = nullptr;
    EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.what;
    // A buffer is returned only on success.
    EXPECT_EQ(buffer != nullptr, c.expected == DS_OK) << c.what;
    if (buffer) buffer->Release();
  }
  WAVEFORMATEX format = Pcm(1, 8000, 16);
  DSBUFFERDESC desc{sizeof desc, 0, 32000, 0, &format, {}};
  IDirectSoundBuffer *buffer = nullptr;
  // A non-null outer object for aggregation is refused.
  EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, reinterpret_cast<IUnknown *>(sound_)), DSERR_NOAGGREGATION);

  IDirectSound8 *fresh = nullptr;
  ASSERT_EQ(CreateDevice(nullptr, &fresh), DS_OK);
  // This device never set a cooperative level.
  EXPECT_EQ(fresh->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_PRIOLEVELNEEDED);
  fresh->Release();
}

TEST_F(Sound, NotifyInterfaceOnlyWithPositionNotification) {
  // Volume control only: no position notification and no frequency control.
  MakeBuffer(32000, Pcm(1, 8000, 16), DSBCAPS_CTRLVOLUME);
  void *object = nullptr;
  EXPECT_EQ(buffer_->QueryInterface(IID_IDirectSoundNotify, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // A buffer does not hand out its device's interface.
  EXPECT_EQ(buffer_->QueryInterface(IID_IDirectSound8, &object), E_NOINTERFACE);
  EXPECT_EQ(buffer_->SetFrequency(16000), DSERR_CONTROLUNAVAIL);
  ASSERT_EQ(buffer_->QueryInterface(IID_IUnknown, &object), S_OK);
  // The IUnknown query added a reference, so this release leaves 1, which TearDown releases.
  EXPECT_EQ(buffer_->Release(), 1u);  // the second reference is still held
}

TEST_F(Sound, LockGivesOneOrTwoRegionsInRingOrder) {
  // A 1000-byte ring holding mono 16-bit samples.
  MakeBuffer(1000);
  std::vector<uint8_t> pattern(300);
  // i * 7 + 1 wraps modulo 256, so a shifted or misplaced copy is unlikely to compare equal.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);

  void *part1 = nullptr, *part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  // From 100, 300 bytes stay inside the ring, so the second region is empty.
  ASSERT_EQ(buffer_->Lock(100, 300, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
  EXPECT_EQ(bytes1, 300u);
  EXPECT_EQ(part2, nullptr);
  EXPECT_EQ(bytes2, 0u);
  // A second lock while the first is outstanding is refused.
  EXPECT_EQ(buffer_->Lock(0, 10, &part1, &bytes1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // one lock at a time
  // Zero written bytes ends the first lock.
  ASSERT_EQ(buffer_->Unlock(part1, 0, nullptr, 0), DS_OK);

  // 300 bytes from 800 wrap: 200 at the end, 100 from the start.
  Write(800, pattern.data(), 300);
  // Locking where the data went shows the split: 200 bytes before the ring's end and 100 from its
  // start.
  ASSERT_EQ(buffer_->Lock(800, 300, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
  EXPECT_EQ(bytes1, 200u);
  EXPECT_EQ(bytes2, 100u);
  buffer_->Unlock(part1, 0, part2, 0);
  // Read joins both regions, so it gives the pattern back whole.
  EXPECT_EQ(Read(800, 300), pattern);
  std::vector<uint8_t> head = Read(0, 100);
  // The last 100 bytes of the pattern landed at the ring's start.
  EXPECT_TRUE(std::equal(head.begin(), head.end(), pattern.begin() + 200));
  EXPECT_EQ(Read(0, 1000).size(), 1000u);

  // Without a second region the lock stops at the ring's end.
  ASSERT_EQ(buffer_->Lock(900, 300, &part1, &bytes1, nullptr, nullptr, 0), DS_OK);
  // 100 = 1000 − 900: the part that would wrap is dropped.
  EXPECT_EQ(bytes1, 100u);
  EXPECT_EQ(buffer_->Unlock(part1, 101, nullptr, 0), DSERR_INVALIDPARAM);  // more than was locked
  EXPECT_EQ(buffer_->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer_->Unlock(part1, 100, nullptr, 0), DS_OK);
  // The region was already unlocked.
  EXPECT_EQ(buffer_->Unlock(part1, 100, nullptr, 0), DSERR_INVALIDPARAM);  // no longer locked

  // DSBLOCK_ENTIREBUFFER ignores the offset and size and answers the whole ring in one region.
  ASSERT_EQ(buffer_->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(bytes1, 1000u);
  buffer_->Unlock(part1, 0, part2, 0);
  // Offset 1000 equals the ring's size and is out of range.
  EXPECT_EQ(buffer_->Lock(1000, 10, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
  // A size beyond the ring is refused.
  EXPECT_EQ(buffer_->Lock(0, 1001, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
  // A size of zero is refused unless the whole buffer is asked for.
  EXPECT_EQ(buffer_->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
}

TEST_F(Sound, ControlsCheckTheirRanges) {
  MakeBuffer(32000);
  struct Case {
    const char *what;
    HRESULT result;
    HRESULT expected;
  };
  // The calls run in the order they are listed as the array is built, so each one sees the state
  // the earlier ones left.
  const Case cases[] = {
      {"volume silent", buffer_->SetVolume(-10000), DS_OK},
      {"volume full", buffer_->SetVolume(0), DS_OK},
      {"volume above full", buffer_->SetVolume(1), DSERR_INVALIDPARAM},
      {"volume below silent", buffer_->SetVolume(-10001), DSERR_INVALIDPARAM},
      {"original frequency", buffer_->SetFrequency(0), DS_OK},
      {"lowest frequency", buffer_->SetFrequency(100), DS_OK},
      {"highest frequency", buffer_->SetFrequency(200000), DS_OK},
      {"frequency too low", buffer_->SetFrequency(99), DSERR_INVALIDPARAM},
      {"frequency too high", buffer_->SetFrequency(200001), DSERR_INVALIDPARAM},
      {"position at the end", buffer_->SetCurrentPosition(32000), DSERR_INVALIDPARAM},
      {"play with reserved", buffer_->Play(1, 0, 0), DSERR_INVALIDPARAM},
      {"notification past the end", notify_->SetNotificationPositions(1, std::vector<DSBPOSITIONNOTIFY>{{32000, INVALID_HANDLE_VALUE}}.data()),
       DSERR_INVALIDPARAM},
      {"notification without event", notify_->SetNotificationPositions(1, std::vector<DSBPOSITIONNOTIFY>{{0, nullptr}}.data()),
       DSERR_INVALIDPARAM},
      {"no notifications", notify_->SetNotificationPositions(0, nullptr), DS_OK},
  };
  // Compared only afterwards, so a message names the case that failed.
  for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // The cursor moves in whole frames.
  ASSERT_EQ(buffer_->SetCurrentPosition(1001), DS_OK);
  DWORD play = 0, write = 0;
  ASSERT_EQ(buffer_->GetCurrentPosition(&play, &write), DS_OK);
  // 1001 falls inside the 2-byte frame that starts at 1000; a stopped buffer shows the play and
  // write cursors together.
  EXPECT_EQ(play, 1000u);
  EXPECT_EQ(write, 1000u);
  EXPECT_EQ(buffer_->GetCurrentPosition(nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Sound, StatusFollowsPlayStopAndLoss) {
  MakeBuffer(32000);
  HANDLE stopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // DSBPN_OFFSETSTOP signals the event when the buffer stops rather than at an offset.
  DSBPOSITIONNOTIFY onStop{DSBPN_OFFSETSTOP, stopped};
  ASSERT_EQ(notify_->SetNotificationPositions(1, &onStop), DS_OK);
  // Nonzero at the start, so reading 0 shows GetStatus wrote it.
  DWORD status = 0xFF;
  ASSERT_EQ(buffer_->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  buffer_->GetStatus(&status);
  // A looping play sets both bits.
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Notification positions cannot change while playing.
  EXPECT_EQ(notify_->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);  // not while playing
  ASSERT_EQ(buffer_->Stop(), DS_OK);
  // Stop fired the stop notification.
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
  buffer_->GetStatus(&status);
  EXPECT_EQ(status, 0u);

  ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Loses every buffer: this one stops, shows only DSBSTATUS_BUFFERLOST and fires its stop
  // notification again.
  platform::LoseSoundBuffers();
  buffer_->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
  void *part1 = nullptr;
  DWORD bytes1 = 0;
  // A lost buffer refuses both locking and playing until Restore, which leaves it stopped and
  // playable.
  EXPECT_EQ(buffer_->Lock(0, 100, &part1, &bytes1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  ASSERT_EQ(buffer_->Restore(), DS_OK);
  buffer_->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  CloseHandle(stopped);
}

// A quarter-second tone played once at `frequency` (0: its own 8000 Hz) and
// `volume` must come out whole, in order, at the matching rate and level.
struct PlaybackCase {
  const char *what;
  // 0 keeps the buffer's own rate of 8000 Hz.
  DWORD frequency;
  // In hundredths of a decibel, from -10000 (silent) to 0.
  LONG volume;
  // The amplitude factor the volume must give: -602 is -6.02 dB, a factor of 0.5, and -2000 is -20
  // dB, a factor of 0.1.
  double gain;
};

// The Sound fixture with one PlaybackCase per run.
class SoundPlayback : public Sound, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(SoundPlayback, ToneComesOutWholeAtRateAndVolume) {
  const PlaybackCase &c = GetParam();
  std::vector<int16_t> tone = test_audio::Tone(2000, 500, 8000);
  // 2 bytes per sample, so the buffer holds exactly the tone.
  MakeBuffer(DWORD(tone.size() * 2));
  Write(0, tone.data(), DWORD(tone.size() * 2));
  // Setting 0 keeps the original rate.
  ASSERT_EQ(buffer_->SetFrequency(c.frequency), DS_OK);
  ASSERT_EQ(buffer_->SetVolume(c.volume), DS_OK);
  ASSERT_EQ(buffer_->Play(0, 0, 0), DS_OK);
  WaitUntilStopped();
  DWORD play = 1;
  buffer_->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);  // a single play ends back at the start
  // Releases every interface before the output is read.
  ReleaseAll();

  // Played at 16000 Hz the tone takes half as long, so the expectation is resampled from the rate
  // it was played at, then scaled by the gain.
  auto expected = test_audio::Resampled(tone, c.frequency ? c.frequency : 8000, c.gain);
  auto left = disk_.Channel(0);
  test_audio::ExpectSilence(left, test_audio::ExpectSound(left, 0, expected, 2));
  // Both channels must be identical.
  EXPECT_EQ(disk_.Channel(1), left);  // mono feeds both channels
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPlayback,
                         ::testing::Values(PlaybackCase{"original", 0, 0, 1.0},
                                           PlaybackCase{"double rate", 16000, 0, 1.0},
                                           PlaybackCase{"half rate", 4000, 0, 1.0},
                                           PlaybackCase{"minus 6 dB", 0, -602, 0.5},
                                           PlaybackCase{"minus 20 dB", 0, -2000, 0.1}),
                         [](const auto &info) {
                           // Test names allow only letters, digits and underscores: "minus 6 dB"
                           // becomes "minus_6_dB".
                           std::string name = info.param.what;
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(Sound, SilentVolumePlaysNothing) {
  std::vector<int16_t> tone = test_audio::Tone(800, 500, 8000);
  MakeBuffer(DWORD(tone.size() * 2));
  Write(0, tone.data(), DWORD(tone.size() * 2));
  // -10000 is the lowest volume SetVolume accepts.
  ASSERT_EQ(buffer_->SetVolume(-10000), DS_OK);
  ASSERT_EQ(buffer_->Play(0, 0, 0), DS_OK);
  WaitUntilStopped();
  ReleaseAll();
  auto left = disk_.Channel(0);
  // Output was written, so the check below is not passing on an empty file.
  EXPECT_FALSE(left.empty());
  // Equal to the channel length only if no sample counted as sound.
  EXPECT_EQ(test_audio::FirstSound(left), left.size());
}

TEST_F(Sound, LoopingSignalsEachPositionAsTheCursorPassesIt) {
  // 16000 bytes / 2 bytes per frame = 8000 frames.
  MakeBuffer(16000);  // one second at 8000 Hz
  HANDLE events[4];
  DSBPOSITIONNOTIFY positions[4];
  for (int i = 0; i < 4; ++i) {
    events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Offsets 0, 4000, 8000 and 12000 bytes, a quarter second apart.
    positions[i] = {DWORD(i * 4000), events[i]};
  }
  ASSERT_EQ(notify_->SetNotificationPositions(4, positions), DS_OK);
  ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The positions come in ring order, a quarter of a second apart, and the
  // start comes round once the whole ring has been played. Looked at as its
  // position is signalled, the cursor is in the half ring after it; one
  // signalled early shows it before. A busy machine may let this thread look
  // only later, when the cursor has gone further: the position then gets
  // another look on a later round.
  for (int i : {1, 2, 3, 0}) {
    bool seenJustPassed = false;
    // Up to five signals of the same position are looked at before giving up.
    for (int round = 0; round < 5 && !seenJustPassed; ++round) {
      ASSERT_EQ(WaitForSingleObject(events[i], testsupport::kHangLimitMs), WAIT_OBJECT_0) << "position " << i;
      DWORD play = 0;
      buffer_->GetCurrentPosition(&play, nullptr);
      // How far the cursor is past the position around the ring: position 4000 with cursor 5000
      // gives 1000, under 8000 and so just passed; cursor 3900 gives (3900 + 16000 − 4000) % 16000
      // = 15900, which means early.
      seenJustPassed = (play + 16000 - positions[i].dwOffset) % 16000 < 8000u;
    }
    EXPECT_TRUE(seenJustPassed) << "position " << i;
  }
  // Stopping before the events are closed keeps the mixer from signalling closed handles.
  buffer_->Stop();
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(Sound, AnOutstandingLockDoesNotHoldUpTheMixer) {
  MakeBuffer(16000);
  ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  void *part1 = nullptr;
  DWORD bytes1 = 0;
  // A region ahead of the cursor stays locked while the ring plays.
  ASSERT_EQ(buffer_->Lock(8000, 4000, &part1, &bytes1, nullptr, nullptr, 0), DS_OK);
  DWORD before = 0, after = 0;
  buffer_->GetCurrentPosition(&before, nullptr);
  // The cursor must still move while the lock is outstanding.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    buffer_->GetCurrentPosition(&after, nullptr);
    return after != before;
  }));
  // Written size as granted, ending the lock before TearDown releases the buffer.
  buffer_->Unlock(part1, bytes1, nullptr, 0);
}

}  // namespace
