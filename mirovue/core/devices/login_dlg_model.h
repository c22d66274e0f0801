// What the login dialog decides without its windows: the device types it
// offers, the fields each type shows, the number its number field holds,
// and whether the values it ends with are usable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mirovue/core/devices/device_item.h"

// The bits of the mask of offered device types.
enum : int {
  DEVICE_TYPE_MASK_EMBEDDED = 1 << 0,
  DEVICE_TYPE_MASK_BOARD = 1 << 1,
};

inline constexpr int kDefaultDevicePort = 8101;
inline constexpr int kDefaultChannelCount = 8;
inline constexpr int kMaxDevicePort = 65535;
inline constexpr int kMaxChannelCount = 128;
// The SDK takes the password's UTF-8 bytes and a terminator in its field: a
// longer password is refused rather than cut.
inline constexpr size_t kMaxPasswordBytes = DEVICE_PASSWORD_BYTES - 1;

// One entry of the type list: its type and the language key of its text.
struct LoginTypeItem {
  int type;
  std::u16string_view textKey;
};

// Which of the type-dependent fields show: the port label or the
// channel-count label (one place), and the user name and password rows.
struct LoginFieldVisibility {
  bool portLabel;
  bool channelCountLabel;
  bool user;
  bool password;
  bool operator==(const LoginFieldVisibility &) const = default;
};

// What OK found wrong, with the language key ("Login Dialog") of the
// message that says so; Accepted when the values were taken.
struct LoginCheck {
  enum Field { Accepted, Address, Number, Password } field;
  std::u16string_view messageKey;
};

class CLoginDlgModel {
 public:
  // The embedded type comes first when offered and is chosen; the board
  // type is chosen only when it is the only one. No type (0) when none is
  // offered.
  explicit CLoginDlgModel(int typeMask);

  const std::vector<LoginTypeItem> &Types() const { return m_types; }
  int Type() const { return m_nType; }
  // The type list's selection changed.
  void SelectType(int type) { m_nType = type; }
  LoginFieldVisibility Visibility() const;
  // The number field's text: the port for an embedded device, the channel
  // count otherwise. What was typed there is not kept across a change.
  std::u16string NumberText() const;
  // A search chose a device's port; the board type keeps its channel count
  // in the number field.
  void SetPort(int port) { m_nPort = port; }

  // OK: checks the address (not blank), the number field (a port of
  // 1..65535, or a channel count of 1..128, by type) and an embedded
  // device's password (at most kMaxPasswordBytes bytes of UTF-8), and takes
  // address and number. The password is only looked at, never kept.
  LoginCheck Accept(std::u16string_view address, std::u16string_view number, std::u16string_view password);

  // The address as taken by Accept: without surrounding blanks.
  const std::u16string &Address() const { return m_strAddress; }
  int Port() const { return m_nPort; }
  int ChannelCount() const { return m_nChannelCount; }

 private:
  std::vector<LoginTypeItem> m_types;
  int m_nType = 0;
  int m_nPort = kDefaultDevicePort;
  int m_nChannelCount = kDefaultChannelCount;
  std::u16string m_strAddress;
};
