#include "app/ConfiguratorSettings.h"

#include "util/SettingsStore.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qel::app {

std::optional<int> TConfiguratorSettings::Integer(const char *name)
{
    const util::TSettingsStore store;
    if (!store.ValueExists(kKey, name))
        return std::nullopt;
    constexpr int32_t kMissing = INT32_MIN;
    const int32_t value = store.ReadInteger(kKey, name, kMissing);
    if (value == kMissing)
        return std::nullopt;
    return value;
}

void TConfiguratorSettings::SetInteger(const char *name, int value)
{
    util::TSettingsStore store;
    // A store that cannot be written only means nothing is remembered.
    (void)store.WriteInteger(kKey, name, value);
}

std::string TConfiguratorSettings::String(const char *name)
{
    return util::TSettingsStore().ReadString(kKey, name);
}

QByteArray TConfiguratorSettings::Bytes(const char *name)
{
    const std::string hex = String(name);
    return QByteArray::fromHex(QByteArray(hex.data(), static_cast<qsizetype>(hex.size())));
}

void TConfiguratorSettings::SetBytes(const char *name, const QByteArray &bytes)
{
    util::TSettingsStore store;
    (void)store.WriteString(kKey, name, bytes.toHex().toStdString());
}

TInstanceSlot::TInstanceSlot()
{
    const QString folder = util::TSettingsStore::DefaultDirectory();
    QDir().mkpath(folder);
    // A slot is a file locked while its instance runs; after a bounded search the window takes
    // the place after the last slot.
    constexpr int kSlots = 32;
    for (int n = 0; n < kSlots; ++n) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/instance-%1.lock").arg(n));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // no folder to coordinate in: every instance is the first
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_number = n;
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
    m_number = kSlots;
}

TInstanceSlot::~TInstanceSlot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qel::app
