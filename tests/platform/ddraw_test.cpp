/*
 * Tests the platform's DirectDraw module through the entry points that SetUp looks up by name in
 * ddraw.dll. It covers driver enumeration, object creation, the FourCC list, checks on surface
 * descriptions, YUV-to-XRGB blits with scaling onto a clipped primary surface, device contexts and
 * locks, and surface loss and restore. Make must run before Offscreen, QuadrantSurface or
 * PrimaryFor, because they all create surfaces on ddraw_. Some tests change the FourCC list and
 * the restore-failure switch, which are process-wide platform settings, so TearDown resets both
 * before it releases the object and the module. Window pixels are compared against Bt601 of each
 * quadrant colour, allowing kTolerance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/kernel/modules.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/test_window.h"
#include "tests/support/window_checks.h"
#include "tests/support/yuv_picture.h"

namespace {

using testing_support::Bt601;
using testing_support::FourCC;
using testing_support::kQuadrants;
using testing_support::QuadrantsOnlyIn;
using testing_support::XrgbRows;
using testing_support::Near;
using testing_support::QuadrantPicture;
using testing_support::Rgb;
using testing_support::ShowsNear;
using testing_support::TestWindow;

constexpr DWORD kI420 = FourCC('I', '4', '2', '0');
constexpr DWORD kYV12 = FourCC('Y', 'V', '1', '2');
// The allowance passed to ShowsNear for colours that went through conversion or scaling; exact
// colours such as black and white are checked with 0.
constexpr int kTolerance = 6;

// One entry reported by enumeration. hasGuid records whether the callback received a GUID pointer,
// and guid is only meaningful when it did.
struct Driver {
  bool hasGuid;
  GUID guid;
  HMONITOR monitor;
};

// Copies each reported driver into the vector passed as context and ignores both name strings.
// Returning TRUE keeps enumeration going, so every driver is collected.
BOOL Collect(GUID *guid, char *, char *, void *context, HMONITOR monitor) {
  static_cast<std::vector<Driver> *>(context)->push_back({guid != nullptr, guid ? *guid : GUID{}, monitor});
  return TRUE;
}

// dwSize is always set, because CreateSurface refuses any other size. The pixel format is filled
// only for a nonzero fourcc, and callers must still add DDSD_PIXELFORMAT to flags themselves.
DDSURFACEDESC2 Desc(DWORD flags, DWORD caps, DWORD width = 0, DWORD height = 0, DWORD fourcc = 0) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  desc.dwFlags = flags;
  desc.ddsCaps.dwCaps = caps;
  desc.dwWidth = width;
  desc.dwHeight = height;
  if (fourcc) {
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = fourcc;
  }
  return desc;
}

class PlatformDdraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test in the fixture needs real windows, so a missing display skips the test rather
    // than failing it.
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    module_ = LoadLibraryW(u"ddraw.dll");
    ASSERT_NE(module_, nullptr);
    // Casting through void (*)() is the common way to convert the looked-up address without
    // compiler warnings about casting between unrelated function types.
    enumerate_ = reinterpret_cast<PFN_DIRECTDRAW_ENUMERATE_EXA>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DirectDrawEnumerateExA")));
    create_ = reinterpret_cast<PFN_DIRECTDRAW_CREATE_EX>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DirectDrawCreateEx")));
    ASSERT_TRUE(enumerate_ && create_);
  }
  void TearDown() override {
    platform::ResetDirectDrawFourCCs();
    platform::SetDirectDrawRestoreFails(false);
    // The object came from the module, so it is released before the module is freed.
    if (ddraw_) ddraw_->Release();
    if (module_) FreeLibrary(module_);
  }

  // Creates the display-driver object (null GUID) into ddraw_, so TearDown releases it. It sets
  // DDSCL_NORMAL because CreateSurface refuses to work until a cooperative level is set. A test
  // that calls Make again must release ddraw_ first.
  IDirectDraw7 *Make() {
    EXPECT_EQ(create_(nullptr, reinterpret_cast<void **>(&ddraw_), IID_IDirectDraw7, nullptr), DD_OK);
    if (ddraw_) { EXPECT_EQ(ddraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK); }
    return ddraw_;
  }
  // Without a fourcc, no pixel format is given, and the surface takes the display's own 32-bit
  // XRGB format. On failure it records a test failure and returns null.
  IDirectDrawSurface7 *Offscreen(DWORD width, DWORD height, DWORD fourcc = 0) {
    DDSURFACEDESC2 desc = Desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (fourcc ? DDSD_PIXELFORMAT : 0),
                               DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, width, height, fourcc);
    IDirectDrawSurface7 *surface = nullptr;
    EXPECT_EQ(ddraw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
    return surface;
  }
  // An I420 surface holding the quadrant picture, filled through Lock.
  IDirectDrawSurface7 *QuadrantSurface(int width, int height) {
    IDirectDrawSurface7 *surface = Offscreen(width, height, kI420);
    std::vector<uint8_t> picture = QuadrantPicture(kI420, width, height, kQuadrants);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(DDSURFACEDESC2);
    EXPECT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(locked.ddpfPixelFormat.dwFourCC, kI420);
    auto *bits = static_cast<uint8_t *>(locked.lpSurface);
    // QuadrantPicture packs I420 tightly: Y takes w*h bytes, U starts at w*h and V at w*h*5/4,
    // each with rows w/2 wide. In the locked surface, Y rows step by pitch and chroma rows by
    // pitch/2, with U at pitch*h and V at pitch*h*5/4. Rows are therefore copied one at a time.
    // For example, at 176x144 with pitch 176, U starts at 25344 and V at 31680. Width and height
    // must be even for the half-size planes to cover the picture.
    const size_t w = width, h = height, pitch = size_t(locked.lPitch);
    for (size_t y = 0; y < h; ++y) std::memcpy(bits + y * pitch, &picture[y * w], w);
    for (size_t y = 0; y < h / 2; ++y) {
      std::memcpy(bits + pitch * h + y * (pitch / 2), &picture[w * h + y * (w / 2)], w / 2);
      std::memcpy(bits + pitch * h * 5 / 4 + y * (pitch / 2), &picture[w * h * 5 / 4 + y * (w / 2)], w / 2);
    }
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    return surface;
  }
  // The primary surface with a clipper bound to the window.
  IDirectDrawSurface7 *PrimaryFor(HWND window) {
    DDSURFACEDESC2 desc = Desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    IDirectDrawSurface7 *primary = nullptr;
    EXPECT_EQ(ddraw_->CreateSurface(&desc, &primary, nullptr), DD_OK);
    IDirectDrawClipper *clipper = nullptr;
    // A clipper bound to a window is what lets the primary accept blits; a primary without one
    // refuses them with DDERR_NOCLIPLIST.
    EXPECT_EQ(ddraw_->CreateClipper(0, &clipper, nullptr), DD_OK);
    EXPECT_EQ(primary->SetClipper(clipper), DD_OK);
    EXPECT_EQ(clipper->SetHWnd(0, window), DD_OK);
    clipper->Release();  // the primary holds it
    return primary;
  }

  HMODULE module_ = nullptr;
  PFN_DIRECTDRAW_ENUMERATE_EXA enumerate_ = nullptr;
  PFN_DIRECTDRAW_CREATE_EX create_ = nullptr;
  IDirectDraw7 *ddraw_ = nullptr;
};

TEST_F(PlatformDdraw, DriversAreTheDisplayDriverAndOnePerMonitor) {
  std::vector<Driver> drivers;
  // With no flags, only the display driver is reported, and it has no GUID and no monitor.
  ASSERT_EQ(enumerate_(Collect, &drivers, 0), DD_OK);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_FALSE(drivers[0].hasGuid);
  EXPECT_EQ(drivers[0].monitor, nullptr);

  drivers.clear();
  // With DDENUM_ATTACHEDSECONDARYDEVICES, the display driver comes first, followed by at least one
  // entry carrying a GUID and a monitor. Each of those GUIDs must be accepted by
  // DirectDrawCreateEx.
  ASSERT_EQ(enumerate_(Collect, &drivers, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  ASSERT_GE(drivers.size(), 2u);
  for (size_t i = 1; i < drivers.size(); ++i) {
    EXPECT_TRUE(drivers[i].hasGuid);
    EXPECT_NE(drivers[i].monitor, nullptr);
    IDirectDraw7 *object = nullptr;
    EXPECT_EQ(create_(&drivers[i].guid, reinterpret_cast<void **>(&object), IID_IDirectDraw7, nullptr), DD_OK);
    if (object) object->Release();
  }
  // A GUID that enumeration never reported is refused. Asking for IUnknown fails with
  // E_NOINTERFACE, and neither failure writes to the out pointer.
  GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  void *object = nullptr;
  EXPECT_EQ(create_(&unknown, &object, IID_IDirectDraw7, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(create_(nullptr, &object, IID_IUnknown, nullptr), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // SetProcMissing hides the export even from a module that is already loaded. ClearMissing undoes
  // this so that later tests can find the export again.
  platform::SetProcMissing(u"ddraw.dll", "DirectDrawCreateEx", true);
  EXPECT_EQ(GetProcAddress(module_, "DirectDrawCreateEx"), nullptr);
  platform::ClearMissing();
}

TEST_F(PlatformDdraw, FourCCListIsConfigurableAndGuardsSurfaceCreation) {
  ASSERT_NE(Make(), nullptr);
  DWORD count = 0;
  // This is the two-call pattern: first the count with a null array, then the codes. The default
  // list holds eight codes, with I420 first.
  ASSERT_EQ(ddraw_->GetFourCCCodes(&count, nullptr), DD_OK);
  EXPECT_EQ(count, 8u);
  std::vector<DWORD> codes(count);
  ASSERT_EQ(ddraw_->GetFourCCCodes(&count, codes.data()), DD_OK);
  EXPECT_EQ(codes[0], kI420);

  const DWORD onlyI420[] = {kI420};
  // The list is changed before a new object is made, and TearDown restores it. With only I420
  // listed, a YV12 surface is refused as an invalid pixel format.
  platform::SetDirectDrawFourCCs(onlyI420);
  ddraw_->Release();
  ddraw_ = nullptr;
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(ddraw_->GetFourCCCodes(&count, nullptr), DD_OK);
  EXPECT_EQ(count, 1u);
  IDirectDrawSurface7 *surface = nullptr;
  DDSURFACEDESC2 yv12 = Desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                             DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 48, kYV12);
  EXPECT_EQ(ddraw_->CreateSurface(&yv12, &surface, nullptr), DDERR_INVALIDPIXELFORMAT);

  // Bad descriptions.
  DDSURFACEDESC2 noSize = Desc(DDSD_CAPS | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN, 64, 48);
  // DDSD_WIDTH without DDSD_HEIGHT is refused. So are a dwSize other than sizeof(DDSURFACEDESC2)
  // and a width of 20000.
  EXPECT_EQ(ddraw_->CreateSurface(&noSize, &surface, nullptr), DDERR_INVALIDPARAMS);
  DDSURFACEDESC2 wrongSize = Desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 64, 48);
  wrongSize.dwSize = 100;
  EXPECT_EQ(ddraw_->CreateSurface(&wrongSize, &surface, nullptr), DDERR_INVALIDPARAMS);
  DDSURFACEDESC2 huge = Desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 20000, 48);
  EXPECT_EQ(ddraw_->CreateSurface(&huge, &surface, nullptr), DDERR_INVALIDPARAMS);

  // Nothing before the cooperative level is set.
  IDirectDraw7 *fresh = nullptr;
  // This object never had SetCooperativeLevel called, so even a primary surface is refused.
  ASSERT_EQ(create_(nullptr, reinterpret_cast<void **>(&fresh), IID_IDirectDraw7, nullptr), DD_OK);
  DDSURFACEDESC2 primary = Desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  EXPECT_EQ(fresh->CreateSurface(&primary, &surface, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  fresh->Release();
}

TEST_F(PlatformDdraw, BltConvertsScalesAndDrawsIntoTheClippersWindowAtItsPlace) {
  // A window away from the screen's corner: the primary's coordinates are
  // the monitor's, not the window's.
  TestWindow window(320, 240, 40, 30);
  ASSERT_NE(Make(), nullptr);
  IDirectDrawSurface7 *picture = QuadrantSurface(176, 144);
  IDirectDrawSurface7 *rgb = Offscreen(160, 120);
  DDBLTFX fx{};
  fx.dwSize = sizeof(DDBLTFX);
  // Null rectangles mean whole surfaces, so the 176x144 I420 picture is converted and scaled down
  // into the 160x120 XRGB surface.
  ASSERT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT | DDBLT_ASYNC, &fx), DD_OK);

  IDirectDrawSurface7 *primary = PrimaryFor(window.Handle());
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window.Handle(), &origin));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(MONITORINFO);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor));
  // Primary coordinates count from the monitor's top-left corner, so the client origin is moved
  // from screen space into monitor space. For example, with the monitor at screen x 0 and the
  // client origin at x 45, left is 45 and client x 20 becomes primary x 65.
  const LONG left = origin.x - monitor.rcMonitor.left, top = origin.y - monitor.rcMonitor.top;

  // 1:1 at client (20, 10).
  RECT at{left + 20, top + 10, left + 180, top + 130};
  ASSERT_EQ(primary->Blt(&at, rgb, nullptr, DDBLT_WAIT | DDBLT_ASYNC, &fx), DD_OK);
  // The 160x120 copy lands at client (20, 10), so each quadrant is 80x60. Quadrant 0 covers client
  // x 20..100 and y 10..70, centred at (60, 40), and the others are centred at (140, 40), (60,
  // 100) and (140, 100). The point (10, 5) lies outside the copy and must stay black.
  EXPECT_TRUE(ShowsNear(window, 60, 40, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 140, 40, Bt601(kQuadrants[1]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 60, 100, Bt601(kQuadrants[2]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 140, 100, Bt601(kQuadrants[3]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 10, 5, (Rgb{0, 0, 0}), 0));

  // Part of the RGB surface stretched, straight from the YUV surface too.
  RECT rightHalf{80, 0, 160, 120};
  // The right half, 80x120, is stretched into client x 200..320 and y 0..240. Its top half shows
  // quadrant 1 and its bottom half quadrant 3, sampled at (260, 60) and (260, 180).
  RECT stretched{left + 200, top + 0, left + 320, top + 240};
  ASSERT_EQ(primary->Blt(&stretched, rgb, &rightHalf, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_TRUE(ShowsNear(window, 260, 60, Bt601(kQuadrants[1]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 260, 180, Bt601(kQuadrants[3]), kTolerance));
  RECT band{left + 0, top + 200, left + 100, top + 240};
  // The whole YUV picture is squeezed into client x 0..100 and y 200..240 without going through
  // the RGB surface. Its bottom-right quarter covers x 50..100 and y 220..240, which holds (75,
  // 230).
  ASSERT_EQ(primary->Blt(&band, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_TRUE(ShowsNear(window, 75, 230, Bt601(kQuadrants[3]), kTolerance));

  // Rectangles outside their surfaces and blits without a window are refused.
  RECT outside{0, 0, 200, 200};
  // A 200x200 rectangle exceeds both the 160x120 target and the 176x144 source, so it is refused
  // on either side of the blit.
  EXPECT_EQ(rgb->Blt(&outside, picture, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  EXPECT_EQ(rgb->Blt(nullptr, picture, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  EXPECT_EQ(picture->Blt(nullptr, rgb, nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);  // not into YUV
  DDSURFACEDESC2 desc = Desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7 *unclipped = nullptr;
  ASSERT_EQ(ddraw_->CreateSurface(&desc, &unclipped, nullptr), DD_OK);
  // This second primary has no clipper, so it has no window to draw into.
  EXPECT_EQ(unclipped->Blt(&at, rgb, nullptr, DDBLT_WAIT, nullptr), DDERR_NOCLIPLIST);
  unclipped->Release();
  primary->Release();
  rgb->Release();
  picture->Release();
}

// Surfaces whose rows libswscale converts in whole steps and not, of odd
// sizes, up to the largest pictures: YUV into XRGB, whole and into a part,
// and XRGB into XRGB scaled and 1:1 between surfaces of one pitch.
TEST_F(PlatformDdraw, BltFillsSurfacesOfAnySizeUpToTheirEdgesOnly) {
  ASSERT_NE(Make(), nullptr);
  const Rgb kUntouched{255, 0, 255};
  for (const auto &[width, height] : {std::pair{100, 80}, std::pair{97, 61}, std::pair{352, 288},
                                      std::pair{704, 576}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // I420 needs even sizes, so the picture drops any odd pixel; for example, 97x61 gives a 96x60
    // picture.
    IDirectDrawSurface7 *picture = QuadrantSurface(width & ~1, height & ~1);
    IDirectDrawSurface7 *rgb = Offscreen(width, height), *framed = Offscreen(width, height);
    // smaller is half size plus one, for example 49x31 for 97x61, so that case scales down into an
    // odd size.
    IDirectDrawSurface7 *copy = Offscreen(width, height), *smaller = Offscreen(width / 2 + 1, height / 2 + 1);
    struct Case {
      IDirectDrawSurface7 *source, *target;
      RECT from, to;
      bool wholePicture;  // the quadrants meet in the middle of `to`, not of the target
    };
    // part is an odd-sized rectangle inside the target; at 100x80 it is {25, 20, 76, 41}. inner
    // leaves a one-pixel frame that the copy must not touch.
    const RECT whole{0, 0, width, height}, part{width / 4, height / 4, width * 3 / 4 + 1, height / 2 + 1};
    const RECT inner{1, 1, width - 1, height - 1};
    const Case cases[] = {
        {picture, rgb, {0, 0, width & ~1, height & ~1}, whole, true},
        {picture, framed, {0, 0, width & ~1, height & ~1}, part, true},
        {rgb, smaller, whole, {0, 0, width / 2 + 1, height / 2 + 1}, true},
        {rgb, copy, inner, inner, false},
    };
    for (const Case &c : cases) {
      DDSURFACEDESC2 locked{};
      locked.dwSize = sizeof(DDSURFACEDESC2);
      ASSERT_EQ(c.target->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
      const XrgbRows rows{static_cast<const uint8_t *>(locked.lpSurface), int(locked.lPitch), int(locked.dwWidth),
                          int(locked.dwHeight)};
      // The target is filled with magenta before each blit, so QuadrantsOnlyIn can tell written
      // pixels from untouched ones outside `to`. An empty string from it means the check passed.
      rows.Fill(kUntouched);
      ASSERT_EQ(c.target->Unlock(nullptr), DD_OK);
      RECT from = c.from, to = c.to;
      ASSERT_EQ(c.target->Blt(&to, c.source, &from, DDBLT_WAIT, nullptr), DD_OK) << size;
      ASSERT_EQ(c.target->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
      // For the scaled cases, the quadrants meet at the centre of `to`; at 100x80, part gives (50,
      // 30). The 1:1 copy keeps pixel positions, so its quadrants meet at the middle of the whole
      // surface, (50, 40).
      const POINT middle = c.wholePicture ? POINT{(to.left + to.right) / 2, (to.top + to.bottom) / 2}
                                          : POINT{width / 2, height / 2};
      EXPECT_EQ(QuadrantsOnlyIn(rows, to, middle, kUntouched, 12), "")
          << size << " into " << to.left << "," << to.top << "," << to.right << "," << to.bottom;
      ASSERT_EQ(c.target->Unlock(nullptr), DD_OK);
    }
    for (IDirectDrawSurface7 *surface : {smaller, copy, framed, rgb, picture}) surface->Release();
  }
}

// A system-memory surface over a caller's picture is that memory, nothing
// copied: it is converted and scaled from where it lies into surfaces of cell
// sizes, read no further than the picture (which ends at a page the process
// may not touch), and never lost.
TEST_F(PlatformDdraw, ACallersPictureIsBlittedFromWhereItLies) {
  ASSERT_NE(Make(), nullptr);
  const Rgb kUntouched{255, 0, 255};
  // Describes a system-memory surface over the caller's memory. DDSD_LPSURFACE and DDSD_PITCH both
  // have to be set for it.
  auto over = [](void *memory, DWORD width, DWORD height, DWORD fourcc, LONG pitch) {
    DDSURFACEDESC2 desc = Desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH | DDSD_LPSURFACE,
                               DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, width, height, fourcc);
    desc.lPitch = pitch;
    desc.lpSurface = memory;
    return desc;
  };
  // The second value is bytes per pixel in the first plane's rows: 1 for the three planar formats
  // and 2 for packed YUY2. The pitch is then width times that value.
  const std::pair<DWORD, LONG> formats[] = {{kI420, 1}, {kYV12, 1}, {FourCC('N', 'V', '1', '2'), 1},
                                            {FourCC('Y', 'U', 'Y', '2'), 2}};
  for (const auto &[format, pixelBytes] : formats) {
    for (const auto &[width, height] : {std::pair{704, 576}, std::pair{176, 144}, std::pair{1920, 1080}}) {
      const std::vector<uint8_t> quadrants = QuadrantPicture(format, width, height, kQuadrants);
      const testing_support::GuardedBytes bytes(quadrants.data(), quadrants.size());
      DDSURFACEDESC2 desc = over(bytes.data(), width, height, format, width * pixelBytes);
      IDirectDrawSurface7 *picture = nullptr;
      ASSERT_EQ(ddraw_->CreateSurface(&desc, &picture, nullptr), DD_OK);
      DDSURFACEDESC2 locked{};
      locked.dwSize = sizeof(DDSURFACEDESC2);
      ASSERT_EQ(picture->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
      // The lock hands back the caller's own pointer and reports system memory.
      EXPECT_EQ(locked.lpSurface, bytes.data());
      EXPECT_EQ(locked.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY, DWORD(DDSCAPS_SYSTEMMEMORY));
      ASSERT_EQ(picture->Unlock(nullptr), DD_OK);
      // One cell size is odd (479x269) and one matches the picture, so each format is both scaled
      // and copied 1:1.
      for (const auto &[cellWidth, cellHeight] : {std::pair{479, 269}, std::pair{width, height}}) {
        const std::string what = std::to_string(format) + " " + std::to_string(width) + "x" + std::to_string(height) +
                                 " into " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight);
        IDirectDrawSurface7 *rgb = Offscreen(cellWidth, cellHeight);
        ASSERT_EQ(rgb->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        const XrgbRows rows{static_cast<const uint8_t *>(locked.lpSurface), int(locked.lPitch), cellWidth, cellHeight};
        rows.Fill(kUntouched);
        ASSERT_EQ(rgb->Unlock(nullptr), DD_OK);
        ASSERT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK) << what;
        ASSERT_EQ(rgb->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        const RECT whole{0, 0, cellWidth, cellHeight};
        EXPECT_EQ(QuadrantsOnlyIn(rows, whole, POINT{cellWidth / 2, cellHeight / 2}, kUntouched, 12), "") << what;
        ASSERT_EQ(rgb->Unlock(nullptr), DD_OK);
        rgb->Release();
      }
      platform::LoseDirectDrawSurfaces();
      // A surface over caller memory stays usable after LoseDirectDrawSurfaces, unlike the
      // video-memory surfaces in the lost-surface test.
      EXPECT_EQ(picture->IsLost(), DD_OK);
      picture->Release();
    }
  }
  // Only YUV in system memory, over memory, with the packed pitch, of even sizes.
  std::vector<uint8_t> some(64 * 64 * 4);
  struct Refused {
    DDSURFACEDESC2 desc;
    HRESULT answer;
  };
  // The refused descriptions are: video memory over caller memory, null memory, pitch 128 instead
  // of the packed 64, no DDSD_PITCH, no pixel format, odd width, and odd height. The odd sizes
  // give DDERR_UNSUPPORTED and the others DDERR_INVALIDPARAMS.
  Refused refused[] = {
      {over(some.data(), 64, 64, kI420, 64), DDERR_INVALIDPARAMS},
      {over(nullptr, 64, 64, kI420, 64), DDERR_INVALIDPARAMS},
      {over(some.data(), 64, 64, kI420, 128), DDERR_INVALIDPARAMS},
      {over(some.data(), 64, 64, kI420, 64), DDERR_INVALIDPARAMS},
      {over(some.data(), 64, 64, 0, 256), DDERR_INVALIDPARAMS},
      {over(some.data(), 63, 64, kI420, 63), DDERR_UNSUPPORTED},
      {over(some.data(), 64, 63, kI420, 64), DDERR_UNSUPPORTED},
  };
  // Entries 0, 3 and 4 begin identical to valid I420 or XRGB descriptions and are altered here;
  // each must fail and leave the out pointer null.
  refused[0].desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  refused[3].desc.dwFlags &= ~DDSD_PITCH;
  refused[4].desc.dwFlags &= ~DDSD_PIXELFORMAT;  // the display's own XRGB
  for (Refused &c : refused) {
    IDirectDrawSurface7 *surface = nullptr;
    // The entry's index is streamed so that a failure names which description was accepted.
    EXPECT_EQ(ddraw_->CreateSurface(&c.desc, &surface, nullptr), c.answer) << &c - refused;
    EXPECT_EQ(surface, nullptr);
  }
}

TEST_F(PlatformDdraw, DeviceContextsAndLocksKeepTheSurfaceBusy) {
  TestWindow window(100, 80);
  ASSERT_NE(Make(), nullptr);
  IDirectDrawSurface7 *rgb = Offscreen(100, 80);
  IDirectDrawSurface7 *picture = QuadrantSurface(100, 80);
  ASSERT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  HDC dc = nullptr;
  ASSERT_EQ(rgb->GetDC(&dc), DD_OK);
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(DDSURFACEDESC2);
  // While the DC is held, both Lock and Blt into the surface report it as busy. ReleaseDC ends
  // that, and a second ReleaseDC of the same DC is refused.
  EXPECT_EQ(rgb->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT box{10, 10, 30, 30};
  FillRect(dc, &box, white);
  DeleteObject(white);
  EXPECT_EQ(rgb->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(rgb->ReleaseDC(dc), DDERR_INVALIDPARAMS);
  HDC yuvDc = nullptr;
  // A YUV surface offers no device context.
  EXPECT_EQ(picture->GetDC(&yuvDc), DDERR_UNSUPPORTED);

  IDirectDrawSurface7 *primary = PrimaryFor(window.Handle());
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window.Handle(), &origin));
  RECT whole{origin.x, origin.y, origin.x + 100, origin.y + 80};
  ASSERT_EQ(primary->Blt(&whole, rgb, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The white box drawn through GDI survives into the primary blit. The quadrants are 50x40 here,
  // so (75, 60) lies in quadrant 3.
  EXPECT_TRUE(ShowsNear(window, 20, 20, (Rgb{255, 255, 255}), 0));
  EXPECT_TRUE(ShowsNear(window, 75, 60, Bt601(kQuadrants[3]), kTolerance));

  ASSERT_EQ(rgb->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(locked.ddpfPixelFormat.dwRGBBitCount, 32u);
  // The XRGB surface is 32 bits per pixel, so a 100-pixel row needs at least 400 bytes of pitch.
  EXPECT_GE(locked.lPitch, 400);
  EXPECT_EQ(rgb->Unlock(nullptr), DD_OK);
  EXPECT_EQ(rgb->Unlock(nullptr), DDERR_NOTLOCKED);
  // The primary surface cannot be locked.
  EXPECT_EQ(primary->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DDERR_UNSUPPORTED);
  primary->Release();
  picture->Release();
  rgb->Release();
}

TEST_F(PlatformDdraw, LostSurfacesRefuseWorkUntilRestoredEmpty) {
  ASSERT_NE(Make(), nullptr);
  IDirectDrawSurface7 *picture = QuadrantSurface(64, 48);
  IDirectDrawSurface7 *rgb = Offscreen(64, 48);
  EXPECT_EQ(picture->IsLost(), DD_OK);
  // Every surface that exists at this point becomes lost. A lost surface refuses IsLost, Lock and
  // use as a blit source.
  platform::LoseDirectDrawSurfaces();
  EXPECT_EQ(picture->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(DDSURFACEDESC2);
  EXPECT_EQ(picture->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  IDirectDrawSurface7 *made = Offscreen(8, 8);  // made after the loss: not lost
  EXPECT_EQ(made->IsLost(), DD_OK);
  made->Release();

  // While the switch is set, Restore fails with DDERR_WRONGMODE and the surface stays lost.
  platform::SetDirectDrawRestoreFails(true);
  EXPECT_EQ(picture->Restore(), DDERR_WRONGMODE);
  EXPECT_EQ(picture->IsLost(), DDERR_SURFACELOST);
  platform::SetDirectDrawRestoreFails(false);
  EXPECT_EQ(picture->Restore(), DD_OK);
  // rgb was lost too, so it also has to be restored before the final blit can succeed.
  EXPECT_EQ(rgb->Restore(), DD_OK);
  EXPECT_EQ(picture->IsLost(), DD_OK);
  // What the surface held is gone.
  ASSERT_EQ(picture->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
  // Only the first byte is checked after the restore.
  EXPECT_EQ(static_cast<uint8_t *>(locked.lpSurface)[0], 0);
  EXPECT_EQ(picture->Unlock(nullptr), DD_OK);
  EXPECT_EQ(rgb->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  rgb->Release();
  picture->Release();
}

}  // namespace
