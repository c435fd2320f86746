// How the devices' 8-bit texts are shown in the user interface and written back: in the device
// code page, which is the host's 8-bit code page (the way the original tool showed them) unless
// the user chose another one in the settings store.
#pragma once

#include <QString>

#include <string>

namespace qel::app {

[[nodiscard]] QString DeviceToWide(const std::string &text);
[[nodiscard]] std::string WideToDevice(const QString &text);

// 0 is the host's ANSI code page (1250 for a Czech user, 1252 for most others).
void SetDeviceCodePage(int codePage);
[[nodiscard]] int DeviceCodePage();

// The position of the first character of text that the device code page cannot hold (it would
// reach the device as "?"), or -1 when every character can be stored.
[[nodiscard]] qsizetype FirstUnstorableChar(const QString &text);

} // namespace qel::app
