/*
 * Tests TIniFile, the settings file reader and writer: a file is loaded when the object is built,
 * Read calls answer from that copy with the caller's default for anything missing or unusable,
 * Write calls change it and set Modified, and UpdateFile writes it back and clears Modified. The
 * tests check key lookup and conversions, where written keys go, encodings, garbage and
 * unreachable files, permissions, and memory use. peakGrowthOfLoading does a load in a forked
 * child and sends back the address-space growth through a pipe. Unprivileged drops root so that
 * permission checks really apply.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "settings/IniFile.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Each test gets its own temporary directory, removed afterwards; path() names a file inside it,
// Cfg.ini unless told otherwise.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name = QStringLiteral("Cfg.ini")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// The highest address-space size this process has had, in KiB ("VmPeak").
long vmPeakKib() {
    // Linux only. Returns -1 when the status file cannot be opened or has no VmPeak line.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    // The number follows the label in kB, and strtol skips the blanks before it: "VmPeak:   123456
    // kB" gives 123456.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmPeak:", 7) == 0) kib = std::strtol(line + 7, nullptr, 10);
    std::fclose(f);
    return kib;
}

// How far the address space grows above its size at the start (KiB) while a
// fresh child process loads path and reads the key [S] Last from it; -1 when
// it could not be measured. *value gets what the child read.
long peakGrowthOfLoading(const QString& path, int* value) {
    // The pipe carries two longs from the child to the parent.
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    // The load runs in a child so that any earlier high mark of the test process cannot hide the
    // growth it causes.
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // A forked process starts its peak afresh at its current size.
        ::close(fds[0]);
        // result[0] is the growth, with -1 meaning not measured, and result[1] is the value read.
        long result[2] = {-1, 0};
        const long before = vmPeakKib();
        {
            const TIniFile ini(path);
            result[1] = ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Last"), -1);
        }
        const long after = vmPeakKib();
        // The growth is set only when both readings succeeded; otherwise the -1 above is sent.
        if (before >= 0 && after >= 0) result[0] = after - before;
        (void)!::write(fds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    long result[2] = {-1, 0};
    // A short read or a child that did not exit normally both count as "not measured".
    const bool got = ::read(fds[0], result, sizeof result) == ssize_t(sizeof result);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status)) return -1;
    *value = int(result[1]);
    // Example: readings of 200000 before and 203000 after give 3000 KiB.
    return result[0];
}

}  // namespace

TEST_F(IniFileTest, ReadsKeysWithDefaultsAndConversions) {
    // This file covers a key before any section, a comment line, hex in both 0x and $ forms, a key
    // name with blanks and a second key with the same name, quoting, an empty value, an '=' inside
    // a value, and a second section differing only in case.
    ASSERT_TRUE(writeBytes(path(),
                           "lost=before any section\n"
                           "; a comment\n"
                           "[NET]\n"
                           "NETPort=0x1F90\n"
                           "Hex2=$10\n"
                           "[Device]\n"
                           "IsVoltage2=yes\n"
                           "IsEletric1=2\n"
                           "IsEletric2=-1\n"
                           "IsEletric3=0\n"
                           "  devid  =  17  \n"
                           "DevId=99\n"
                           "[Cloud]\n"
                           "UserName=\"  quoted  \"\n"
                           "Empty=\n"
                           "Single='x'\n"
                           "Mixed=\"x'\n"
                           "Eq=a=b\n"
                           "[device]\n"
                           "Second=1\n"));
    const TIniFile ini(path());
    EXPECT_FALSE(ini.ReadFailed());
    // "0x1F90" reads as 8080 and "$10" as 16.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 28899), 8080);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("Hex2"), 0), 16);
    // "yes" is not a number, so ReadBool returns whatever default it is given.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Device"), QStringLiteral("IsVoltage2"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Device"), QStringLiteral("IsVoltage2"), false));
    // Any nonzero integer, negative ones too, is true; only 0 is false.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Device"), QStringLiteral("IsEletric1"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Device"), QStringLiteral("IsEletric2"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Device"), QStringLiteral("IsEletric3"), true));
    // Names ignore case and blanks; the first key of a name counts.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("DEVICE"), QStringLiteral("DevId"), 0), 17);
    // Matching quotes are stripped and the blanks inside them kept.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QString()), QStringLiteral("  quoted  "));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
    // An empty value reads as an empty string, but as a number it falls back to the default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Cloud"), QStringLiteral("Empty"), 5), 5);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("Single"), QString()), QStringLiteral("x"));
    // Quotes of different kinds do not pair, so the value stays as written.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("Mixed"), QString()), QStringLiteral("\"x'"));
    // Only the first '=' splits the name from the value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("Eq"), QString()), QStringLiteral("a=b"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("Missing"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Nowhere"), QStringLiteral("DevId"), -3), -3);
    // Keys before the first section belong to none; a repeated section is not read.
    EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("lost"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Device"), QStringLiteral("Second")));
    // Each section is listed once, in file order, under its first spelling.
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{QStringLiteral("NET"), QStringLiteral("Device"), QStringLiteral("Cloud")}));
    // The section name matches regardless of case, and the keys are listed in file order.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("net")), (QStringList{QStringLiteral("NETPort"), QStringLiteral("Hex2")}));
}

// The cut counts characters, not bytes. Each of the 3000 characters in Z takes three UTF-8 bytes,
// yet 2047 of them are kept. Q has exactly 2047 characters and is kept whole.
TEST_F(IniFileTest, TextsAreCutAt2047Characters) {
    QByteArray data = "[S]\nA=" + QByteArray(3000, 'a') + "\nZ=" + QString(3000, QChar(0x4E2D)).toUtf8() + "\n";
    // A character outside the basic plane straddling the cut is dropped whole.
    data += "P=" + QByteArray(2046, 'b') + QString::fromUtf8("😀c").toUtf8() + "\n";
    // The character in P would fill places 2047 and 2048, so keeping it would split it; the value
    // keeps its 2046 'b's.
    data += "Q=" + QByteArray(2047, 'q') + "\n";
    ASSERT_TRUE(writeBytes(path(), data));
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("A"), QString()), QString(2047, QLatin1Char('a')));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Z"), QString()), QString(2047, QChar(0x4E2D)));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("P"), QString()), QString(2046, QLatin1Char('b')));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Q"), QString()), QString(2047, QLatin1Char('q')));
}

// Rewriting a key drops the blanks around '=' and keeps the CRLF endings. A new key goes right
// after the last key of its section, so it lands before the blank line and before the junk line. A
// missing section is appended at the end, and a bool is written as 1.
TEST_F(IniFileTest, WritesKeepEveryOtherLineAndTheOrder) {
    const QByteArray before =
        "; head comment\r\n"
        "[AT]\r\n"
        "ATMaxReSendNum = 3\r\n"
        "WaitModuleRespond=0\r\n"
        "\r\n"
        "; next section\r\n"
        "[Device]\r\n"
        "DevId=1\r\n"
        "junk line without equals\r\n";
    ASSERT_TRUE(writeBytes(path(), before));
    TIniFile ini(path());
    // The key name differs only in case and the value is unchanged, so nothing counts as modified.
    ini.WriteInteger(QStringLiteral("Device"), QStringLiteral("devid"), 1);
    EXPECT_FALSE(ini.Modified()) << "writing the value already there changes nothing";
    ini.WriteInteger(QStringLiteral("AT"), QStringLiteral("ATMaxReSendNum"), 5);
    ini.WriteInteger(QStringLiteral("AT"), QStringLiteral("DelaySend"), 10);
    ini.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 28899);
    ini.WriteBool(QStringLiteral("NET"), QStringLiteral("Flag"), true);
    ini.WriteString(QStringLiteral("Device"), QStringLiteral("Name"), QString::fromUtf8("模块"));
    EXPECT_TRUE(ini.Modified());
    ASSERT_TRUE(ini.UpdateFile()) << ini.ErrorString().toStdString();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(readBytes(path()), QByteArray("; head comment\r\n"
                                            "[AT]\r\n"
                                            "ATMaxReSendNum=5\r\n"
                                            "WaitModuleRespond=0\r\n"
                                            "DelaySend=10\r\n"
                                            "\r\n"
                                            "; next section\r\n"
                                            "[Device]\r\n"
                                            "DevId=1\r\n"
                                            "Name=\xE6\xA8\xA1\xE5\x9D\x97\r\n"
                                            "junk line without equals\r\n"
                                            "[NET]\r\n"
                                            "NETPort=28899\r\n"
                                            "Flag=1\r\n"));
}

// A missing file is not a read failure; the first UpdateFile creates it with LF line endings.
TEST_F(IniFileTest, NewFileAndFileWithoutFinalLineBreak) {
    {
        TIniFile ini(path());
        EXPECT_FALSE(ini.ReadFailed());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(readBytes(path()), QByteArray("[A]\nk=v\n"));

    ASSERT_TRUE(writeBytes(path(QStringLiteral("b.ini")), "[A]\nk=v"));
    TIniFile ini(path(QStringLiteral("b.ini")));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("1"));
    ASSERT_TRUE(ini.UpdateFile());
    // A line break is added after the unterminated last line before the new key is appended.
    EXPECT_EQ(readBytes(path(QStringLiteral("b.ini"))), QByteArray("[A]\nk=v\nn=1\n"));
}

// Each CR and LF in a value is written as a space, so "a\nb=c\r\n[AT]" becomes "a b=c  [AT]" and
// cannot start a new key or section.
TEST_F(IniFileTest, ValuesStayOnOneLine) {
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QStringLiteral("a\nb=c\r\n[AT]"));
    ASSERT_TRUE(ini.UpdateFile());
    const TIniFile again(path());
    EXPECT_EQ(again.ReadSections(), QStringList{QStringLiteral("Cloud")});
    EXPECT_EQ(again.ReadString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QString()),
              QStringLiteral("a b=c  [AT]"));
}

// The file's encoding and byte-order mark decide how it is written back. Latin-1 bytes that are
// not valid UTF-8 are written back as the same bytes, not as UTF-8.
TEST_F(IniFileTest, Encodings) {
    // UTF-16 with its byte-order mark is read and written back as UTF-16.
    QStringEncoder toUtf16(QStringEncoder::Utf16LE);
    ASSERT_TRUE(writeBytes(path(), QByteArray("\xFF\xFE") + QByteArray(toUtf16.encode(QStringLiteral("[AT]\r\nDevId=5\r\n")))));
    {
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("AT"), QStringLiteral("DevId"), 0), 5);
        ini.WriteString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QString::fromUtf8("中文"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const QByteArray utf16 = readBytes(path());
    ASSERT_TRUE(utf16.startsWith("\xFF\xFE"));
    QStringDecoder fromUtf16(QStringDecoder::Utf16LE);
    EXPECT_EQ(QString(fromUtf16.decode(QByteArrayView(utf16).sliced(2))),
              QString::fromUtf8("[AT]\r\nDevId=5\r\n[Cloud]\r\nUserName=中文\r\n"));

    // A UTF-8 byte-order mark stays; bytes that are not UTF-8 read as Latin-1.
    ASSERT_TRUE(writeBytes(path(QStringLiteral("u.ini")), "\xEF\xBB\xBF[Cloud]\nUserName=\xE9t\xE9\n"));
    TIniFile ini(path(QStringLiteral("u.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QString()), QString::fromUtf8("été"));
    ini.WriteInteger(QStringLiteral("Cloud"), QStringLiteral("N"), 1);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readBytes(path(QStringLiteral("u.ini"))), QByteArray("\xEF\xBB\xBF[Cloud]\nUserName=\xE9t\xE9\nN=1\n"));
}

// For each seed the file is "G", then 8192 pseudo-random bytes, then a tail of broken lines. The
// load must not fail, reads must give their defaults, and an update must leave every original byte
// at the start and add the new section after them.
TEST_F(IniFileTest, GarbageFileGivesDefaultsAndIsKept) {
    for (uint32_t seed : {1u, 7u, 12345u}) {
        QByteArray garbage("G");
        uint32_t x = seed;
        for (int i = 0; i < 8192; ++i) {
            // A linear congruential step makes the bytes repeatable for each seed; the high byte
            // of the state is used.
            x = x * 1664525u + 1013904223u;
            garbage.append(char(x >> 24));
        }
        // The tail has an embedded NUL. The explicit length keeps that NUL and drops only the
        // string's terminator.
        static const char tail[] = "\n[\x00\xFF]=\n=\n[\n\r\r\n[AT\n";
        garbage += QByteArray(tail, sizeof tail - 1);
        ASSERT_TRUE(writeBytes(path(), garbage));
        TIniFile ini(path());
        EXPECT_FALSE(ini.ReadFailed());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 28899), 28899);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Cloud"), QStringLiteral("UserName"), QStringLiteral("d")), QStringLiteral("d"));
        ini.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 8080);
        ASSERT_TRUE(ini.UpdateFile());
        const QByteArray after = readBytes(path());
        EXPECT_TRUE(after.startsWith(garbage)) << "seed " << seed;
        EXPECT_EQ(TIniFile(path()).ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 0), 8080);
    }
}

// A folder under the file's name makes the read fail. Reads then give defaults, the update fails
// with an error text, and the folder is left as it was.
TEST_F(IniFileTest, UnreadableOrUnwritablePlaces) {
    // A folder where the file should be: nothing read, nothing replaced.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Cfg.ini")));
    {
        TIniFile ini(path());
        EXPECT_TRUE(ini.ReadFailed());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 1), 1);
        ini.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 2);
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.ErrorString().isEmpty());
        EXPECT_TRUE(QFileInfo(path()).isDir());
    }
    // A missing folder.
    TIniFile missing(dir_.filePath(QStringLiteral("no/such/folder/Cfg.ini")));
    // A missing parent folder is no read failure, but the update fails and creates no folders.
    EXPECT_FALSE(missing.ReadFailed());
    missing.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 2);
    EXPECT_FALSE(missing.UpdateFile());
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("no"))));
}

TEST_F(IniFileTest, ReadOnlyFileAndFolder) {
    // The checks need permissions to apply; as root the test drops to "nobody".
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777)));
    const QString ro = dir_.filePath(QStringLiteral("ro"));
    const QString rw = dir_.filePath(QStringLiteral("rw"));
    ASSERT_TRUE(QDir().mkdir(ro));
    ASSERT_TRUE(QDir().mkdir(rw));
    const QByteArray content = "[NET]\nNETPort=8080\n";
    // The layout is ro, a folder without write permission holding one read-only file and one file
    // anyone may write, and rw, a writable folder holding a read-only file.
    for (const QString& f : {ro + QStringLiteral("/Cfg.ini"), ro + QStringLiteral("/Open.ini"), rw + QStringLiteral("/Cfg.ini")})
        ASSERT_TRUE(writeBytes(f, content));
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto all = QFileDevice::Permissions(0x7777);
    ASSERT_TRUE(QFile::setPermissions(ro + QStringLiteral("/Cfg.ini"), readOnly));
    ASSERT_TRUE(QFile::setPermissions(ro + QStringLiteral("/Open.ini"), all));
    ASSERT_TRUE(QFile::setPermissions(rw + QStringLiteral("/Cfg.ini"), readOnly));
    ASSERT_TRUE(QFile::setPermissions(ro, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(rw, all));

    {
        // Privileges are dropped only for this scope; the destructor returns to root before the
        // contents are checked.
        Unprivileged nobody;
        if (!nobody.ok()) GTEST_SKIP() << "cannot drop root privileges to test file permissions";
        for (const QString& f : {ro + QStringLiteral("/Cfg.ini"), ro + QStringLiteral("/Open.ini"), rw + QStringLiteral("/Cfg.ini")}) {
            TIniFile ini(f);
            EXPECT_EQ(ini.ReadInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 0), 8080) << f.toStdString();
            ini.WriteInteger(QStringLiteral("NET"), QStringLiteral("NETPort"), 1);
            ini.WriteInteger(QStringLiteral("AT"), QStringLiteral("DelaySend"), 1);
            // The update is refused for all three files, even the writable file in the read-only
            // folder and the read-only file in the writable folder.
            EXPECT_FALSE(ini.UpdateFile()) << f.toStdString();
        }
    }
    for (const QString& f : {ro + QStringLiteral("/Cfg.ini"), ro + QStringLiteral("/Open.ini"), rw + QStringLiteral("/Cfg.ini")})
        EXPECT_EQ(readBytes(f), content) << f.toStdString();
    // Hidden files are counted too, so two entries mean only the two original files remain.
    EXPECT_EQ(QDir(ro).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left behind";
    // Gives the folder back its write permission so the temporary directory can remove its
    // contents.
    QFile::setPermissions(ro, all);
}

TEST_F(IniFileTest, ReplacingKeepsThePermissions) {
    ASSERT_TRUE(writeBytes(path(), "[A]\nk=1\n"));
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), perms));
    TIniFile ini(path());
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("k"), 2);
    ASSERT_TRUE(ini.UpdateFile());
    // The mask 0x7077 leaves out the flags that depend on the running user and compares owner,
    // group and other.
    EXPECT_EQ(QFile::permissions(path()) & QFileDevice::Permissions(0x7077), perms);
    // After the replace, Cfg.ini is the only file in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Cfg.ini")});
}

// A settings file is read into a buffer of its own size: the address space of
// the process does not grow by the 64 MiB a file may have at most.
TEST_F(IniFileTest, ReadingTakesTheMemoryTheFileNeeds) {
    struct Case {
        const char* what;
        int fillerLines;
    };
    // Filler lines are about 26 bytes each, so 40000 of them make a file of 1028904 bytes.
    for (const Case& c : {Case{"a small file", 2}, Case{"a file of 1 MiB", 40000}}) {
        QByteArray data = "[S]\n";
        for (int i = 0; i < c.fillerLines; ++i) data += "Key" + QByteArray::number(i) + "=abcdefghijklmnop\n";
        data += "Last=0x2A\n";
        ASSERT_TRUE(writeBytes(path(), data));
        int value = 0;
        const long growthKib = peakGrowthOfLoading(path(), &value);
        ASSERT_GE(growthKib, 0) << "the address space of a child process could not be measured";
        // 42 comes from "0x2A" on the last line, which shows the whole file was parsed.
        EXPECT_EQ(value, 42) << c.what;
        // The allowance is 8 MiB plus four times the file size. The 1 MiB case gets 8192 + 4019 =
        // 12211 KiB, far below 64 MiB.
        const long allowedKib = 8 * 1024 + 4 * long(data.size()) / 1024;
        EXPECT_LT(growthKib, allowedKib) << c.what << " of " << data.size() << " bytes grew the address space by "
                                         << growthKib << " KiB";
    }
}

// A file that tells no size (a pipe, and a file that grows between the look
// at its size and the read) is read to its end.
TEST_F(IniFileTest, ReadsAFileToItsEndWhateverItsSizeSaid) {
    const QString fifo = path(QStringLiteral("pipe.ini"));
    // A FIFO reports no size, so the reader must go on until end of file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    QByteArray data = "[S]\n";
    for (int i = 0; i < 3000; ++i) data += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
    data += "Last=0x2A\n";
    // Under 64 KiB, so that the pipe holds it all should nobody read it.
    ASSERT_LT(data.size(), 60000);
    // Opening the write end blocks until some reader opens the FIFO.
    std::thread writer([&] {
        // A reader that stops early makes the write fail, not the test die.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // pthread_sigmask blocks SIGPIPE for this thread only.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        // Writes at most 1000 bytes at a time; a failed or empty write ends the loop.
        for (qsizetype done = 0; done < data.size();) {
            // In small pieces, so that the reader sees the contents arrive.
            const ssize_t n = ::write(fd, data.constData() + done, size_t(std::min<qsizetype>(1000, data.size() - done)));
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    });
    // The load reads until the writer closes its end.
    TIniFile ini(fifo);
    // Should the load not have opened the pipe, the writer is let go here.
    const int unblock = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    EXPECT_FALSE(ini.ReadFailed()) << ini.ErrorString().toStdString();
    // 3001 is the 3000 KeyN lines plus Last.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")).size(), 3001);
    // The last filler key carries 2999 × 7 = 20993.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Key2999"), 0), 2999 * 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Last"), 0), 42);
}
