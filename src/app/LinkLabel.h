// A label that acts as a link: hand cursor, a click action, and an underline either always or
// only while the mouse is over it. The main window's language links and its link to the maker's
// web site are such labels.
#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

namespace qel::app {

class TLinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr, bool underlineAlways = false);

    std::function<void()> OnClick;

    // The web address a click opens (the maker's web site for mdURLLabel1); empty for the
    // language links, which only run OnClick.
    QUrl Url() const;
    void SetUrl(const QUrl &url);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setUnderline(bool on);

    bool m_underlineAlways;
    QString m_url;
};

} // namespace qel::app
