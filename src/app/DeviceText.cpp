#include "app/DeviceText.h"

namespace qel::app {

QString DeviceToWide(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string WideToDevice(const QString &text)
{
    return text.toLatin1().toStdString();
}

} // namespace qel::app
