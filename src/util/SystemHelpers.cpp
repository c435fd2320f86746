/*
 * Turns error codes into message texts and errno values into socket error codes, using the socket
 * table in this file for both directions. SysErrorText looks a code up in that table first, then
 * in the C library, and falls back to a hex text; every text it finds goes through trimMessage.
 * DebugNotice writes to the lcQelDebug category, which this file defines.
 */
#include "util/SystemHelpers.h"

#include "util/TextHelpers.h"

#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcQelDebug, "qel.debug", QtWarningMsg)

namespace qel::util {

namespace {

struct SocketError
{
    int code;
    int errnoValue; // the matching errno, 0 when there is none
    const char *text;
};

// Socket error codes transports report (the Windows socket layer's numbers), with texts of our own.
constexpr SocketError kSocketErrors[] = {
    {10004, EINTR, "The blocking socket call was interrupted"},
    {10009, EBADF, "The socket handle is not valid"},
    {10013, EACCES, "Access to the socket was denied"},
    {10014, EFAULT, "A socket call was given a bad address"},
    {10022, EINVAL, "An invalid argument was given to the socket"},
    {10024, EMFILE, "Too many sockets are open"},
    {10035, EWOULDBLOCK, "The socket operation would block"},
    {10036, EINPROGRESS, "A blocking socket operation is in progress"},
    {10037, EALREADY, "The operation is already in progress on this socket"},
    {10038, ENOTSOCK, "The handle is not a socket"},
    {10039, EDESTADDRREQ, "A destination address is required"},
    {10040, EMSGSIZE, "The message is too long for the socket"},
    {10041, EPROTOTYPE, "The protocol is wrong for this socket type"},
    {10042, ENOPROTOOPT, "The socket option is not known or not supported"},
    {10043, EPROTONOSUPPORT, "The protocol is not supported"},
    {10044, ESOCKTNOSUPPORT, "The socket type is not supported"},
    {10045, EOPNOTSUPP, "The operation is not supported on this socket"},
    {10046, EPFNOSUPPORT, "The protocol family is not supported"},
    {10047, EAFNOSUPPORT, "The address family is not supported by the protocol"},
    {10048, EADDRINUSE, "The address and port are already in use"},
    {10049, EADDRNOTAVAIL, "The requested address is not valid on this computer"},
    {10050, ENETDOWN, "The network is down"},
    {10051, ENETUNREACH, "The network cannot be reached"},
    {10052, ENETRESET, "The connection was dropped by a network reset"},
    {10053, ECONNABORTED, "The connection was aborted on this computer"},
    {10054, ECONNRESET, "The connection was reset by the remote host"},
    {10055, ENOBUFS, "No buffer space is available for the socket"},
    {10056, EISCONN, "The socket is already connected"},
    {10057, ENOTCONN, "The socket is not connected"},
    {10058, ESHUTDOWN, "The socket has been shut down"},
    {10060, ETIMEDOUT, "The connection attempt timed out"},
    {10061, ECONNREFUSED, "The connection was refused by the remote host"},
    {10064, EHOSTDOWN, "The remote host is down"},
    {10065, EHOSTUNREACH, "The remote host cannot be reached"},
    {10093, 0, "The socket library has not been started"},
    {11001, 0, "The host name is not known"},
    {11002, 0, "The host name could not be resolved at this time; try again later"},
    {11004, 0, "The host name has no address of the requested type"},
};

// Scans the table in order and returns the first text with this code; codes not in the table give
// nullptr.
const char *socketErrorText(int code)
{
    for (const auto &entry : kSocketErrors)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

// Drops trailing CR, LF and blanks and one trailing "."; a dropped dot comes back as one "."
// at the end. A second "." stops the trimming, so "..." endings stay as they are.
std::string trimMessage(std::string text)
{
    size_t end = text.size();
    bool dot = false;
    // Stops at index 1, so the first character is never trimmed. "Fail . \n" loses the line break,
    // the blank, the dot and the blank before it, giving "Fail" and then "Fail.".
    while (end > 1) {
        const char c = text[end - 1];
        if (c == '\r' || c == '\n' || c == ' ') {
            --end;
        } else if (c == '.' && !dot) {
            dot = true;
            --end;
        } else {
            break;
        }
    }
    text.resize(end);
    if (dot)
        text += '.';
    return text;
}

} // namespace

std::string SysErrorText(int code)
{
    const char *text = socketErrorText(code);
    // Codes found in the socket table never reach the C library. Negative codes also skip the C
    // library and go to the fallback.
    if (!text && code >= 0)
        text = ::strerrordesc_np(code); // nullptr for codes the C library does not know
    // An empty text is treated the same as no text.
    if (!text || !*text) {
        if (code == 632)
            return "Parameter dwSize of the passed structure is not filled.";
        std::string unknown = "Error ";
        // The unsigned cast prints negative codes in two's complement, so -1 gives "Error
        // FFFFFFFF".
        const auto value = static_cast<uint32_t>(code);
        // Takes nibbles from the highest to the lowest: 0x2000FFFF gives the digits
        // 2,0,0,0,F,F,F,F.
        for (int shift = 28; shift >= 0; shift -= 4)
            unknown += HexDigit(static_cast<int>((value >> shift) & 15));
        return unknown;
    }
    return trimMessage(text);
}

int SocketErrorFromErrno(int errnoValue)
{
    // Without this check, errno 0 would match the first table entry with errnoValue 0 (10093) and
    // return that code.
    if (errnoValue == 0)
        return 0;
    // When several entries share an errno value, the first one in table order wins.
    for (const auto &entry : kSocketErrors)
        if (entry.errnoValue == errnoValue)
            return entry.code;
    // An errno value with no table entry is returned unchanged.
    return errnoValue;
}

void DebugNotice(std::string_view text)
{
    // The text goes through "%.*s" with an explicit length because a string_view need not end in a
    // NUL.
    qCDebug(lcQelDebug, "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace qel::util
