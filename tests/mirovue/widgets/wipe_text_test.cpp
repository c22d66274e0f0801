// Texts that held a password are overwritten where they lay before they are
// emptied, whatever kind of text held it.
#include <gtest/gtest.h>
#include <wx/string.h>

#include <algorithm>
#include <string>

#include "mirovue/core/text/utf8.h"
#include "mirovue/widgets/wx_text.h"

namespace {

// Wipes text and expects the bytes it held, still in their place, zero.
template <typename Text>
void ExpectWipedWhereItLay(Text &text, const void *held, size_t size) {
  WipeText(text);
  EXPECT_TRUE(text.empty());
  const auto *bytes = static_cast<const unsigned char *>(held);
  EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
}

TEST(WipeText, OverwritesEachKindOfTextThatHeldAPassword) {
  wxString wide = wxString::FromUTF8("密码-s3cret!");
  std::u16string units = FromWx(wide);
  std::string bytes = ToUtf8(units);
  ASSERT_EQ(u"密码-s3cret!", units);
  // Emptied, each keeps its buffer, which can be read back.
  {
    SCOPED_TRACE("wxString");
    ExpectWipedWhereItLay(wide, wide.wx_str(), wide.length() * sizeof(wchar_t));
  }
  {
    SCOPED_TRACE("UTF-16");
    ExpectWipedWhereItLay(units, units.data(), units.size() * sizeof(char16_t));
  }
  {
    SCOPED_TRACE("UTF-8");
    ExpectWipedWhereItLay(bytes, bytes.data(), bytes.size());
  }
}

}  // namespace
