/*
 * Tests the module loader. kernel32.dll is built in and found by name in any letter case. Missing
 * modules and functions can be injected, and TearDown clears them. Other names go to the system's
 * dynamic loader.
 */
#include <gtest/gtest.h>

#include "platform/kernel/modules.h"

namespace {

template <class F>
F *As(FARPROC proc) {
  // Converts through a plain function pointer type, because a reinterpret_cast between function
  // pointer types is allowed.
  return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(proc));
}

class KernelModules : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearMissing(); }
};

TEST_F(KernelModules, BuiltInModuleResolvesByNameInAnyCase) {
  HMODULE kernel = LoadLibraryW(u"KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  auto tick = As<DWORD()>(GetProcAddress(kernel, "GetTickCount"));
  ASSERT_NE(tick, nullptr);
  // The clock may move on between two readings: the one through the table
  // falls between two of the kernel's own.
  const DWORD before = GetTickCount();
  const DWORD through = tick();
  const DWORD after = GetTickCount();
  // Unsigned subtraction keeps this true even if the tick count wraps between the readings.
  EXPECT_LE(through - before, after - before);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST_F(KernelModules, MissingModulesAndFunctionsCanBeInjected) {
  platform::SetModuleMissing(u"kernel32.dll", true);
  EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The mark is cleared through a name in other letter case, so injected names also match in any
  // case.
  platform::SetModuleMissing(u"Kernel32.dll", false);

  platform::SetProcMissing(u"kernel32.dll", "Sleep", true);
  HMODULE kernel = LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "Sleep"), nullptr);
  // Only the named function is hidden; the rest of the module still resolves.
  EXPECT_NE(GetProcAddress(kernel, "GetTickCount"), nullptr);
  FreeLibrary(kernel);
}

TEST_F(KernelModules, OtherNamesAreLoadedFromTheSystem) {
  HMODULE libm = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(libm, nullptr);
  auto cosine = As<double(double)>(GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  FreeLibrary(libm);
  // A .dll name that is neither built in nor found by the system loader gives null and
  // ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(LoadLibraryW(u"nvcuda.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
