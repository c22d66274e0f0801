/*
 * Holds the login dialog's state: which device types can be chosen, which fields show, and whether
 * the typed values are acceptable. The constructor builds the type list from a mask, with embedded
 * first and chosen when present. Visibility and NumberText both follow the chosen type. Accept
 * checks the address, then the number, then the password, and stores the trimmed address and
 * either the port or the channel count only when all three checks pass.
 */
#include "mirovue/core/devices/login_dlg_model.h"

#include <optional>

#include "mirovue/core/text/utf8.h"

namespace {

// A decimal number of digits only, nothing when there is none or it is
// larger than limit.
std::optional<int> FieldNumber(std::u16string_view text, int limit) {
  // The loop stops as soon as the value passes limit, so long never overflows. With limit 65535,
  // "70000" fails at its fifth digit. Leading zeros are accepted, so "0080" gives 80.
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > limit) return std::nullopt;
  }
  return int(value);
}

// Also counts the ideographic space U+3000 as blank.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000'; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

CLoginDlgModel::CLoginDlgModel(int typeMask) {
  if (typeMask & DEVICE_TYPE_MASK_EMBEDDED) {
    m_types.push_back({DEVICE_TYPE_EMBEDDED, u"IDS_DEVICE_EMBEDED"});
    m_nType = DEVICE_TYPE_EMBEDDED;
  }
  if (typeMask & DEVICE_TYPE_MASK_BOARD) {
    m_types.push_back({DEVICE_TYPE_BOARD, u"IDS_DEVICE_BOARD"});
    // Board becomes the chosen type only when it is the sole type. With a mask of 0, the list
    // stays empty and m_nType keeps its initial value.
    if (m_types.size() == 1) m_nType = DEVICE_TYPE_BOARD;
  }
}

LoginFieldVisibility CLoginDlgModel::Visibility() const {
  bool embedded = m_nType == DEVICE_TYPE_EMBEDDED;
  return {embedded, !embedded, embedded, embedded};
}

std::u16string CLoginDlgModel::NumberText() const {
  // One field serves both types: the port for embedded devices, the channel count for board
  // devices.
  std::string digits = std::to_string(m_nType == DEVICE_TYPE_EMBEDDED ? m_nPort : m_nChannelCount);
  return std::u16string(digits.begin(), digits.end());
}

LoginCheck CLoginDlgModel::Accept(std::u16string_view address, std::u16string_view number,
                                  std::u16string_view password) {
  std::u16string_view trimmed = Trimmed(address);
  if (trimmed.empty()) return {LoginCheck::Address, u"IDS_LOGIN_ADDRESS_EMPTY"};
  bool embedded = m_nType == DEVICE_TYPE_EMBEDDED;
  std::optional<int> value = FieldNumber(Trimmed(number), embedded ? kMaxDevicePort : kMaxChannelCount);
  // FieldNumber has already capped the value at the type's maximum; this line also refuses 0.
  if (!value || *value < 1) return {LoginCheck::Number, embedded ? u"IDS_LOGIN_PORT_RANGE" : u"IDS_LOGIN_CHAN_COUNT_RANGE"};
  // The password limit counts UTF-8 bytes rather than characters, and board devices skip this
  // check.
  if (embedded && Utf8Size(password) > kMaxPasswordBytes) return {LoginCheck::Password, u"IDS_LOGIN_PASSWORD_TOO_LONG"};
  (embedded ? m_nPort : m_nChannelCount) = *value;
  m_strAddress = trimmed;
  return {LoginCheck::Accepted, {}};
}
