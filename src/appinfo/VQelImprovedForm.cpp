/*
 * Routes both the window's close event and the session's end request through CloseQuery.
 */
#include "appinfo/VQelImprovedForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

namespace qel::appinfo {

VQelImprovedForm::VQelImprovedForm(util::TComponent *owner, std::string name, QWidget *parent)
    : QWidget(parent), util::TComponent(owner, std::move(name))
{
#ifndef QT_NO_SESSIONMANAGER
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // A direct connection runs the answer loop inside the signal's emission, so the window has
        // agreed before the emission returns.
        connect(
            app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { QueryEndSession(); },
            Qt::DirectConnection);
    }
#endif
}

bool VQelImprovedForm::CloseQuery()
{
    return OnCloseQuery ? OnCloseQuery(this) : true;
}

bool VQelImprovedForm::QueryEndSession()
{
    // Each pass handles pending events for up to 50 ms, so a question shown by the handler can be
    // answered.
    while (!CloseQuery())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

void VQelImprovedForm::closeEvent(QCloseEvent *event)
{
    if (CloseQuery())
        event->accept();
    else
        event->ignore();
}

} // namespace qel::appinfo
