/*
 * Keeps a device's password in fixed bytes that are zeroed on each reassign, move and destruction,
 * and derives window-free answers from a DEVICE_ITEM's fields. Every channel query rests on
 * ChannelPreviews, which checks that the channel is below nChannelCount and has a feed. The toggle
 * plan builds on those queries. The exception rule and the tool tip read the login and connect
 * ticks that TickCount stamps.
 */
#include "mirovue/core/devices/device_item.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "mirovue/core/text/code_page.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/text/utf8.h"

void DevicePassword::Assign(std::u16string_view text) {
  // Wiped first so that a shorter new password leaves none of the old one's bytes behind its end.
  Wipe();
  std::string bytes = ToUtf8Field(text, m_bytes.size());
  std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
  // The temporary UTF-8 copy is zeroed too before it is freed.
  explicit_bzero(bytes.data(), bytes.size());
}

DevicePassword &DevicePassword::operator=(DevicePassword &&other) noexcept {
  // Without this check a self-move would copy the bytes and then wipe them, losing the password.
  if (this != &other) {
    m_bytes = other.m_bytes;
    other.Wipe();
  }
  return *this;
}

void DevicePassword::Wipe() { explicit_bzero(m_bytes.data(), m_bytes.size()); }

uint64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ApplyLoginInfo(DEVICE_ITEM &item, const DEVICE_LOGIN_INFO &info) {
  item.szName = FromDeviceField(info.szDeviceName, sizeof info.szDeviceName);
  // The record's count is a byte, up to 255; clamping to 128 keeps the name loop inside
  // szChannelNames, so a count of 200 reads 128 names.
  item.nChannelCount = std::min<uint32_t>(info.byChannelCount, DEVICE_MAX_CHANNELS);
  item.szChannelNames.clear();
  for (uint32_t c = 0; c < item.nChannelCount; ++c)
    item.szChannelNames.push_back(FromDeviceField(info.szChannelNames[c], sizeof info.szChannelNames[c]));
}

bool ChannelPreviews(const DEVICE_ITEM &item, uint32_t channel) {
  // The bound is checked before pFeeds is indexed.
  return channel < item.nChannelCount && item.pFeeds[channel] != nullptr;
}

bool ChannelAwaitsData(const DEVICE_ITEM &item, uint32_t channel) {
  return ChannelPreviews(item, channel) && !item.pFeeds[channel]->Flowing();
}

int PreviewCell(const DEVICE_ITEM &item, uint32_t channel) {
  return ChannelPreviews(item, channel) ? item.pFeeds[channel]->Cell() : -1;
}

bool SelectionPreviews(const DEVICE_ITEM &item, int channel) {
  // A negative channel stands for the device row itself.
  if (channel >= 0) return ChannelPreviews(item, uint32_t(channel));
  for (uint32_t c = 0; c < item.nChannelCount; ++c)
    if (ChannelPreviews(item, c)) return true;
  return false;
}

PreviewToggle PlanDeviceToggle(const DEVICE_ITEM &item, int currentCell) {
  PreviewToggle plan;
  uint32_t previewing = 0;
  for (uint32_t c = 0; c < item.nChannelCount; ++c)
    if (ChannelPreviews(item, c)) ++previewing, plan.stop.push_back(c);
  // An embedded device with any preview stops them all; a board device stops
  // only when every channel previews, else it starts the rest.
  bool stop = item.nType == DEVICE_TYPE_EMBEDDED ? previewing > 0
                                                 : item.nChannelCount > 0 && previewing == item.nChannelCount;
  if (stop) return plan;
  plan.stop.clear();
  // Cells end at 99: from cell 97 with four channels, channels 0 to 2 go to cells 97 to 99 and
  // channel 3 gets no cell.
  for (uint32_t c = 0; c < item.nChannelCount && currentCell + int(c) <= 99; ++c)
    if (!ChannelPreviews(item, c)) plan.start.emplace_back(c, currentCell + int(c));
  return plan;
}

bool ExceptionTakesDeviceOffline(const DEVICE_ITEM &item, int loginId, uint64_t now) {
  // With a login at tick 5000, an exception at 5800 is passed over and one at 6001 takes the
  // device offline.
  return item.nType == DEVICE_TYPE_EMBEDDED && item.nLoginId == loginId && item.bOnline &&
         now > item.dwLoginTick + 1000;
}

std::u16string DeviceTooltip(const DEVICE_ITEM &item, double kbps, uint64_t now) {
  uint64_t since = item.nType == DEVICE_TYPE_EMBEDDED ? item.dwLoginTick : item.dwConnectTick;
  // A tick of 0 means no login or connection was stamped, so the time shows as 0.
  std::u16string connected = FormatTime(since == 0 ? 0 : static_cast<uint32_t>(now - since));
  std::u16string rate = FormatAscii("%.0f", kbps);
  if (item.nType == DEVICE_TYPE_EMBEDDED)
    return u"地址：" + item.szAddress + u"\n状态：" + (item.bOnline ? u"在线" : u"离线") + u"\n总码流：" + rate +
           u" kbps\n连接时间：" + connected;
  return u"地址：" + item.szAddress + u"\n总码流：" + rate + u" kbps\n连接时间：" + connected;
}

// Channel index 0 shows as 通道1.
std::u16string BoardChannelName(uint32_t channel) { return u"通道" + FormatAscii("%u", channel + 1); }

std::u16string PreviewLabel(const std::u16string &name, uint32_t channel) {
  return name + u":" + FormatAscii("%u", channel + 1);
}
