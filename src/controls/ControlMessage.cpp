/*
 * Sends control messages to one process-wide handler when one is set, otherwise to an information
 * box over the active window.
 */
#include "controls/ControlMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace qel::controls {

namespace {
TMessageHandler &handlerSlot()
{
    static TMessageHandler handler;
    return handler;
}
} // namespace

void ShowControlMessage(const QString &text)
{
    if (const TMessageHandler &handler = handlerSlot()) {
        handler(text);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

TMessageHandler SetControlMessageHandler(TMessageHandler handler)
{
    // Moving the old handler out first hands it back intact, so the caller can restore it later.
    TMessageHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

} // namespace qel::controls
