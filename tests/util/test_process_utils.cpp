/*
 * Checks the process and platform helpers: shell-like splitting of a command line, running a
 * command and gathering its standard output and error as one string, reading the version text of
 * the running executable, and listing local IPv4 addresses. Each test calls the helpers directly
 * with no shared state. The command tests rely on sh, seq, printf, ls and cat being found on the
 * path.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include "Version.h"
#include "util/TextUtils.h"

using namespace kvtio;

// Single quotes keep everything literal, a backslash outside quotes escapes the next character,
// and inside double quotes "\n" stays two characters while \" gives a quote. Adjacent quoted
// pieces join into one word, '' alone gives an empty word, and an unclosed quote runs to the end;
// $HOME is never expanded.
TEST(RunCommandOutput, SplitsLikeAShellWithoutExpansions) {
    const struct {
        const char* line;
        QStringList words;
    } cases[] = {
        {"ufw status", {QStringLiteral("ufw"), QStringLiteral("status")}},
        {"  a   b  ", {QStringLiteral("a"), QStringLiteral("b")}},
        {"sh -c 'echo $HOME; x'", {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo $HOME; x")}},
        {"a\\ b \"c \\\" d\" e''f ''", {QStringLiteral("a b"), QStringLiteral("c \" d"), QStringLiteral("ef"), QString()}},
        {"\"x\\n\"", {QStringLiteral("x\\n")}},
        {"'unclosed quote", {QStringLiteral("unclosed quote")}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(QString::fromLatin1(c.line)), c.words) << c.line;
}

TEST(RunCommandOutput, CollectsStdoutAndStderr) {
    // The 1>&2 sends the middle line to standard error, so the expected text shows both streams
    // merged in the order they were written.
    const QString out = RunCommandOutput(QStringLiteral("sh -c 'echo first; echo second 1>&2; echo third'"));
    EXPECT_EQ(out, QStringLiteral("first\nsecond\nthird\n"));
}

TEST(RunCommandOutput, CollectsTheWholeOfALargeOutput) {
    // Far more than one pipe buffer and more than one read block.
    const QString out = RunCommandOutput(QStringLiteral("seq 1 50000"));
    // SkipEmptyParts drops the empty piece after the final newline, so exactly 50000 lines must
    // remain, with the first and last intact.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 50000);
    EXPECT_EQ(lines.first(), QStringLiteral("1"));
    EXPECT_EQ(lines.last(), QStringLiteral("50000"));
}

TEST(RunCommandOutput, FailuresAndOddOutputs) {
    // A command that cannot start and an empty command both give an empty string rather than an
    // error.
    EXPECT_EQ(RunCommandOutput(QStringLiteral("/nonexistent/kvtio-no-such-command")), QString());
    EXPECT_EQ(RunCommandOutput(QString()), QString());
    // printf writes a NUL byte, and the text is cut there, so only "ab" comes back.
    EXPECT_EQ(RunCommandOutput(QStringLiteral("printf 'ab\\000cd'")), QStringLiteral("ab"));
    // A failing command's words still come back.
    EXPECT_TRUE(RunCommandOutput(QStringLiteral("ls /nonexistent-kvtio-dir")).contains(QStringLiteral("nonexistent")));
    // No input: a command that reads its standard input ends at once.
    EXPECT_EQ(RunCommandOutput(QStringLiteral("cat")), QString());
    // Non-ASCII output must round-trip unchanged, trailing newline included.
    EXPECT_EQ(RunCommandOutput(QString::fromUtf8("echo 防火墙")), QString::fromUtf8("防火墙\n"));
}

// Only this program's own executable, also reached through a symbolic link, has a version; another
// binary, a missing path and an empty path all give an empty string.
TEST(FileVersion, OwnExecutableOnly) {
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_EQ(GetFileVersionText(self), QStringLiteral(KVTIO_VERSION_TEXT));
    EXPECT_EQ(GetFileVersionText(self), QStringLiteral("%1.%2.%3")
                                             .arg(KVTIO_VERSION_MAJOR)
                                             .arg(KVTIO_VERSION_MINOR)
                                             .arg(KVTIO_VERSION_PATCH));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(self, link));
    EXPECT_EQ(GetFileVersionText(link), QStringLiteral(KVTIO_VERSION_TEXT));
    EXPECT_EQ(GetFileVersionText(QStringLiteral("/bin/sh")), QString());
    EXPECT_EQ(GetFileVersionText(dir.filePath(QStringLiteral("missing"))), QString());
    EXPECT_EQ(GetFileVersionText(QString()), QString());
}

TEST(LocalIpList, OnlyIPv4WithoutLoopback) {
    QStringList list{QStringLiteral("keep")};
    const int n = GetLocalIpList(list);
    // With no suitable address the call returns 0 and must leave the earlier contents in place.
    if (n == 0) {
        EXPECT_EQ(list, QStringList{QStringLiteral("keep")}) << "an empty result leaves the list alone";
        return;
    }
    // Otherwise the count equals the list size and every entry is valid IPv4, so "keep" is gone:
    // the list is replaced, not appended to.
    ASSERT_EQ(n, list.size());
    for (const QString& ip : list) {
        EXPECT_TRUE(IsValidIPv4(ip)) << ip.toStdString();
        const QHostAddress a(ip);
        EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_FALSE(a.isLoopback()) << ip.toStdString();
    }
    // The overload without an out-parameter gives the same addresses in the same order.
    EXPECT_EQ(GetLocalIpList(), list);
}
