// Collects the library's debug notices (the "qel.debug" category) while it lives. The rule names the
// level too: "qel.debug=true" alone would read as the debug level of a category "qel".
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <string>
#include <vector>

namespace qel::test {

class NoticeCapture
{
public:
    NoticeCapture()
    {
        s_current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("qel.debug.debug=true"));
        m_previous = qInstallMessageHandler(&NoticeCapture::handle);
    }
    ~NoticeCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("qel.debug.debug=false"));
        s_current = nullptr;
    }
    NoticeCapture(const NoticeCapture &) = delete;
    NoticeCapture &operator=(const NoticeCapture &) = delete;

    [[nodiscard]] bool Has(const std::string &text) const
    {
        for (const auto &n : notices)
            if (n == text)
                return true;
        return false;
    }

    std::vector<std::string> notices;

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && context.category && std::string(context.category) == "qel.debug")
            s_current->notices.push_back(message.toStdString());
    }

    static inline NoticeCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace qel::test
