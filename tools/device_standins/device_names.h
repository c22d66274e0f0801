// The names a login reports, written into the login record's fixed fields in
// the encoding the device writes: UTF-8, or GBK as many recorders do.
#pragma once

#include <string>

#include "mirovue/core/devices/device_api.h"
#include "tools/device_standins/config.h"

namespace standin {

// Writes text (UTF-8) into field in the encoding, cut so that the field keeps
// its NUL and no character is split. Characters that GBK lacks become '?'.
void WriteName(char (&field)[DEVICE_NAME_BYTES], const std::string &text, NameEncoding encoding);

}  // namespace standin
