// What the configurator remembers between runs, in the per-user settings store under the key
// "Software\QEL s.r.o.\QEL IP Configurator" (the README lists the values), and the instance slot
// that lets a second running configurator open beside the first instead of on top of it.
#pragma once

#include <QByteArray>

#include <optional>
#include <string>

namespace qel::app {

class TConfiguratorSettings
{
public:
    static constexpr const char *kKey = "Software\\QEL s.r.o.\\QEL IP Configurator";
    // Value names.
    static constexpr const char *kLanguage = "Language";             // 1029 or 1033
    static constexpr const char *kWindowGeometry = "WindowGeometry"; // hex of the window's geometry
    static constexpr const char *kDebug = "Debug";                   // 1: terminal shown
    static constexpr const char *kDeviceCodePage = "DeviceCodePage"; // e.g. 1250; 0 or none: host's
    static constexpr const char *kTerminalLog = "TerminalLog";       // log file of the terminal
    static constexpr const char *kColumns = "Columns";               // optional list columns shown

    [[nodiscard]] static std::optional<int> Integer(const char *name);
    static void SetInteger(const char *name, int value);
    [[nodiscard]] static std::string String(const char *name);
    [[nodiscard]] static QByteArray Bytes(const char *name);
    static void SetBytes(const char *name, const QByteArray &bytes);
};

// The lowest instance number not taken by a running configurator of this user, held until
// destruction (a lock file per number in the settings folder; a crashed process frees its own).
class TInstanceSlot
{
public:
    TInstanceSlot();
    ~TInstanceSlot();
    TInstanceSlot(const TInstanceSlot &) = delete;
    TInstanceSlot &operator=(const TInstanceSlot &) = delete;

    // 0 for the first instance, 1 for a second one, ...
    [[nodiscard]] int Number() const { return m_number; }

private:
    int m_number = 0;
    int m_fd = -1;
};

} // namespace qel::app
