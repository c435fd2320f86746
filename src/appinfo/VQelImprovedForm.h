// A window that takes part in the desktop session's log-off: when the session asks whether it
// may end, the window is asked whether it may close, again and again with pending events handled
// in between (so that the user can answer a "save changes?" question), until it agrees.
#pragma once

#include "util/Component.h"

#include <QWidget>
#include <functional>

class QSessionManager;

namespace qel::appinfo {

class VQelImprovedForm : public QWidget, public util::TComponent
{
    Q_OBJECT
public:
    explicit VQelImprovedForm(util::TComponent *owner = nullptr, std::string name = {},
                              QWidget *parent = nullptr);
    [[nodiscard]] QObject *Object() const override { return const_cast<VQelImprovedForm *>(this); }

    // Whether the window may close now; by default OnCloseQuery decides (no handler: yes).
    std::function<bool(VQelImprovedForm *)> OnCloseQuery;
    [[nodiscard]] virtual bool CloseQuery();

    // The session's question: returns once the window agreed to close (the answer is yes).
    bool QueryEndSession();

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace qel::appinfo
