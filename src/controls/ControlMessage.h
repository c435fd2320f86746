// The messages the controls show to the developer on wrong use. They go through one replaceable
// handler so that tests can catch them instead of facing a modal box.
#pragma once

#include <QString>
#include <functional>

namespace qel::controls {

using TMessageHandler = std::function<void(const QString &text)>;

// Shows the text in a message box, or hands it to the handler set below.
void ShowControlMessage(const QString &text);

// Replaces the handler; an empty handler restores the message box. Returns the previous one.
TMessageHandler SetControlMessageHandler(TMessageHandler handler);

} // namespace qel::controls
