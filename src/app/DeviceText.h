// How the devices' 8-bit texts are shown in the user interface and written back: in the host's
// 8-bit code page, the way the original tool showed them.
#pragma once

#include <QString>

#include <string>

namespace qel::app {

[[nodiscard]] QString DeviceToWide(const std::string &text);
[[nodiscard]] std::string WideToDevice(const QString &text);

} // namespace qel::app
