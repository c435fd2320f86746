// Operating-system error texts, the developer's debug notices and the freeing of objects that
// string lists carry.
#pragma once

#include <QLoggingCategory>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The category of DebugNotice, "qel.debug": its debug messages are off unless a rule enables
// them, e.g. QT_LOGGING_RULES="qel.debug.debug=true". A rule's last ".debug" names the message
// type, so "qel.debug=true" would be about a category "qel" and enables nothing here.
Q_DECLARE_LOGGING_CATEGORY(lcQelDebug)

namespace qel::util {

// The message text of an error code. errno codes give their C library text; the socket error
// codes of the Windows socket layer (10004-11004, e.g. 10048 address in use, 10054 connection
// reset) give our own texts, so transports may report either. An unknown code gives
// "Error " and 8 upper-case hex digits ("Error 2000FFFF"), 632 a text of its own. Trailing line
// breaks and blanks are dropped; a text ending in one "." keeps exactly one.
[[nodiscard]] std::string SysErrorText(int code);
// The socket error code (10000 + ...) of an errno value from a socket call, or the errno value
// itself when it has none.
[[nodiscard]] int SocketErrorFromErrno(int errnoValue);

// A notice for the developer at points that should not be reached; no effect on the program.
void DebugNotice(std::string_view text);

// A string list whose items may carry an object (a name with an owned object). FreeListObjects
// detaches and destroys the objects and keeps the names; ClearListWithObjects also removes the
// items. An absent list (nullptr) is ignored.
template <typename T> using TObjectStringList = std::vector<std::pair<std::string, std::unique_ptr<T>>>;

template <typename T> void FreeListObjects(TObjectStringList<T> *list)
{
    if (!list)
        return;
    for (auto &item : *list) {
        // Detach first, so the item never points at an object being destroyed.
        std::unique_ptr<T> object = std::move(item.second);
        object.reset();
    }
}

template <typename T> void ClearListWithObjects(TObjectStringList<T> *list)
{
    if (!list)
        return;
    FreeListObjects(list);
    list->clear();
}

} // namespace qel::util
