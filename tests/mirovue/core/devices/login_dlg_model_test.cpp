// The login dialog's decisions: the types offered by the mask, the fields
// and number of each type, and what OK accepts, the password's length
// included.
#include <gtest/gtest.h>

#include <vector>

#include "mirovue/core/devices/login_dlg_model.h"

namespace {

// Lists the type of each offered item in offer order, so a case checks both which types the mask
// allowed and their order.
std::vector<int> TypesOf(const CLoginDlgModel &model) {
  std::vector<int> types;
  for (const LoginTypeItem &item : model.Types()) types.push_back(item.type);
  return types;
}

// The two types show complementary field sets: each flag set for the embedded type is clear for a
// board, and the reverse.
constexpr LoginFieldVisibility kEmbeddedFields{true, false, true, true};
constexpr LoginFieldVisibility kBoardFields{false, true, false, false};

// A mask offers one item per known type bit, embedded before board, and unknown bits such as 0x4
// are ignored. The first offered type starts selected, and NumberText shows its default: port 8101
// for embedded, or 8 channels for a board.
TEST(LoginDlgModel, TheMaskChoosesTheTypesAndTheFirstFields) {
  struct Case {
    int mask;
    std::vector<int> types;
    int type;
    LoginFieldVisibility fields;
    std::u16string number;
  } cases[] = {
      {DEVICE_TYPE_MASK_EMBEDDED, {DEVICE_TYPE_EMBEDDED}, DEVICE_TYPE_EMBEDDED, kEmbeddedFields, u"8101"},
      {DEVICE_TYPE_MASK_BOARD, {DEVICE_TYPE_BOARD}, DEVICE_TYPE_BOARD, kBoardFields, u"8"},
      {DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD, {DEVICE_TYPE_EMBEDDED, DEVICE_TYPE_BOARD},
       DEVICE_TYPE_EMBEDDED, kEmbeddedFields, u"8101"},
      // Bits of types that do not exist offer nothing.
      {0x4 | DEVICE_TYPE_MASK_BOARD, {DEVICE_TYPE_BOARD}, DEVICE_TYPE_BOARD, kBoardFields, u"8"},
  };
  for (const auto &c : cases) {
    // The trace names the case by its mask number, since the cases carry no name.
    SCOPED_TRACE(c.mask);
    CLoginDlgModel model(c.mask);
    EXPECT_EQ(c.types, TypesOf(model));
    EXPECT_EQ(c.type, model.Type());
    EXPECT_EQ(c.fields, model.Visibility());
    EXPECT_EQ(c.number, model.NumberText());
  }
  // An empty mask offers no types and leaves Type at 0 rather than choosing one.
  CLoginDlgModel none(0);
  EXPECT_TRUE(none.Types().empty());
  EXPECT_EQ(0, none.Type());
  // Mask 3 offers two items, embedded first. Each item carries a string-table key, not display
  // text.
  EXPECT_EQ(u"IDS_DEVICE_EMBEDED", CLoginDlgModel(3).Types()[0].textKey);
  EXPECT_EQ(u"IDS_DEVICE_BOARD", CLoginDlgModel(3).Types()[1].textKey);
}

// Each type keeps its own number, so switching shows the stored value of the newly chosen type,
// not what the field showed before.
TEST(LoginDlgModel, SwitchingTypeAndBackShowsEachTypesNumber) {
  CLoginDlgModel model(DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD);
  model.SelectType(DEVICE_TYPE_BOARD);
  EXPECT_EQ(kBoardFields, model.Visibility());
  EXPECT_EQ(u"8", model.NumberText());
  model.SelectType(DEVICE_TYPE_EMBEDDED);
  EXPECT_EQ(kEmbeddedFields, model.Visibility());
  EXPECT_EQ(u"8101", model.NumberText());
  // What OK took is what the type shows from then on.
  ASSERT_EQ(LoginCheck::Accepted, model.Accept(u"10.0.0.9", u"9000", u"").field);
  model.SelectType(DEVICE_TYPE_BOARD);
  EXPECT_EQ(u"8", model.NumberText());
  model.SelectType(DEVICE_TYPE_EMBEDDED);
  EXPECT_EQ(u"9000", model.NumberText());
}

TEST(LoginDlgModel, ASearchedPortWaitsWhileABoardIsChosen) {
  CLoginDlgModel model(DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD);
  model.SelectType(DEVICE_TYPE_BOARD);
  // SetPort while a board is chosen stores the embedded port without switching type or changing
  // the shown channel count. The port appears once embedded is chosen.
  model.SetPort(37777);
  EXPECT_EQ(DEVICE_TYPE_BOARD, model.Type());
  EXPECT_EQ(u"8", model.NumberText());
  model.SelectType(DEVICE_TYPE_EMBEDDED);
  EXPECT_EQ(u"37777", model.NumberText());
}

TEST(LoginDlgModel, OkChecksTheAddressAndTheNumberOfTheType) {
  const std::u16string_view addressEmpty = u"IDS_LOGIN_ADDRESS_EMPTY", port = u"IDS_LOGIN_PORT_RANGE",
                            count = u"IDS_LOGIN_CHAN_COUNT_RANGE";
  // Ports must be 1 to 65535 and channel counts 1 to 128, written only in digits. Leading zeros
  // pass, so 001 is 1, and 4294967297, which is 2^32 + 1, is refused rather than taken as 1 after
  // wrapping. Blanks around the address are trimmed, the ideographic space U+3000 included, and an
  // all-blank address counts as empty.
  struct Case {
    const char *name;
    int type;
    std::u16string address, number;
    LoginCheck::Field field;
    std::u16string_view message;
    std::u16string storedAddress;
    int storedNumber;  // the port or the channel count after OK
  } cases[] = {
      {"embedded", DEVICE_TYPE_EMBEDDED, u"192.168.1.64", u"8101", LoginCheck::Accepted, {}, u"192.168.1.64", 8101},
      {"lowest port", DEVICE_TYPE_EMBEDDED, u"cam.local", u"1", LoginCheck::Accepted, {}, u"cam.local", 1},
      {"highest port", DEVICE_TYPE_EMBEDDED, u"h", u"65535", LoginCheck::Accepted, {}, u"h", 65535},
      {"blanks around the address go", DEVICE_TYPE_EMBEDDED, u"  10.0.0.1\t", u"80", LoginCheck::Accepted, {},
       u"10.0.0.1", 80},
      {"empty address", DEVICE_TYPE_EMBEDDED, u"", u"8101", LoginCheck::Address, addressEmpty, u"", 8101},
      {"blank address", DEVICE_TYPE_BOARD, u" \u3000 ", u"8", LoginCheck::Address, addressEmpty, u"", 8},
      {"port 0", DEVICE_TYPE_EMBEDDED, u"h", u"0", LoginCheck::Number, port, u"", 8101},
      {"port above 65535", DEVICE_TYPE_EMBEDDED, u"h", u"65536", LoginCheck::Number, port, u"", 8101},
      {"port that wraps in 32 bits", DEVICE_TYPE_EMBEDDED, u"h", u"4294967297", LoginCheck::Number, port, u"", 8101},
      {"negative port", DEVICE_TYPE_EMBEDDED, u"h", u"-1", LoginCheck::Number, port, u"", 8101},
      {"no port", DEVICE_TYPE_EMBEDDED, u"h", u"", LoginCheck::Number, port, u"", 8101},
      {"pasted letters", DEVICE_TYPE_EMBEDDED, u"h", u"80a", LoginCheck::Number, port, u"", 8101},
      {"the address is checked first", DEVICE_TYPE_EMBEDDED, u"", u"0", LoginCheck::Address, addressEmpty, u"", 8101},
      {"board", DEVICE_TYPE_BOARD, u"10.0.0.2", u"16", LoginCheck::Accepted, {}, u"10.0.0.2", 16},
      {"most channels", DEVICE_TYPE_BOARD, u"b", u"128", LoginCheck::Accepted, {}, u"b", 128},
      {"one channel", DEVICE_TYPE_BOARD, u"b", u"001", LoginCheck::Accepted, {}, u"b", 1},
      {"no channels", DEVICE_TYPE_BOARD, u"b", u"0", LoginCheck::Number, count, u"", 8},
      {"too many channels", DEVICE_TYPE_BOARD, u"b", u"129", LoginCheck::Number, count, u"", 8},
      {"a port is no channel count", DEVICE_TYPE_BOARD, u"b", u"8101", LoginCheck::Number, count, u"", 8},
      {"negative count", DEVICE_TYPE_BOARD, u"b", u"-8", LoginCheck::Number, count, u"", 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CLoginDlgModel model(DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD);
    model.SelectType(c.type);
    // A refused OK stores nothing: the address stays empty and the number keeps its default, 8101
    // or 8.
    LoginCheck check = model.Accept(c.address, c.number, u"admin");
    EXPECT_EQ(c.field, check.field);
    EXPECT_EQ(c.message, check.messageKey);
    EXPECT_EQ(c.storedAddress, model.Address());
    // The stored number is read through the accessor of the selected type.
    EXPECT_EQ(c.storedNumber, c.type == DEVICE_TYPE_EMBEDDED ? model.Port() : model.ChannelCount());
    // The other type's number is never touched.
    EXPECT_EQ(c.type == DEVICE_TYPE_EMBEDDED ? 8 : 8101,
              c.type == DEVICE_TYPE_EMBEDDED ? model.ChannelCount() : model.Port());
  }
}

TEST(LoginDlgModel, OkRefusesAPasswordLongerThanTheSdkTakes) {
  // The SDK takes 15 bytes of UTF-8 and a terminator.
  const std::u16string_view tooLong = u"IDS_LOGIN_PASSWORD_TOO_LONG";
  // Length is counted in UTF-8 bytes, not characters: 5 × 3 = 15 and 7 × 2 + 1 = 15 fit, while 6 ×
  // 3 = 18 and 8 × 2 = 16 do not. A character outside the Basic Multilingual Plane takes two
  // UTF-16 units but 4 bytes, so 3 × 4 + 3 = 15 fits and 4 × 4 = 16 does not. A board sends no
  // password, so its length goes unchecked.
  struct Case {
    const char *name;
    int type;
    std::u16string password;
    LoginCheck::Field field;
  } cases[] = {
      {"no password", DEVICE_TYPE_EMBEDDED, u"", LoginCheck::Accepted},
      {"15 ASCII bytes", DEVICE_TYPE_EMBEDDED, u"0123456789abcde", LoginCheck::Accepted},
      {"16 ASCII bytes", DEVICE_TYPE_EMBEDDED, u"0123456789abcdef", LoginCheck::Password},
      {"five characters of 3 bytes", DEVICE_TYPE_EMBEDDED, u"密码密码密", LoginCheck::Accepted},
      {"six characters of 3 bytes: 18 bytes", DEVICE_TYPE_EMBEDDED, u"密码密码密码", LoginCheck::Password},
      {"2-byte characters and one more byte", DEVICE_TYPE_EMBEDDED, u"ééééééé1", LoginCheck::Accepted},
      {"eight 2-byte characters", DEVICE_TYPE_EMBEDDED, u"éééééééé", LoginCheck::Password},
      {"three 4-byte characters and three bytes", DEVICE_TYPE_EMBEDDED, u"\U0001F511\U0001F511\U0001F5111ab",
       LoginCheck::Accepted},
      {"four 4-byte characters", DEVICE_TYPE_EMBEDDED, u"\U0001F511\U0001F511\U0001F511\U0001F511",
       LoginCheck::Password},
      // A lone surrogate goes to the SDK as U+FFFD, three bytes.
      {"five lone surrogates", DEVICE_TYPE_EMBEDDED, std::u16string(5, u'\xD800'), LoginCheck::Accepted},
      {"six lone surrogates", DEVICE_TYPE_EMBEDDED, std::u16string(6, u'\xD800'), LoginCheck::Password},
      {"a board has no password", DEVICE_TYPE_BOARD, u"0123456789abcdef", LoginCheck::Accepted},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CLoginDlgModel model(DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD);
    model.SelectType(c.type);
    // Each type gets a valid number, so only the password decides the outcome.
    LoginCheck check = model.Accept(u"10.0.0.1", c.type == DEVICE_TYPE_EMBEDDED ? u"37777" : u"16", c.password);
    EXPECT_EQ(c.field, check.field);
    // Only a refused password carries a message key; accepted cases carry none.
    EXPECT_EQ(c.field == LoginCheck::Password ? tooLong : std::u16string_view(), check.messageKey);
    // A refused password takes nothing.
    EXPECT_EQ(c.field == LoginCheck::Accepted ? u"10.0.0.1" : u"", model.Address());
  }
  // Address and number are checked first.
  CLoginDlgModel model(DEVICE_TYPE_MASK_EMBEDDED);
  EXPECT_EQ(LoginCheck::Address, model.Accept(u"", u"8101", u"0123456789abcdef").field);
  EXPECT_EQ(LoginCheck::Number, model.Accept(u"h", u"0", u"0123456789abcdef").field);
}

}  // namespace
