// The network interface report: lists the host's IPv4 interfaces, one line each, whenever its
// button is pressed. Created hidden at start; nothing in the application opens it.
#pragma once

#include "util/Component.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace qel::app {

class TfrmSettings : public QWidget, public util::TComponent
{
    Q_OBJECT

public:
    explicit TfrmSettings(util::TComponent *owner = nullptr, QWidget *parent = nullptr);

    [[nodiscard]] QObject *Object() const override { return const_cast<TfrmSettings *>(this); }

    // Appends one line per interface; earlier lines stay.
    void Button1Click();

    QPushButton *Button1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
};

} // namespace qel::app
