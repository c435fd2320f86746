/*
 * Checks the system helpers one area at a time: the wrapping 32-bit millisecond tick and the
 * elapsed test built on it, the clock readings, duration formatting, error-code texts, the flagged
 * and locked file stream, owned-object string lists, the debug notice category, the network
 * interface list and colour blending. Several tests change process-wide state (a time separator
 * source, a system colour resolver, logging rules, a message handler or TZ) and put the default
 * back before they end, so the tests after them see the normal behaviour.
 */
#include "util/SystemHelpers.h"
#include "util/Clock.h"
#include "util/Colors.h"
#include "util/NetworkInterfaces.h"
#include "util/QelFileStream.h"
#include "util/TickHelpers.h"

#include "TestClock.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <set>
#include <sys/file.h>

using namespace qel::util;

namespace {

// ---------------------------------------------------------------- ticks

TEST(TickElapsed, RulesAcrossTheWrap)
{
    // Each row gives a start tick, an interval, the current tick and whether the interval counts
    // as elapsed; the rows show it is elapsed only once now - start, taken modulo 2^32, exceeds
    // the interval, e.g. 1000 + 300 is not yet elapsed at 1300 but is at 1301.
    struct Case
    {
        uint32_t start, interval, now;
        bool elapsed;
    };
    // In the wrap rows start is 4294967000, so now = 100 lies 296 + 100 = 396 ms later: past an
    // interval of 300, short of 500. When now is below start, the top bit of start decides: set,
    // it is read as a wrap; clear, as the clock running backwards; either way it counts as
    // elapsed.
    const std::vector<Case> cases = {
        {0, 0, 0, false},
        {0, 0, 1, true},
        {1000, 300, 1300, false},
        {1000, 300, 1301, true},
        {1000, 300, 999, true},              // ran backwards: counts as elapsed
        {0xFFFFFFFFu - 295, 300, 100, true}, // 396 ms across the wrap
        {0xFFFFFFFFu - 295, 500, 100, false},
        {0xFFFFFFFFu, 0, 0, true}, // 1 ms across the wrap
        {0xFFFFFFFFu, 1, 0, false},
        {0x80000000u, 10, 0x7FFFFFFFu, true},     // top bit set, now below: a wrap of 2^32 - 1 ms
        {0x7FFFFFFFu, 10, 0x7FFFFFF0u, true},     // top bit clear: backwards
        {0x90000000u, 0xFFFFFFFFu, 0x10u, false}, // the whole range never elapses
    };
    // The streamed values name the failing row, since every row is reported under the one test.
    for (const auto &c : cases)
        EXPECT_EQ(TickElapsed(c.start, c.interval, c.now), c.elapsed)
            << "start " << c.start << " interval " << c.interval << " now " << c.now;
}

TEST(TickElapsed, NowReadsTheSettableClock)
{
    // The test clock starts 256 ms before the 32-bit tick wraps, so both advances carry it across
    // zero and the check must work modulo 2^32.
    qel::test::TestClock clock(0xFFFFFF00u);
    const uint32_t start = GetTickCount();
    EXPECT_FALSE(TickElapsedNow(start, 300));
    clock.advance(300);
    // Exactly the interval has passed, which is not yet elapsed; one more millisecond is.
    EXPECT_FALSE(TickElapsedNow(start, 300));
    clock.advance(1);
    EXPECT_TRUE(TickElapsedNow(start, 300)) << "tick " << clock.tick();
}

// The system clocks themselves, whatever source is installed: the tick is CLOCK_MONOTONIC in
// milliseconds cut to 32 bits, the date-time the local wall clock in days since 1899-12-30.
TEST(SystemClocks, TickCountIsTheMonotonicMilliseconds)
{
    // Reads CLOCK_MONOTONIC directly and cuts it to 32 bits the same way: seconds times 1000 plus
    // whole milliseconds from the nanoseconds.
    auto monotonicMs = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    };
    qel::test::TestClock clock(5); // an installed source does not change the system's reading
    for (int i = 0; i < 20; ++i) {
        const uint32_t before = monotonicMs();
        const uint32_t tick = SystemTickCount();
        const uint32_t after = monotonicMs();
        // Unsigned differences keep the bracket valid across a wrap: tick - before <= after -
        // before holds only if tick lies between the two readings modulo 2^32.
        EXPECT_LE(tick - before, after - before) << before << " " << tick << " " << after;
    }
    // GetTickCount still gives the test clock's value, so the installed source and the system
    // reading stay separate.
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST(SystemClocks, NowIsTheLocalWallClockInDays)
{
    // TZ is saved, or its absence noted, so the zone can be put back after the loop changes it.
    const char *savedZone = std::getenv("TZ");
    const std::string saved = savedZone ? savedZone : "";
    auto realtimeSeconds = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    const double tolerance = 0.002 / 86400.0; // 2 ms
    // Five and a half hours east of UTC, then as many west of it.
    for (const auto &[zone, offsetSeconds] : {std::pair{"QEL-5:30", 19800.0}, std::pair{"QEL+5:30", -19800.0}}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        // 25569 is the day count from 1899-12-30 to the Unix epoch; adding the zone offset in
        // seconds before dividing by 86400 turns UTC seconds into local days.
        const double before = 25569.0 + (realtimeSeconds() + offsetSeconds) / 86400.0;
        const double now = SystemNow();
        const double after = 25569.0 + (realtimeSeconds() + offsetSeconds) / 86400.0;
        // The result must fall between the two bracketing readings, each widened by 2 ms expressed
        // in days.
        EXPECT_GE(now, before - tolerance) << zone;
        EXPECT_LE(now, after + tolerance) << zone;
    }
    // Restoring TZ and calling tzset again keeps later tests on the original zone.
    if (savedZone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(WrapSub, DifferenceModulo2To32)
{
    // 5 - 10 wraps to 2^32 - 5 = 4294967291; 100 - 4294967000 wraps to 396, the same span used in
    // the tick cases.
    uint32_t a = 5;
    WrapSub(a, 10);
    EXPECT_EQ(a, 4294967291u);
    a = 100;
    WrapSub(a, 0xFFFFFFFFu - 295);
    EXPECT_EQ(a, 396u);
}

// ---------------------------------------------------------------- durations

TEST(FormatDuration, TimeOfDayAndSpans)
{
    // Fields follow FormatDuration's arguments in order: a value in days, the decimal count,
    // whether it is a span (hours may pass 24) or a time of day (whole days dropped), the minimum
    // hour width, and the expected text.
    struct Case
    {
        double days;
        int decimals;
        bool isSpan;
        int minHourDigits;
        std::string text;
    };
    const double ms = 1.0 / 86400000.0;
    // 0.999999999 days is 86399999.91 ms, which rounds up to 24:00:00.000 rather than wrapping to
    // 0. A span of 1e9 days is capped at 2e9 s: 555555 h is 1999998000 s, leaving 2000 s = 33:20.
    // Hour padding stops at six digits even when nine are asked for, decimals above 7 act as 7 and
    // below 0 as 0, and NaN prints as zero.
    const std::vector<Case> cases = {
        {0.5, 3, false, 1, "12:00:00.000"},
        {0.999999999, 3, false, 1, "24:00:00.000"},
        {45000.5, 3, false, 1, "12:00:00.000"}, // the date part is dropped
        {(9 * 3600 + 5 * 60 + 3.25) / 86400.0, 3, false, 1, "9:05:03.250"},
        {14.0 / 24.0, 3, false, 1, "14:00:00.000"},
        {(9 * 3600 + 5 * 60 + 3) / 86400.0, 0, false, 1, "9:05:03"},
        {(9 * 3600 + 5 * 60 + 3) / 86400.0, 0, false, 2, "09:05:03"},
        {(3 * 3600) / 86400.0 + 120 * ms, 1, false, 0, "3:00:00.1"},
        {(9 * 3600 + 5 * 60 + 3.001) / 86400.0, 3, false, 1, "9:05:03.001"}, // 1 and 999 of 1000
        {(9 * 3600 + 5 * 60 + 3.999) / 86400.0, 3, false, 1, "9:05:03.999"}, // stay as they are
        {1.5, 0, true, 1, "36:00:00"},
        {1.5, 0, false, 1, "12:00:00"},
        {1000.0 / 24.0, 0, true, 1, "1000:00:00"},
        {100.0 / 24.0, 0, true, 1, "100:00:00"},
        {5.0 / 24.0, 0, true, 4, "0005:00:00"},
        {5.0 / 24.0, 0, true, 9, "000005:00:00"},
        {1e9, 0, true, 1, "555555:33:20"}, // limited to 2e9 seconds
        {-1.0 / 24.0, 0, true, 1, "-1:00:00"},
        {-0.5 / 86400.0, 1, true, 1, "-0:00:00.5"}, // below a second, still negative
        {-0.01 / 86400.0, 1, true, 1, "0:00:00.0"},  // rounds to zero: no sign
        {(1 + 1e-7) / 86400.0, 7, true, 1, "0:00:01.0000000"}, // f = 1 counts as 0
        {(1 - 1e-7) / 86400.0, 7, true, 1, "0:00:01.0000000"}, // f = scale - 1 carries
        {(1 + 2e-7) / 86400.0, 7, true, 1, "0:00:01.0000002"},
        {1.0 / 86400.0, 12, true, 1, "0:00:01.0000000"}, // decimals limited to 7
        {0.0, -3, true, 1, "0:00:00"},
        {std::nan(""), 1, true, 1, "0:00:00.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDuration(c.days, c.decimals, c.isSpan, c.minHourDigits), c.text)
            << "days " << c.days << " decimals " << c.decimals << " span " << c.isSpan << " min "
            << c.minHourDigits;
}

TEST(FormatDuration, UsesTheInstalledTimeSeparator)
{
    // The source is asked on each call; an empty function brings back ':', and resetting it keeps
    // the other duration tests on the default.
    SetTimeSeparatorSource([] { return std::string("."); });
    EXPECT_EQ(FormatDuration(0.5, 0, false, 1), "12.00.00");
    SetTimeSeparatorSource({});
    EXPECT_EQ(FormatDuration(0.5, 0, false, 1), "12:00:00");
}

// ---------------------------------------------------------------- error texts

TEST(SysErrorText, KnownUnknownAndSpecialCodes)
{
    // Codes without a text come out as "Error " and eight uppercase hex digits of the value read
    // as unsigned, so -1 becomes FFFFFFFF.
    EXPECT_EQ(SysErrorText(536936447), "Error 2000FFFF");
    EXPECT_EQ(SysErrorText(-1), "Error FFFFFFFF");
    EXPECT_EQ(SysErrorText(632), "Parameter dwSize of the passed structure is not filled.");
    // Small codes share errno's numbering and get the system's message, while the codes from 10000
    // up have fixed texts.
    EXPECT_EQ(SysErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SysErrorText(10048), "The address and port are already in use");
    EXPECT_EQ(SysErrorText(10054), "The connection was reset by the remote host");
    // Each of these codes must have a real text: neither the hex fallback nor empty.
    for (const int code : {10022, 10049, 10053, 10058, 10060, 10061, 11001}) {
        const std::string text = SysErrorText(code);
        EXPECT_FALSE(text.starts_with("Error ")) << code << ": " << text;
        EXPECT_FALSE(text.empty()) << code;
    }
}

// The socket layer's error numbers and the errno values they stand for.
TEST(SysErrorText, SocketCodesFromErrnoAndTheirOwnTexts)
{
    struct Pair
    {
        int code, errnoValue;
    };
    // Each socket code paired with the errno value that SocketErrorFromErrno must map onto it.
    const Pair pairs[] = {
        {10004, EINTR},          {10009, EBADF},           {10013, EACCES},          {10014, EFAULT},
        {10022, EINVAL},         {10024, EMFILE},          {10035, EWOULDBLOCK},     {10036, EINPROGRESS},
        {10037, EALREADY},       {10038, ENOTSOCK},        {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
        {10041, EPROTOTYPE},     {10042, ENOPROTOOPT},     {10043, EPROTONOSUPPORT}, {10044, ESOCKTNOSUPPORT},
        {10045, EOPNOTSUPP},     {10046, EPFNOSUPPORT},    {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},
        {10049, EADDRNOTAVAIL},  {10050, ENETDOWN},        {10051, ENETUNREACH},     {10052, ENETRESET},
        {10053, ECONNABORTED},   {10054, ECONNRESET},      {10055, ENOBUFS},         {10056, EISCONN},
        {10057, ENOTCONN},       {10058, ESHUTDOWN},       {10060, ETIMEDOUT},       {10061, ECONNREFUSED},
        {10064, EHOSTDOWN},      {10065, EHOSTUNREACH},
    };
    // The set collapses duplicates, so the size check below proves that all 34 mapped codes and
    // the four extra ones have distinct texts.
    std::set<std::string> texts;
    for (const Pair &p : pairs) {
        EXPECT_EQ(SocketErrorFromErrno(p.errnoValue), p.code) << "errno " << p.errnoValue;
        texts.insert(SysErrorText(p.code));
    }
    // Codes without an errno still have a text of their own.
    for (const int code : {10093, 11001, 11002, 11004})
        texts.insert(SysErrorText(code));
    EXPECT_EQ(texts.size(), std::size(pairs) + 4) << "every code has a text of its own";
    for (const std::string &text : texts)
        EXPECT_FALSE(text.starts_with("Error ")) << text;

    // Zero stays zero, and an errno with no socket code passes through unchanged.
    EXPECT_EQ(SocketErrorFromErrno(0), 0);
    for (const int plain : {ENOENT, EPERM, EIO})
        EXPECT_EQ(SocketErrorFromErrno(plain), plain) << "no socket code: the errno value itself";
}

// ---------------------------------------------------------------- file stream

TEST(TQelFileStream, OpensWithTheGivenFlags)
{
    // QTemporaryDir removes the directory and the file in it when the test ends.
    QTemporaryDir dir;
    const std::string name = dir.filePath(QStringLiteral("log.txt")).toStdString();
    {
        // Arguments as used here: path, open access flags, a flock lock mode (0 for none) and the
        // creation flags; O_EXCL succeeds only because the file is new.
        TQelFileStream stream(name, O_WRONLY, 0, O_CREAT | O_EXCL);
        EXPECT_TRUE(stream.WriteText("hello"));
        EXPECT_EQ(stream.Size(), 5);
    }
    // O_EXCL on an existing file fails with the creation error.
    try {
        TQelFileStream again(name, O_WRONLY, 0, O_CREAT | O_EXCL);
        ADD_FAILURE() << "opened an existing file with O_EXCL";
    } catch (const EFCreateError &error) {
        // The message names the path, and ErrorCode keeps the errno of the failed open.
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + name);
        EXPECT_EQ(error.ErrorCode(), EEXIST);
    }
    {
        // Appending under a shared lock puts " world" after the five bytes already written, giving
        // 11.
        TQelFileStream append(name, O_WRONLY | O_APPEND, LOCK_SH, 0);
        EXPECT_TRUE(append.WriteText(" world"));
    }
    {
        TQelFileStream read(name, O_RDWR, LOCK_EX, 0);
        // The zeroed buffer supplies the terminator std::string needs, since Read fills only 11 of
        // its 32 bytes.
        char buffer[32] = {};
        EXPECT_EQ(read.Read(buffer, sizeof buffer), 11);
        EXPECT_EQ(std::string(buffer), "hello world");
        // Seeking 5 back from the end of 11 bytes lands at 6, where "world" starts; reading it
        // leaves the position at 11.
        EXPECT_EQ(read.Seek(-5, TQelFileStream::soEnd), 6);
        EXPECT_EQ(read.Read(buffer, 5), 5);
        EXPECT_EQ(std::string(buffer, 5), "world");
        EXPECT_EQ(read.Position(), 11);
        // Another exclusive opener is refused while this one holds the file.
        EXPECT_THROW(TQelFileStream(name, O_RDONLY, LOCK_EX, 0), EFCreateError);
        // SetSize cuts the file back to "hello" through the handle that holds the lock.
        EXPECT_TRUE(read.SetSize(5));
        EXPECT_EQ(read.Size(), 5);
    }
    {
        // O_TRUNC empties the file even though no creation flag is given.
        TQelFileStream truncate(name, O_WRONLY, 0, O_TRUNC);
        EXPECT_EQ(truncate.Size(), 0);
    }
    // A path under a directory that does not exist fails with the same creation exception.
    EXPECT_THROW(
        TQelFileStream(dir.filePath(QStringLiteral("missing/x")).toStdString(), O_WRONLY, 0, O_CREAT),
        EFCreateError);
}

// ---------------------------------------------------------------- object lists

struct Tracked
{
    // Counts live instances through a shared counter, so the test can tell which list operations
    // destroy the owned objects.
    explicit Tracked(int *alive) : m_alive(alive) { ++*m_alive; }
    ~Tracked() { --*m_alive; }
    int *m_alive;
};

TEST(ListObjects, FreeDetachesAndClearRemoves)
{
    int alive = 0;
    TObjectStringList<Tracked> list;
    list.emplace_back("a", std::make_unique<Tracked>(&alive));
    // The null entry checks that both helpers pass over entries without an object.
    list.emplace_back("b", nullptr);
    list.emplace_back("c", std::make_unique<Tracked>(&alive));
    ASSERT_EQ(alive, 2);
    // FreeListObjects destroys every object but keeps the names and the entries, leaving each
    // pointer null.
    FreeListObjects(&list);
    EXPECT_EQ(alive, 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].first, "c");
    EXPECT_EQ(list[2].second, nullptr);
    list[0].second = std::make_unique<Tracked>(&alive);
    // ClearListWithObjects destroys the objects and then removes the entries.
    ClearListWithObjects(&list);
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(list.empty());
    // A null list pointer is accepted by both helpers.
    FreeListObjects<Tracked>(nullptr);
    ClearListWithObjects<Tracked>(nullptr);
}

TEST(DebugNotice, IsSilentByDefault)
{
    // The category is named qel.debug and its debug output is off until a rule enables it.
    EXPECT_FALSE(lcQelDebug().isDebugEnabled());
    EXPECT_STREQ(lcQelDebug().categoryName(), "qel.debug");
    DebugNotice("ses peknej jeliman");
}

// Collects the notices the handler below receives, each followed by ';'.
std::string g_notices;

TEST(DebugNotice, ShowsWithADebugRuleForItsCategory)
{
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            // Only debug messages from the qel.debug category are recorded, so other Qt output
            // during the test does not disturb the result.
            if (type == QtDebugMsg && context.category && std::string(context.category) == "qel.debug")
                g_notices += message.toStdString() + ";";
        });
    // A rule's last ".debug" names the message type, so "qel.debug=true" is about a category "qel".
    QLoggingCategory::setFilterRules(QStringLiteral("qel.debug=true"));
    DebugNotice("one");
    // Naming the category in full plus ".debug" enables it, so only "two" is recorded; the empty
    // rules after it return to the default and "three" is dropped.
    QLoggingCategory::setFilterRules(QStringLiteral("qel.debug.debug=true"));
    DebugNotice("two");
    QLoggingCategory::setFilterRules(QString());
    DebugNotice("three");
    // The previous handler is put back before the check, so later tests log through it again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_notices, "two;");
}

// ---------------------------------------------------------------- interfaces

TEST(GetNetworkInterfaces, LoopbackRecordIsComplete)
{
    TQelNetworkInterfaceList list = {TQelNetworkInterface{}, TQelNetworkInterface{}};
    ASSERT_TRUE(GetNetworkInterfaces(list));
    // At most 31 interfaces are expected.
    ASSERT_LE(list.size(), 31u);
    const TQelNetworkInterface *loopback = nullptr;
    for (const auto &entry : list) {
        // Each record must be self-consistent: the network is the address masked, the directed
        // broadcast is the network with every host bit set, and only the three low flag bits may
        // be used.
        EXPECT_EQ(entry.Network, entry.Address & entry.Mask);
        EXPECT_EQ(entry.DirectedBroadcast, entry.Network | ~entry.Mask);
        EXPECT_EQ(entry.Flags & ~7u, 0u);
        // Addresses are in network byte order, hence htonl on the host-order constants.
        if (entry.Address == htonl(INADDR_LOOPBACK))
            loopback = &entry;
    }
    ASSERT_NE(loopback, nullptr) << "no 127.0.0.1 among " << list.size() << " interfaces";
    EXPECT_EQ(loopback->Flags & kIffLoopback, kIffLoopback);
    EXPECT_EQ(loopback->Flags & kIffUp, kIffUp);
    EXPECT_EQ(loopback->Mask, htonl(0xFF000000u));
    EXPECT_EQ(loopback->Network, htonl(0x7F000000u));
    EXPECT_EQ(loopback->DirectedBroadcast, htonl(0x7FFFFFFFu));
    EXPECT_EQ(loopback->Name, "lo");
    // The index must match the kernel's for "lo" and be nonzero, as if_nametoindex gives 0 for an
    // unknown name.
    EXPECT_EQ(loopback->Index, ::if_nametoindex("lo"));
    EXPECT_NE(loopback->Index, 0u);
}

// ---------------------------------------------------------------- colours

TEST(BlendColors, ChannelsMoveTowardTheSecond)
{
    // Each row blends first toward second by numerator/denominator and gives the expected colour.
    struct Case
    {
        TColor first, second;
        int denominator, numerator;
        TColor result;
    };
    // Per channel the result is first + (second - first) * numerator / denominator with the
    // quotient cut toward zero, then clamped to 0-255: 255 + (-255 * 30 / 100) is 255 - 76 = 179,
    // and 100 + (-100 * -200 / 100) = 300 clamps to 255. clNone on either side gives clNone, and a
    // zero denominator returns first as it is, while clBtnFace blended by 0/100 comes back
    // resolved to 240,240,240.
    const std::vector<Case> cases = {
        {RGBColor(0, 0, 0), RGBColor(255, 255, 255), 100, 30, RGBColor(76, 76, 76)},
        {RGBColor(255, 255, 255), RGBColor(0, 0, 0), 100, 30, RGBColor(179, 179, 179)},
        {RGBColor(10, 20, 30), RGBColor(20, 10, 40), 3, 1,
         RGBColor(13, 17, 33)}, // toward zero: 20-3.33 -> 17
        {RGBColor(1, 2, 3), RGBColor(4, 5, 6), 0, 50, RGBColor(1, 2, 3)},
        {clNone, clWhite, 100, 50, clNone},
        {clWhite, clNone, 100, 50, clNone},
        {clBtnFace, clBlack, 100, 0, RGBColor(240, 240, 240)},
        {clBtnFace, clBlack, 100, 100, clBlack},
        {clBtnFace, clBtnFace, 0, 0, clBtnFace}, // denominator 0: first unchanged
        {RGBColor(0, 0, 0), RGBColor(255, 255, 255), 100, 200, RGBColor(255, 255, 255)}, // kept within 0-255
        {RGBColor(100, 100, 100), RGBColor(0, 0, 0), 100, -200, RGBColor(255, 255, 255)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BlendColors(c.first, c.second, c.denominator, c.numerator), c.result)
            << std::hex << c.first << " " << c.second << " " << std::dec << c.numerator << "/"
            << c.denominator;
}

TEST(BlendColors, SystemColoursResolveThroughTheResolver)
{
    // The resolver answers only for COLOR_BTNFACE; nullopt for any other index sends the lookup to
    // the built-in table.
    SetSystemColorResolver([](int index) -> std::optional<TColor> {
        if (index == COLOR_BTNFACE)
            return RGBColor(100, 0, 0);
        return std::nullopt;
    });
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(100, 0, 0));
    EXPECT_EQ(ColorToRGB(clWindow), RGBColor(255, 255, 255)) << "unresolved indices use the table";
    // Blending uses the resolved colour, so a red of 100 halves to 50 toward black.
    EXPECT_EQ(BlendColors(clBtnFace, clBlack, 2, 1), RGBColor(50, 0, 0));
    // An empty resolver restores the table for every index.
    SetSystemColorResolver({});
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(240, 240, 240));
    // For 0x02123456 only the low 24 bits come back.
    EXPECT_EQ(ColorToRGB(0x02123456u), 0x123456u);
}

} // namespace
