// The device pane's rules that need no window: fixed-size text fields, the
// login record, the preview toggle, the exception rule, the tool tip, the
// password's keeping, and the channel table with its data path into a real
// stream player of the library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "mirovue/core/devices/channel_table.h"
#include "mirovue/core/devices/device_item.h"
#include "mirovue/core/devices/device_libraries.h"
#include "mirovue/core/text/code_page.h"
#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/text/utf8.h"
#include "tests/support/wait_until.h"

namespace {
// Bytes handed to the library's stream recognition, by anyone in this program.
std::atomic<uint64_t> g_recognitionBytes{0};
}  // namespace

// Stands before the library's own in this program, so that the work a feed
// asks of the library is seen where it is asked; the library still answers.
extern "C" LONG QV_PLAY2_OpenStream(PLAY_HANDLE *out, const void *head, DWORD headLength) {
  using Open = LONG (*)(PLAY_HANDLE *, const void *, DWORD);
  static const auto library = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "QV_PLAY2_OpenStream"));
  g_recognitionBytes += headLength;
  return library(out, head, headLength);
}

namespace {

TEST(DeviceTexts, FieldsKeepTheirTerminatorAndNeverSplitACharacter) {
  struct Case {
    std::u16string text;
    size_t size;
    std::string bytes;
  } cases[] = {
      {u"admin", 32, "admin"},
      {u"0123456789abcdef", 16, "0123456789abcde"},  // 15 bytes and the terminator
      {u"通道通道通道", 16, "通道通道通"},  // 18 bytes do not fit: 5 characters of 3
      {u"ab通道", 6, "ab通"},  // the second character would need bytes 5..7
      {u"", 16, ""},
      {u"x", 0, ""},
  };
  for (const auto &c : cases) {
    std::string field = ToUtf8Field(c.text, c.size);
    EXPECT_EQ(field, c.bytes) << c.size;
    EXPECT_LT(field.size(), std::max<size_t>(c.size, 1));
    EXPECT_EQ(Utf8Size(c.text), ToUtf8(c.text).size());
  }
}

TEST(DeviceTexts, FieldsReadAsUtf8WhenTheyAreAndElseAsGb18030) {
  const std::string gbk = "\xCD\xA8\xB5\xC0\xD2\xBB";  // 通道一
  const std::string gbkFive = gbk + gbk + gbk + gbk + gbk;
  struct Case {
    const char *name;
    std::string field;  // the whole field, terminator or not
    std::u16string text;
  } cases[] = {
      {"reading stops at the terminator", std::string("a\0zzzz", 6), u"a"},
      {"a field without terminator", "abcd", u"abcd"},
      {"an empty field", std::string(4, '\0'), u""},
      {"UTF-8", std::string("南门摄像机\0", 16), u"南门摄像机"},
      {"the GBK bytes of 通道一", gbk + std::string(26, '\0'), u"通道一"},
      {"GBK filling the field", gbkFive + "\xB5\xC0", u"通道一通道一通道一通道一通道一道"},
      {"a GBK character cut by the field's end", gbkFive + "A\xCD", u"通道一通道一通道一通道一通道一A"},
      {"a UTF-8 character cut by the field's end", "通道通道通道通道通道\xE9\x80", u"通道通道通道通道通道"},
      {"GB18030's four-byte characters", std::string("\x81\x30\x81\x30\x95\x32\x82\x36\0", 9), u"\u0080\U00020000"},
      // UTF-8 followed by GBK is no UTF-8: all of it reads as GB18030.
      {"mixed", std::string("\xE9\x80\x9A\xB5\xC0\0", 6), u"閫毜"},
      {"a broken UTF-8 sequence", std::string("\xE9" "a\0", 3), u"閍"},
      {"bytes that start no character in either", "A\xFF\x80" "B", u"A\uFFFD\uFFFDB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy: a read past the field is caught by the sanitizer.
    std::vector<char> field(c.field.begin(), c.field.end());
    EXPECT_EQ(c.text, FromDeviceField(field.data(), field.size()));
  }
}

TEST(DeviceLogin, TheRecordGivesNameCountAndChannelNames) {
  DEVICE_LOGIN_INFO info{};
  std::strcpy(info.szDeviceName, "门口");
  std::strcpy(info.szChannelNames[0], "Gate");
  std::memset(info.szChannelNames[1], 'x', sizeof info.szChannelNames[1]);  // no terminator
  std::strcpy(info.szChannelNames[3], "\xCD\xA8\xB5\xC0\xD2\xBB");  // GBK, as recorders write it
  info.byChannelCount = 4;
  DEVICE_ITEM item;
  ApplyLoginInfo(item, info);
  EXPECT_EQ(item.szName, u"门口");
  ASSERT_EQ(item.nChannelCount, 4u);
  EXPECT_EQ(item.szChannelNames[0], u"Gate");
  EXPECT_EQ(item.szChannelNames[1], std::u16string(32, u'x'));
  EXPECT_EQ(item.szChannelNames[2], u"");
  EXPECT_EQ(item.szChannelNames[3], u"通道一");
  std::strcpy(info.szDeviceName, "\xC3\xC5\xBF\xDA");
  ApplyLoginInfo(item, info);
  EXPECT_EQ(item.szName, u"门口");
  info.byChannelCount = 200;  // more than a device may have: the first 128
  ApplyLoginInfo(item, info);
  EXPECT_EQ(item.nChannelCount, 128u);
}

TEST(DevicePassword, IsKeptInTheSdkBytesAndWiped) {
  DevicePassword password;
  password.Assign(u"secret-123456789012");  // longer than the field
  EXPECT_STREQ(password.Bytes(), "secret-12345678");
  password.Wipe();
  for (int i = 0; i < DEVICE_PASSWORD_BYTES; ++i) EXPECT_EQ(password.Bytes()[i], 0);
}

DEVICE_ITEM Device(int type, uint32_t channels, std::initializer_list<uint32_t> previewing) {
  DEVICE_ITEM item;
  item.nType = type;
  item.nChannelCount = channels;
  for (uint32_t c : previewing)
    item.pFeeds[c] = std::make_shared<LiveFeed>(type == DEVICE_TYPE_EMBEDDED ? FeedKind::RealPlay : FeedKind::Client,
                                                int(c), false, nullptr);
  return item;
}

TEST(DevicePreviewToggle, StopsOrStartsAsEachDeviceTypeDoes) {
  using Starts = std::vector<std::pair<uint32_t, int>>;
  struct Case {
    const char *name;
    DEVICE_ITEM item;
    int current;
    std::vector<uint32_t> stop;
    Starts start;
  } cases[] = {
      {"embedded, one of four runs: it stops", Device(DEVICE_TYPE_EMBEDDED, 4, {2}), 0, {2}, {}},
      {"embedded, none runs: all start", Device(DEVICE_TYPE_EMBEDDED, 3, {}), 5, {}, {{0, 5}, {1, 6}, {2, 7}}},
      {"board, one of four runs: the others start", Device(DEVICE_TYPE_BOARD, 4, {1}), 10, {},
       {{0, 10}, {2, 12}, {3, 13}}},
      {"board, all run: all stop", Device(DEVICE_TYPE_BOARD, 2, {0, 1}), 0, {0, 1}, {}},
      {"board without channels: nothing", Device(DEVICE_TYPE_BOARD, 0, {}), 0, {}, {}},
  };
  for (auto &c : cases) {
    PreviewToggle plan = PlanDeviceToggle(c.item, c.current);
    EXPECT_EQ(plan.stop, c.stop) << c.name;
    EXPECT_EQ(plan.start, c.start) << c.name;
  }
  // Sixteen channels from cell 90: channels 1..10 into cells 90..99.
  PreviewToggle plan = PlanDeviceToggle(Device(DEVICE_TYPE_EMBEDDED, 16, {}), 90);
  ASSERT_EQ(plan.start.size(), 10u);
  EXPECT_EQ(plan.start.front(), std::make_pair(0u, 90));
  EXPECT_EQ(plan.start.back(), std::make_pair(9u, 99));
}

TEST(DeviceException, TakesOnlyThatLoginOfflineAfterItsFirstSecond) {
  DEVICE_ITEM item = Device(DEVICE_TYPE_EMBEDDED, 1, {});
  item.nLoginId = 4;
  item.bOnline = true;
  item.dwLoginTick = 10000;
  EXPECT_FALSE(ExceptionTakesDeviceOffline(item, 4, 10500));  // within the second after the login
  EXPECT_FALSE(ExceptionTakesDeviceOffline(item, 4, 11000));
  EXPECT_TRUE(ExceptionTakesDeviceOffline(item, 4, 11001));
  EXPECT_FALSE(ExceptionTakesDeviceOffline(item, 5, 20000));  // another login
  item.bOnline = false;
  EXPECT_FALSE(ExceptionTakesDeviceOffline(item, 4, 20000));  // offline already
}

TEST(DeviceTooltip, ShowsAddressStateRateAndConnectedTime) {
  DEVICE_ITEM item = Device(DEVICE_TYPE_EMBEDDED, 1, {});
  item.szAddress = u"10.1.2.3";
  item.bOnline = true;
  item.dwLoginTick = 5000;
  const uint64_t hourMinutesSeconds = (3600 + 2 * 60 + 3) * 1000;
  EXPECT_EQ(DeviceTooltip(item, 1536.4, 5000 + hourMinutesSeconds),
            u"地址：10.1.2.3\n状态：在线\n总码流：1536 kbps\n连接时间：01:02:03");
  item.bOnline = false;
  item.dwLoginTick = 0;
  EXPECT_EQ(DeviceTooltip(item, 0, 99999), u"地址：10.1.2.3\n状态：离线\n总码流：0 kbps\n连接时间：00:00:00");
  DEVICE_ITEM board = Device(DEVICE_TYPE_BOARD, 2, {});
  board.szAddress = u"capture";
  board.dwConnectTick = 1000;
  EXPECT_EQ(DeviceTooltip(board, 64, 4000), u"地址：capture\n总码流：64 kbps\n连接时间：00:00:03");
  EXPECT_EQ(BoardChannelName(0), u"通道1");
  EXPECT_EQ(PreviewLabel(u"Gate", 15), u"Gate:16");
}

TEST(ChannelTable, FindsAHandlesFeedOnlyWhileItIsThatFeedsOwn) {
  ChannelTable table;
  auto make = [](FeedKind kind, uint32_t handle) {
    auto feed = std::make_shared<LiveFeed>(kind, 0, false, nullptr);
    feed->SetHandle(handle);
    return feed;
  };
  auto a = make(FeedKind::RealPlay, 1), b = make(FeedKind::RealPlay, 2), c = make(FeedKind::Client, 1);
  table.Link(1, a);
  table.Link(2, b);
  table.Link(1, c);  // the same number from the other library
  EXPECT_EQ(table.Find(FeedKind::RealPlay, 1), a);
  EXPECT_EQ(table.Find(FeedKind::Client, 1), c);
  EXPECT_EQ(table.Find(FeedKind::Client, 9), nullptr);
  // A real play's callback names the feed it was started for: a late call
  // of a stopped stream whose handle now serves another feed finds nothing.
  EXPECT_EQ(table.Find(FeedKind::RealPlay, 1, a->Serial()), a);
  EXPECT_EQ(table.Find(FeedKind::RealPlay, 1, b->Serial()), nullptr);
  // Handle 2 handed out again to a new feed: the old feed's unlink leaves
  // the new link alone.
  auto again = make(FeedKind::RealPlay, 2);
  table.Link(2, again);
  table.Unlink(*b);
  EXPECT_EQ(table.Find(FeedKind::RealPlay, 2), again);
  table.Unlink(*again);
  table.Unlink(*again);
  EXPECT_EQ(table.Find(FeedKind::RealPlay, 2), nullptr);
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_NE(a->Serial(), b->Serial());
}

// A recording of the fixture tool, whole.
std::string Recording(const char *format) {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("device_feed_" + std::to_string(getpid()) + "." + format);
  std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' " + format + " '" + path.string() +
                        "' --frames 50 > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// What a feed told, as the pane would receive it.
struct FeedNewsLog {
  std::mutex lock;
  std::vector<FeedNews> news;
  LiveFeed::Notifier Notifier() {
    return [this](uint64_t, FeedNews item) {
      std::lock_guard hold(lock);
      news.push_back(item);
    };
  }
  std::vector<FeedNews> Read() {
    std::lock_guard hold(lock);
    return news;
  }
};

void FeedBytes(LiveFeed &feed, const std::string &bytes, size_t from, size_t piece) {
  for (size_t at = from; at < bytes.size(); at += piece)
    feed.Feed(reinterpret_cast<const uint8_t *>(bytes.data() + at), uint32_t(std::min(piece, bytes.size() - at)));
}

TEST(LiveFeed, AHeadSplitOverTinyBuffersIsHeldUntilThePlayerOpensAndNothingIsLost) {
  for (const char *format : {"v30", "v20", "rz"}) {
    std::string bytes = Recording(format);
    ASSERT_GT(bytes.size(), 4096u) << format;
    for (size_t first : {size_t(7), size_t(64), bytes.size() / 2}) {
      FeedNewsLog told;
      LiveFeed feed(FeedKind::RealPlay, 12, true, told.Notifier());
      // The first buffers are too short for any head: held, no player yet.
      feed.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), 3);
      EXPECT_EQ(feed.HeldBytes(), 3u);
      EXPECT_TRUE(told.Read().empty());
      FeedBytes(feed, bytes, 3, first);
      ASSERT_EQ(told.Read(), std::vector{FeedNews::PlayerOpened}) << format << " " << first;
      PLAY_HANDLE player = feed.HandOver();
      ASSERT_NE(player, nullptr);
      EXPECT_EQ(feed.HeldBytes(), 0u);
      DWORD mode = 0;
      QV_PLAY2_GetStreamMode(player, &mode);
      EXPECT_EQ(mode, 20u);
      // Every frame reached the player, the first ones of the head's buffer too.
      DWORD frames = 0;
      testsupport::WaitUntil([&] { return QV_PLAY2_GetBufferedFrameCount(player, &frames), frames >= 50; });
      EXPECT_GE(frames, 50u) << format << " " << first;
      // The cell owns it now: ending the feed leaves it open.
      feed.Cancel();
      EXPECT_EQ(feed.Retire(), nullptr);
      EXPECT_EQ(QV_PLAY2_Close(player), 0);
    }
  }
}

TEST(LiveFeed, AfterItsCancelAFeedTouchesNoPlayerAndGivesBackTheOneNoCellTook) {
  const std::string bytes = Recording("v30");
  ASSERT_GT(bytes.size(), 4096u);
  // What the first 4096 bytes alone put into a player.
  FeedNewsLog told;
  LiveFeed first(FeedKind::Client, 3, false, told.Notifier());
  FeedBytes(first, bytes.substr(0, 4096), 0, 1024);
  ASSERT_EQ(told.Read().size(), 1u);
  PLAY_HANDLE reference = first.HandOver();
  ASSERT_NE(reference, nullptr);
  DWORD expected = 0;
  QV_PLAY2_GetBufferedFrameCount(reference, &expected);
  EXPECT_EQ(QV_PLAY2_Close(reference), 0);

  LiveFeed feed(FeedKind::Client, 3, false, told.Notifier());
  FeedBytes(feed, bytes.substr(0, 4096), 0, 1024);
  ASSERT_EQ(told.Read().size(), 2u);
  // Cancelled before the pane took the player over: it is the caller's.
  feed.Cancel();
  EXPECT_TRUE(feed.Cancelled());
  EXPECT_EQ(feed.HandOver(), nullptr);  // the pane's hand-over comes too late
  // A late data callback, as from a library whose stop returns at once.
  FeedBytes(feed, bytes, 4096, 4096);
  PLAY_HANDLE orphan = feed.Retire();
  ASSERT_NE(orphan, nullptr);
  DWORD after = 0;
  QV_PLAY2_GetBufferedFrameCount(orphan, &after);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(told.Read().size(), 2u);
  EXPECT_EQ(QV_PLAY2_Close(orphan), 0);
  // Cancelled while still probing: nothing opens, and what was held goes
  // with the feed's retirement.
  LiveFeed probing(FeedKind::Client, 3, false, told.Notifier());
  probing.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), 3);
  probing.Cancel();
  FeedBytes(probing, bytes, 3, 4096);
  EXPECT_EQ(probing.HeldBytes(), 3u);
  EXPECT_EQ(probing.Retire(), nullptr);
  EXPECT_EQ(probing.HeldBytes(), 0u);
  EXPECT_EQ(told.Read().size(), 2u);
}

TEST(LiveFeed, DataInNoKnownFormatIsGivenUpAfterABoundedAmount) {
  for (size_t piece : {size_t(64), size_t(64 * 1024)}) {
    FeedNewsLog told;
    LiveFeed feed(FeedKind::RealPlay, 0, false, told.Notifier());
    std::string noise(piece, '\x5A');
    uint64_t fed = 0;
    const uint64_t recognisedBefore = g_recognitionBytes.load();
    while (told.Read().empty() && fed < 4 * LiveFeed::kProbeLimit) {
      feed.Feed(reinterpret_cast<const uint8_t *>(noise.data()), uint32_t(noise.size()));
      fed += piece;
      ASSERT_LE(feed.HeldBytes(), LiveFeed::kMaxHeldBytes + piece);
    }
    EXPECT_EQ(told.Read(), std::vector{FeedNews::Unrecognised}) << piece;
    EXPECT_GE(fed, LiveFeed::kProbeLimit);
    EXPECT_TRUE(feed.GaveUp());
    // The library reads each byte a bounded number of times, whatever the
    // size of the buffers: trying again only when the held data has doubled
    // reads it about twice, plus the largest head once.
    const uint64_t recognised = g_recognitionBytes.load() - recognisedBefore;
    EXPECT_GT(recognised, 0u) << piece;
    EXPECT_LE(recognised, 2 * fed + LiveFeed::kMaxHeldBytes) << piece << " bytes a buffer, " << fed << " fed";
    // From then on it costs nothing: nothing held, nothing told again.
    for (int i = 0; i < 100; ++i) feed.Feed(reinterpret_cast<const uint8_t *>(noise.data()), uint32_t(noise.size()));
    EXPECT_EQ(feed.HeldBytes(), 0u);
    EXPECT_EQ(told.Read().size(), 1u);
    EXPECT_EQ(feed.HandOver(), nullptr);
    EXPECT_EQ(g_recognitionBytes.load() - recognisedBefore, recognised) << piece;
  }
}

TEST(DeviceLibraries, EachIsBoundWholeFromTheProgramFolderOrNotAtAll) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    const char *sdkFile, *clientFile;  // copied in as the SDK and the client; null: absent
    bool sdk, client;
  } cases[] = {
      {"neither library", nullptr, nullptr, false, false},
      {"both", MIROVUE_STANDIN_SDK, MIROVUE_STANDIN_CLIENT, true, true},
      {"only the client", nullptr, MIROVUE_STANDIN_CLIENT, false, true},
      {"an SDK without its calls", MIROVUE_TEST_MODULE, MIROVUE_STANDIN_CLIENT, false, true},
      {"a client that is the SDK", MIROVUE_STANDIN_SDK, MIROVUE_STANDIN_SDK, true, false},
  };
  int number = 0;
  for (const auto &c : cases) {
    // A folder for each case: a bound library stays loaded under its path.
    fs::path folder =
        fs::temp_directory_path() / ("device_libraries_" + std::to_string(getpid()) + "_" + std::to_string(++number));
    fs::create_directories(folder);
    if (c.sdkFile) fs::copy_file(c.sdkFile, folder / DEVICE_SDK_LIBRARY);
    if (c.clientFile) fs::copy_file(c.clientFile, folder / NET_CLIENT_LIBRARY);
    EXPECT_EQ(BindDeviceSdk(folder.string()).Bound(), c.sdk) << c.name;
    EXPECT_EQ(BindNetClient(folder.string()).Bound(), c.client) << c.name;
    fs::remove_all(folder);
  }
}

// A FIFO without a writer or a folder under a library's name is no library:
// the loader is not left waiting on it at start.
TEST(DeviceLibraries, ThatAreNoRegularFilesAreNotLoaded) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("device_libraries_" + std::to_string(getpid()) + "_fifo");
  fs::create_directories(folder / NET_CLIENT_LIBRARY);
  ASSERT_EQ(0, mkfifo((folder / DEVICE_SDK_LIBRARY).c_str(), 0644));
  EXPECT_FALSE(BindDeviceSdk(folder.string()).Bound());
  EXPECT_FALSE(BindNetClient(folder.string()).Bound());
  fs::remove_all(folder);
}

}  // namespace
