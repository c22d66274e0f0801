/*
 * Tests the d3d9 layer, which the suite skips without an X display: loading and creation, which
 * surface formats it takes, StretchRect converting and scaling YUV offscreen surfaces into
 * swap-chain back buffers, surfaces laid over a caller's memory, how closely a shrunk picture
 * matches an area average, GDI drawing on a back buffer, repainting after exposure, and resetting
 * a lost device. The fixture loads the module and creates an IDirect3D9 for each test. MakeDevice
 * makes the device and keeps its present parameters for Reset. Chain adds the swap chains whose
 * back buffers StretchRect fills; a test reads them back by LockRect, or from the window after
 * Present. The platform switches are global, so each test turns off what it turned on, and
 * TearDown returns the device state to D3D_OK.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/modules.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/test_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_checks.h"
#include "tests/support/yuv_picture.h"

namespace {

using testing_support::Bt601;
using testing_support::kQuadrants;
using testing_support::Near;
using testing_support::QuadrantPicture;
using testing_support::QuadrantsOnlyIn;
using testing_support::Rgb;
using testing_support::ShowsNear;
using testing_support::TestWindow;
using testing_support::XrgbRows;
using testing_support::Yuv;

// QuadrantSurface fills this format, and it is the one the refusal, reset and caller-memory checks
// use.
constexpr D3DFORMAT kI420 = MAKEFOURCC('I', '4', '2', '0');
// Largest per-channel difference that ShowsNear and Near may allow between a shown pixel and a
// quadrant colour converted with Bt601.
constexpr int kTolerance = 6;

// A swap chain for a window with its back buffer; a zero size takes the
// window's client size.
struct Chain {
  // An explicit size selects D3DSWAPEFFECT_COPY, because D3D9 accepts a destination rectangle in
  // Present only with that swap effect, as the 88x144 chain does. The lockable flag lets tests
  // LockRect the back buffer. If chain creation fails, back stays null and the destructor releases
  // only what was obtained.
  Chain(IDirect3DDevice9 *device, HWND window, UINT width = 0, UINT height = 0) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = width ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    result = device->CreateAdditionalSwapChain(&parameters, &chain);
    if (SUCCEEDED(result)) result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  }
  ~Chain() {
    if (back) back->Release();
    if (chain) chain->Release();
  }
  // Holds CreateAdditionalSwapChain's result, or GetBackBuffer's when that also ran; tests check
  // it before touching back.
  HRESULT result;
  IDirect3DSwapChain9 *chain = nullptr;
  IDirect3DSurface9 *back = nullptr;
};

class PlatformD3d9 : public ::testing::Test {
 protected:
  // Direct3DCreate9 is fetched with GetProcAddress from the module loaded by name, cast first to a
  // plain function pointer type and then to its own. At least one adapter is required because
  // every call below uses adapter 0.
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    module_ = LoadLibraryW(u"d3d9.dll");
    ASSERT_NE(module_, nullptr);
    auto create = reinterpret_cast<PFN_DIRECT3D_CREATE9>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "Direct3DCreate9")));
    ASSERT_NE(create, nullptr);
    d3d_ = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    ASSERT_GE(d3d_->GetAdapterCount(), 1u);
  }
  // Reset the device state first, so a lost state that a test set cannot reach the next test.
  // Release d3d_ before freeing the module it came from.
  void TearDown() override {
    platform::SetDeviceState(D3D_OK);
    if (d3d_) d3d_->Release();
    if (module_) FreeLibrary(module_);
  }

  // Its own back buffer is only 8x8; pictures reach the window through Chain's swap chains. EXPECT
  // is used because ASSERT cannot return a value, so callers check the result for null.
  // parameters_ keeps a copy for the Reset calls in the lost-device test.
  IDirect3DDevice9 *MakeDevice(HWND window) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = parameters.BackBufferHeight = 8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.Flags = D3DPRESENTFLAG_VIDEO;
    IDirect3DDevice9 *device = nullptr;
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                 &device),
              D3D_OK);
    parameters_ = parameters;
    return device;
  }

  // An I420 offscreen surface holding the quadrant picture.
  static IDirect3DSurface9 *QuadrantSurface(IDirect3DDevice9 *device, int width, int height) {
    IDirect3DSurface9 *surface = nullptr;
    // The surface uses D3DPOOL_DEFAULT, so while it lives it blocks Reset, as the lost-device test
    // shows.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, kI420, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
    std::vector<uint8_t> picture = QuadrantPicture(kI420, width, height, kQuadrants);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    auto *bits = static_cast<uint8_t *>(locked.pBits);
    const size_t w = width, h = height, pitch = locked.Pitch;
    // The source picture is packed: Y rows of w bytes, then U at w*h and V at w*h*5/4, each with
    // rows of w/2. The surface instead follows the locked pitch: U starts at pitch*h, V at
    // pitch*h*5/4, and each chroma row is pitch/2. With 176x144 and a pitch of 176, U starts at
    // 25344 and V at 31680.
    for (size_t y = 0; y < h; ++y) std::memcpy(bits + y * pitch, &picture[y * w], w);
    for (size_t y = 0; y < h / 2; ++y) {
      std::memcpy(bits + pitch * h + y * (pitch / 2), &picture[w * h + y * (w / 2)], w / 2);
      std::memcpy(bits + pitch * h * 5 / 4 + y * (pitch / 2), &picture[w * h * 5 / 4 + y * (w / 2)], w / 2);
    }
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    return surface;
  }

  HMODULE module_ = nullptr;
  IDirect3D9 *d3d_ = nullptr;
  D3DPRESENT_PARAMETERS parameters_{};
};

TEST_F(PlatformD3d9, TheModuleCanBeMadeMissing) {
  // Only while the switch is on does loading by name fail; it is turned off again before the test
  // ends.
  platform::SetModuleMissing(u"d3d9.dll", true);
  EXPECT_EQ(LoadLibraryW(u"d3d9.dll"), nullptr);
  platform::SetModuleMissing(u"d3d9.dll", false);
  // A mismatched SDK version makes creation return null.
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION - 1), nullptr);
}

TEST_F(PlatformD3d9, FormatsAreThoseTheLayerConverts) {
  // Eight packed and planar YUV formats are both offered as surfaces and converted to the display
  // format; YVU9 and RGBP are refused by both queries.
  struct Case {
    D3DFORMAT format;
    HRESULT expected;
  } cases[] = {
      {MAKEFOURCC('I', '4', '2', '0'), D3D_OK}, {MAKEFOURCC('Y', 'V', '1', '2'), D3D_OK},
      {MAKEFOURCC('N', 'V', '1', '2'), D3D_OK}, {MAKEFOURCC('N', 'V', '2', '1'), D3D_OK},
      {MAKEFOURCC('Y', 'U', 'Y', '2'), D3D_OK}, {MAKEFOURCC('Y', 'V', 'Y', 'U'), D3D_OK},
      {MAKEFOURCC('U', 'Y', 'V', 'Y'), D3D_OK}, {MAKEFOURCC('I', 'Y', 'U', '2'), D3D_OK},
      {MAKEFOURCC('Y', 'V', 'U', '9'), D3DERR_NOTAVAILABLE}, {MAKEFOURCC('R', 'G', 'B', 'P'), D3DERR_NOTAVAILABLE},
  };
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_GT(mode.Width, 0u);
  for (const Case &c : cases) {
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_SURFACE, c.format), c.expected);
    EXPECT_EQ(d3d_->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, c.format, mode.Format), c.expected);
  }
  // The switch makes CheckDeviceFormat refuse I420. After it is turned off, the conversion query
  // succeeds again.
  platform::SetFormatRefused(kI420, true);
  EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_SURFACE, kI420),
            D3DERR_NOTAVAILABLE);
  platform::SetFormatRefused(kI420, false);
  EXPECT_EQ(d3d_->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, kI420, mode.Format), D3D_OK);
}

TEST_F(PlatformD3d9, StretchRectConvertsScalesAndPresentsIntoTheWindow) {
  TestWindow window(400, 300);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  ASSERT_NE(device, nullptr);
  IDirect3DSurface9 *picture = QuadrantSurface(device, 176, 144);

  {
    // The whole client area: a back buffer of the window's size, the picture scaled up.
    Chain whole(device, window.Handle());
    ASSERT_EQ(whole.result, D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->StretchRect(picture, nullptr, whole.back, nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(whole.chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  }
  // The points are the centres of the 400x300 client's quadrants. The 176x144 picture fills the
  // client, so each point shows its own quadrant: top-left, top-right, bottom-left, bottom-right
  // in kQuadrants order.
  EXPECT_TRUE(ShowsNear(window, 100, 75, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 300, 75, Bt601(kQuadrants[1]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 100, 225, Bt601(kQuadrants[2]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 300, 225, Bt601(kQuadrants[3]), kTolerance));

  // A part of the picture (its right half) 1:1 into a rectangle of the window.
  Chain part(device, window.Handle(), 88, 144);
  ASSERT_EQ(part.result, D3D_OK);
  RECT rightHalf{88, 0, 176, 144};
  ASSERT_EQ(device->StretchRect(picture, &rightHalf, part.back, nullptr, D3DTEXF_NONE), D3D_OK);
  RECT dest{10, 20, 98, 164};
  ASSERT_EQ(part.chain->Present(nullptr, &dest, nullptr, nullptr, 0), D3D_OK);
  EXPECT_TRUE(ShowsNear(window, 50, 50, Bt601(kQuadrants[1]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 50, 140, Bt601(kQuadrants[3]), kTolerance));
  // A source rectangle reaching past the 176x144 picture is rejected.
  RECT outside{0, 0, 200, 200};
  EXPECT_EQ(device->StretchRect(picture, &outside, part.back, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  picture->Release();
  device->Release();
}

// Back buffers whose rows libswscale converts in whole steps and not, of
// odd sizes, up to the largest pictures.
TEST_F(PlatformD3d9, StretchRectFillsBackBuffersOfAnySizeUpToTheirEdgesOnly) {
  // The back buffers are far larger than the 64x64 window, so results are read back through
  // LockRect rather than from the window.
  TestWindow window(64, 64);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  ASSERT_NE(device, nullptr);
  // Magenta fill laid down before each stretch, so any pixel StretchRect did not write still shows
  // it.
  const Rgb kUntouched{255, 0, 255};
  for (const auto &[width, height] : {std::pair{100, 80}, std::pair{97, 61}, std::pair{352, 288},
                                      std::pair{704, 576}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Chain chain(device, window.Handle(), width, height);
    ASSERT_EQ(chain.result, D3D_OK) << size;
    // I420 needs even sizes, so 97x61 takes a 96x60 picture, which is then stretched onto the
    // odd-sized buffer.
    IDirect3DSurface9 *picture = QuadrantSurface(device, width & ~1, height & ~1);
    D3DLOCKED_RECT locked{};
    // For 100x80, part is {25,20,76,41}: 51x21, odd in both directions, inside the buffer.
    const RECT whole{0, 0, width, height}, part{width / 4, height / 4, width * 3 / 4 + 1, height / 2 + 1};
    for (const RECT &area : {whole, part}) {
      ASSERT_EQ(chain.back->LockRect(&locked, nullptr, 0), D3D_OK);
      const XrgbRows rows{static_cast<const uint8_t *>(locked.pBits), int(locked.Pitch), width, height};
      rows.Fill(kUntouched);
      ASSERT_EQ(chain.back->UnlockRect(), D3D_OK);
      ASSERT_EQ(device->StretchRect(picture, nullptr, chain.back, &area, D3DTEXF_NONE), D3D_OK) << size;
      ASSERT_EQ(chain.back->LockRect(&locked, nullptr, 0), D3D_OK);
      const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
      // QuadrantsOnlyIn is expected to return an empty string, with tolerance 12 around the area's
      // middle point.
      EXPECT_EQ(QuadrantsOnlyIn(rows, area, middle, kUntouched, 12), "")
          << size << " into " << area.left << "," << area.top << "," << area.right << "," << area.bottom;
      ASSERT_EQ(chain.back->UnlockRect(), D3D_OK);
    }
    picture->Release();
  }
  device->Release();
}

// A surface over a caller's picture is that memory, nothing copied: it is
// converted and scaled from where it lies into back buffers of cell sizes,
// and read no further than the picture, which ends at a page the process may
// not touch.
TEST_F(PlatformD3d9, ACallersPictureIsStretchedFromWhereItLies) {
  TestWindow window(64, 64);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  ASSERT_NE(device, nullptr);
  const Rgb kUntouched{255, 0, 255};
  for (const D3DFORMAT format : {kI420, MAKEFOURCC('Y', 'V', '1', '2'), MAKEFOURCC('N', 'V', '1', '2'),
                                 MAKEFOURCC('Y', 'U', 'Y', '2')}) {
    for (const auto &[width, height] : {std::pair{704, 576}, std::pair{720, 576}, std::pair{176, 144},
                                        std::pair{1920, 1080}, std::pair{16, 16}}) {
      const std::vector<uint8_t> quadrants = QuadrantPicture(format, width, height, kQuadrants);
      // Per the test's comment, a copy of the picture that ends where memory the process may not
      // touch begins, so any read past the picture's last byte faults.
      const testing_support::GuardedBytes bytes(quadrants.data(), quadrants.size());
      // The picture's address travels through the shared-handle argument, which is how the layer
      // learns of the caller's memory.
      HANDLE memory = bytes.data();
      IDirect3DSurface9 *picture = nullptr;
      ASSERT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &picture, &memory),
                D3D_OK);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(picture->LockRect(&locked, nullptr, 0), D3D_OK);
      // LockRect gives back the caller's own address, so the surface is that memory and not a
      // copy.
      EXPECT_EQ(locked.pBits, bytes.data());
      ASSERT_EQ(picture->UnlockRect(), D3D_OK);
      // Cell sizes cover odd ones (479x269), the picture's own size (1:1) and an enlargement
      // (1280x720).
      for (const auto &[cellWidth, cellHeight] : {std::pair{479, 269}, std::pair{480, 270}, std::pair{width, height},
                                                  std::pair{1280, 720}}) {
        const std::string what = std::to_string(format) + " " + std::to_string(width) + "x" + std::to_string(height) +
                                 " into " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight);
        Chain chain(device, window.Handle(), cellWidth, cellHeight);
        ASSERT_EQ(chain.result, D3D_OK) << what;
        ASSERT_EQ(chain.back->LockRect(&locked, nullptr, 0), D3D_OK);
        const XrgbRows rows{static_cast<const uint8_t *>(locked.pBits), int(locked.Pitch), cellWidth, cellHeight};
        rows.Fill(kUntouched);
        ASSERT_EQ(chain.back->UnlockRect(), D3D_OK);
        ASSERT_EQ(device->StretchRect(picture, nullptr, chain.back, nullptr, D3DTEXF_NONE), D3D_OK) << what;
        ASSERT_EQ(chain.back->LockRect(&locked, nullptr, 0), D3D_OK);
        const RECT whole{0, 0, cellWidth, cellHeight};
        EXPECT_EQ(QuadrantsOnlyIn(rows, whole, POINT{cellWidth / 2, cellHeight / 2}, kUntouched, 12), "") << what;
        ASSERT_EQ(chain.back->UnlockRect(), D3D_OK);
      }
      picture->Release();
    }
  }
  // Only in system memory, only over memory, only of even sizes.
  std::vector<uint8_t> some(64 * 64 * 2);
  HANDLE memory = some.data();
  IDirect3DSurface9 *surface = nullptr;
  // Caller memory is rejected outside the system-memory pool, and a null handle is rejected too.
  // Odd width or height is refused as not available; no surface is produced in any of these cases.
  EXPECT_EQ(device->CreateOffscreenPlainSurface(64, 64, kI420, D3DPOOL_DEFAULT, &surface, &memory), D3DERR_INVALIDCALL);
  HANDLE none = nullptr;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(64, 64, kI420, D3DPOOL_SYSTEMMEM, &surface, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateOffscreenPlainSurface(63, 64, kI420, D3DPOOL_SYSTEMMEM, &surface, &memory),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device->CreateOffscreenPlainSurface(64, 63, kI420, D3DPOOL_SYSTEMMEM, &surface, &memory),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(surface, nullptr);
  device->Release();
}

// Colour gradients under bars and a band of clearly different colours, whose
// edges lie on whole chroma squares: what a cell must show right.
Yuv EdgesAndGradients(int x, int y, int width, int height) {
  // In the top half, stripes 32 pixels wide start at every multiple of 32, and their colour cycles
  // through the quadrants with x/64. For a height of 576, the band runs over rows 432 to 463. All
  // edges fall on even coordinates, so whole 2x2 chroma squares lie on one side.
  if (y < height / 2 && x % 64 >= 32) return kQuadrants[(x / 64) % 4];
  if (y >= height * 3 / 4 && y < height * 3 / 4 + 32) return kQuadrants[2];
  // Integer gradient: at x=352 of 704, U is 40+160*352/704=120 and V is 200-140*352/704=130.
  return Yuv{uint8_t(40 + 160 * x / width), uint8_t(60 + 136 * y / height), uint8_t(200 - 140 * x / width)};
}

// How far a cell is from the picture averaged over each cell pixel's share of
// it: per channel over the whole cell, and at most where the reference is
// smooth (no edge within two pixels), where nothing excuses a difference.
struct CellError {
  // Per-channel absolute difference, summed over the cell and then divided by its pixel count.
  double mean[3] = {};
  // Largest single-channel difference at pixels where the reference spread is at most 16.
  int smoothMost = 0;
};

CellError CompareWithAreaAverage(const XrgbRows &cell, const std::vector<Rgb> &picture, int width, int height) {
  std::vector<Rgb> reference(size_t(cell.width) * cell.height);
  // Each cell pixel covers sx by sy source pixels. Overlapping source pixels are weighted by their
  // covered area: 704 into 480 gives sx≈1.467, and cell x=1 covers [1.467,2.933), so source x=1
  // weighs 0.533 and x=2 weighs 0.933.
  const double sx = double(width) / cell.width, sy = double(height) / cell.height;
  for (int ty = 0; ty < cell.height; ++ty)
    for (int tx = 0; tx < cell.width; ++tx) {
      const double left = tx * sx, right = left + sx, top = ty * sy, bottom = top + sy;
      double sum[3] = {}, weight = 0;
      for (int y = int(top); y < height && y < bottom; ++y)
        for (int x = int(left); x < width && x < right; ++x) {
          const double share = (std::min(right, x + 1.0) - std::max(left, double(x))) *
                               (std::min(bottom, y + 1.0) - std::max(top, double(y)));
          const Rgb &p = picture[size_t(y) * width + x];
          sum[0] += share * p.r, sum[1] += share * p.g, sum[2] += share * p.b, weight += share;
        }
      reference[size_t(ty) * cell.width + tx] =
          Rgb{int(std::lround(sum[0] / weight)), int(std::lround(sum[1] / weight)), int(std::lround(sum[2] / weight))};
    }
  auto channels = [](const Rgb &c) { return std::array<int, 3>{c.r, c.g, c.b}; };
  auto ref = [&](int x, int y) { return channels(reference[size_t(y) * cell.width + x]); };
  CellError error;
  for (int y = 0; y < cell.height; ++y)
    for (int x = 0; x < cell.width; ++x) {
      const std::array<int, 3> shown = channels(cell.At(x, y)), expected = ref(x, y);
      // Spread is the largest channel difference between this reference pixel and any reference
      // pixel within two pixels, clipped at the cell's borders.
      int spread = 0;
      for (int ny = std::max(0, y - 2); ny <= std::min(cell.height - 1, y + 2); ++ny)
        for (int nx = std::max(0, x - 2); nx <= std::min(cell.width - 1, x + 2); ++nx)
          for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(ref(nx, ny)[c] - expected[c]));
      for (int c = 0; c < 3; ++c) {
        const int difference = std::abs(shown[c] - expected[c]);
        error.mean[c] += difference;
        // Near edges a difference still counts toward the mean but not toward smoothMost.
        if (spread <= 16) error.smoothMost = std::max(error.smoothMost, difference);
      }
    }
  for (double &mean : error.mean) mean /= double(cell.width) * cell.height;
  return error;
}

// A decoder's picture shrunk into grid cells shows what the picture averaged
// over each cell pixel shows: colours in their channels, chroma where its
// luma is, gradients without steps. Edges may soften by a pixel, which the
// mean over the cell allows and a shift of colour across them does not.
TEST_F(PlatformD3d9, ACellShrunkFromAPictureShowsThePictureAveragedOverItsPixels) {
  constexpr double kMostMeanError = 4.5;
  constexpr int kMostSmoothError = 6;
  constexpr int kWidth = 704, kHeight = 576;
  TestWindow window(64, 64);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  ASSERT_NE(device, nullptr);
  // The reference is computed in RGB: each source pixel is converted with Bt601 before averaging.
  std::vector<Rgb> colours(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) colours[size_t(y) * kWidth + x] = Bt601(EdgesAndGradients(x, y, kWidth, kHeight));
  struct Case {
    D3DFORMAT format;
    int width, height;
  };
  // Shrinks to odd (479x269) and even cells, from planar and semi-planar formats, including an
  // uneven ratio (704 into 240).
  const Case cases[] = {{MAKEFOURCC('Y', 'V', '1', '2'), 480, 270},
                        {kI420, 479, 269},
                        {MAKEFOURCC('N', 'V', '1', '2'), 352, 288},
                        {kI420, 240, 136}};
  for (const Case &c : cases) {
    const std::string what =
        std::to_string(c.format) + " into " + std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<uint8_t> bytes = testing_support::YuvPicture(c.format, kWidth, kHeight, [](int x, int y) {
      return EdgesAndGradients(x, y, kWidth, kHeight);
    });
    HANDLE memory = bytes.data();
    IDirect3DSurface9 *picture = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, c.format, D3DPOOL_SYSTEMMEM, &picture, &memory),
              D3D_OK);
    Chain chain(device, window.Handle(), c.width, c.height);
    ASSERT_EQ(chain.result, D3D_OK) << what;
    ASSERT_EQ(device->StretchRect(picture, nullptr, chain.back, nullptr, D3DTEXF_NONE), D3D_OK) << what;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(chain.back->LockRect(&locked, nullptr, 0), D3D_OK);
    const XrgbRows rows{static_cast<const uint8_t *>(locked.pBits), int(locked.Pitch), c.width, c.height};
    // Compared while the back buffer is still locked, since rows points into the locked bits.
    const CellError error = CompareWithAreaAverage(rows, colours, kWidth, kHeight);
    ASSERT_EQ(chain.back->UnlockRect(), D3D_OK);
    picture->Release();
    EXPECT_LE(error.mean[0], kMostMeanError) << what << " red";
    EXPECT_LE(error.mean[1], kMostMeanError) << what << " green";
    EXPECT_LE(error.mean[2], kMostMeanError) << what << " blue";
    EXPECT_LE(error.smoothMost, kMostSmoothError) << what;
  }
  device->Release();
}

TEST_F(PlatformD3d9, DeviceContextDrawsOverTheBackBuffer) {
  TestWindow window(200, 120);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  Chain whole(device, window.Handle());
  ASSERT_EQ(whole.result, D3D_OK);
  IDirect3DSurface9 *back = whole.back;
  HDC dc = nullptr;
  ASSERT_EQ(back->GetDC(&dc), D3D_OK);
  D3DLOCKED_RECT locked;
  // While the device context is out, the surface refuses to be locked.
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // not while the context is out
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // GDI leaves out the right and bottom edges, so the outline's right side is drawn at x=59 and
  // the line stops short of x=60, as the checks below expect.
  EXPECT_TRUE(Rectangle(dc, 10, 10, 60, 40));
  EXPECT_TRUE(MoveToEx(dc, 10, 50, nullptr));
  EXPECT_TRUE(LineTo(dc, 60, 50));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT fill{100, 10, 150, 40};
  EXPECT_EQ(FillRect(dc, &fill, green), 1);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc, 10, 60, u"704x576", 7));
  // The original pen and brush go back into the context before the created objects are deleted and
  // the context is released.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(green);
  ASSERT_EQ(back->ReleaseDC(dc), D3D_OK);
  ASSERT_EQ(whole.chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);

  EXPECT_TRUE(ShowsNear(window, 10, 25, (Rgb{255, 0, 0}), 0));   // left edge of the outline
  EXPECT_TRUE(ShowsNear(window, 59, 25, (Rgb{255, 0, 0}), 0));   // right edge, inside the rectangle
  EXPECT_TRUE(ShowsNear(window, 35, 25, (Rgb{0, 0, 0}), 0));     // null brush leaves the inside
  EXPECT_TRUE(ShowsNear(window, 125, 25, (Rgb{0, 255, 0}), 0));
  EXPECT_TRUE(ShowsNear(window, 30, 50, (Rgb{255, 0, 0}), 0));
  EXPECT_TRUE(ShowsNear(window, 60, 50, (Rgb{0, 0, 0}), 0));  // the end point is not drawn
  int lit = 0;
  // Counts pixels with a strong red channel in the 60x20 box below the text's origin; white text
  // raises it.
  for (int y = 60; y < 80; ++y)
    for (int x = 10; x < 70; ++x) lit += window.Pixel(x, y).r > 128;
  EXPECT_GT(lit, 40) << "the text left no white pixels";
  device->Release();
}

TEST_F(PlatformD3d9, ExposedAreasAreRepaintedWithTheLastPicture) {
  TestWindow window(160, 120);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  IDirect3DSurface9 *picture = QuadrantSurface(device, 160, 120);
  Chain whole(device, window.Handle());
  ASSERT_EQ(whole.result, D3D_OK);
  ASSERT_EQ(device->StretchRect(picture, nullptr, whole.back, nullptr, D3DTEXF_NONE), D3D_OK);
  ASSERT_EQ(whole.chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);

  // Clearing with exposures, as when another window moves away.
  window.ClearWithExposures();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Near(window.Pixel(120, 90), Bt601(kQuadrants[3]), kTolerance); }));
  picture->Release();
  device->Release();
}

TEST_F(PlatformD3d9, LostDevicesResetOnlyWithoutTheirResources) {
  TestWindow window(64, 64);
  IDirect3DDevice9 *device = MakeDevice(window.Handle());
  {
    Chain whole(device, window.Handle());
    ASSERT_EQ(whole.result, D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    platform::SetDeviceState(D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  }
  // While the device is lost, both Reset and new swap chains fail.
  EXPECT_EQ(device->Reset(&parameters_), D3DERR_DEVICELOST);
  EXPECT_EQ(Chain(device, window.Handle()).result, D3DERR_DEVICELOST);

  // Once the state allows a reset, Reset is refused while any default-pool surface lives and
  // succeeds after it is released.
  platform::SetDeviceState(D3DERR_DEVICENOTRESET);
  IDirect3DSurface9 *surface = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, kI420, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
  EXPECT_EQ(device->Reset(&parameters_), D3DERR_INVALIDCALL);  // a surface still lives
  surface->Release();
  EXPECT_EQ(device->Reset(&parameters_), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  device->Release();
}

}  // namespace
