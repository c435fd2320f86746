// Local files the program reads but does not own: only regular files are read, and nothing
// else under their names (a FIFO, a device, a folder) can stall it.
#include "FifoTrap.h"
#include "util/RegularFile.h"
#include "util/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qel::util::ReadRegularFile;
using qel::util::TSettingsStore;

namespace {

class RegularFileTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    std::string path(const char *name) const { return m_dir.path().toStdString() + "/" + name; }
    void put(const char *name, const QByteArray &bytes)
    {
        QFile file(QString::fromStdString(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(RegularFileTest, ReadsRegularFilesUpToTheLimit)
{
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    put("data", bytes);
    const auto read = ReadRegularFile(path("data"), 70000);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(QByteArray::fromStdString(*read), bytes);
    EXPECT_FALSE(ReadRegularFile(path("data"), 69999).has_value()) << "one byte over the limit";
    put("empty", {});
    EXPECT_EQ(ReadRegularFile(path("empty"), 0), std::string());
    EXPECT_FALSE(ReadRegularFile(path("missing"), 100).has_value());
}

// A file that holds more than its size said when it was opened (the kernel's own files say 0) is
// read to its end, still up to the limit.
TEST_F(RegularFileTest, FilesLongerThanTheirSizeAreReadToTheEnd)
{
    QFile self(QStringLiteral("/proc/self/cmdline"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray expected = self.readAll();
    ASSERT_GT(expected.size(), 4);
    const auto read = ReadRegularFile("/proc/self/cmdline", 1u << 20);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(QByteArray::fromStdString(*read), expected);
    EXPECT_FALSE(ReadRegularFile("/proc/self/cmdline", 3).has_value()) << "over the limit as it is read";
}

TEST_F(RegularFileTest, NothingButRegularFilesIsRead)
{
    qel::test::FifoTrap trap;
    ASSERT_TRUE(trap.Add(path("fifo")));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_TRUE(trap.Finishes([&] {
        // A FIFO without a writer, an endless device, a folder.
        for (const std::string &p : {path("fifo"), std::string("/dev/zero"), path("folder")})
            EXPECT_FALSE(ReadRegularFile(p, 1u << 20).has_value()) << p;
    }));
}

TEST_F(RegularFileTest, SettingsStoreSkipsAFifoUnderItsNames)
{
    qel::test::FifoTrap trap;
    const std::string store = m_dir.path().toStdString();
    ASSERT_TRUE(trap.Add(store + "/0409.ini"));
    ASSERT_TRUE(trap.Add(store + "/Software.ini"));
    ASSERT_TRUE(trap.Add(store + "/Software.ini.lock"));
    TSettingsStore settings(m_dir.path());
    EXPECT_TRUE(trap.Finishes([&] {
        EXPECT_EQ(settings.ReadString("0409\\frmMain", "Caption", "default"), "default");
        EXPECT_TRUE(settings.ValueNames("0409\\frmMain").empty());
        const auto keys = settings.ReadSubKeyValues("0409");
        EXPECT_TRUE(!keys || keys->empty());
        const auto tables = settings.ReadSubKeyTables("0409");
        EXPECT_TRUE(!tables || tables->SubKeyCount() == 0);
        // A write replaces what stood under the name with a file of its own.
        EXPECT_TRUE(settings.WriteString("Software\\QEL", "x", "1"));
        EXPECT_EQ(settings.ReadString("Software\\QEL", "x"), "1");
    }));
}

} // namespace
