/*
 * Checks that ParseCommandLine turns argument lists into options or into an error text, and checks
 * the model lookups ModelFromText and ModelName. Each test splits a command line on spaces, parses
 * it and then checks either the fields of the resulting options or that parsing failed. Where a
 * value holds a space, the test passes a ready-made list instead.
 */
#include <gtest/gtest.h>

#include "cli/CliOptions.h"

using namespace kvtio::cli;

namespace {
// SkipEmptyParts turns an empty line into an empty list, which is the "no command" case in
// UsageErrors, and it also drops doubled spaces.
QStringList split(const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); }
QStringList split(const char* s) { return split(QString::fromUtf8(s)); }
}  // namespace

// Covers a serial carrier, a TCP carrier and the raw command. Each case reuses r, so every
// assertion refers only to the latest parse.
TEST(CliOptions, ValidCommandLines) {
    // The parity text "even" comes back as "Even", and the model name BETAT-NET resolves to model
    // number 13.
    auto r = ParseCommandLine(split("--serial /dev/pts/3 --baud 115200 --parity even --model BETAT-NET --id 7 read --json"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->serialPath, "/dev/pts/3");
    EXPECT_EQ(r.options->baud, 115200u);
    EXPECT_EQ(r.options->parity, "Even");
    EXPECT_EQ(r.options->model, 13);
    EXPECT_EQ(r.options->id, 7);
    EXPECT_TRUE(r.options->json);
    EXPECT_EQ(r.options->command, Command::Read);

    // The host and the port are split at the colon. "A,V,-,V" is stored as four characters with
    // the commas removed, so the test compares it as "AV-V".
    r = ParseCommandLine(split("--tcp 127.0.0.1:15020 --model 17 --sensors A,V,-,V do 3 on"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->tcpHost, "127.0.0.1");
    EXPECT_EQ(r.options->tcpPort, 15020);
    EXPECT_EQ(QByteArray(r.options->sensors, 4), QByteArray("AV-V"));
    EXPECT_EQ(r.options->doChannel, 3);
    EXPECT_TRUE(r.options->doOn);

    // With no port after the host the default 28899 applies. The raw bytes are joined without
    // spaces, and --crc is accepted after the hex words.
    r = ParseCommandLine(split("--tcp host raw 01 03 00 00 00 01 --crc"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->tcpPort, 28899);
    EXPECT_EQ(r.options->rawHex, "010300000001");
    EXPECT_TRUE(r.options->rawCrc);

    // IPv6: bracketed with a port, or bare without one.
    struct Host {
        const char* arg;
        const char* host;
        int port;
    };
    // A bare IPv6 address keeps all of its colons in the host, so "fe80::1:2" does not become host
    // fe80::1 with port 2. Only the bracketed form carries a port.
    for (const Host& h : {Host{"[::1]:15020", "::1", 15020}, Host{"::1", "::1", 28899}, Host{"[fe80::2]", "fe80::2", 28899},
                          Host{"fe80::1:2", "fe80::1:2", 28899}}) {
        r = ParseCommandLine(split(QStringLiteral("--tcp %1 --model 11 read").arg(QLatin1String(h.arg))));
        ASSERT_TRUE(r.options) << h.arg << ": " << r.error.toStdString();
        EXPECT_EQ(r.options->tcpHost, QLatin1String(h.host)) << h.arg;
        EXPECT_EQ(r.options->tcpPort, h.port) << h.arg;
    }
    // Rejected forms are an unclosed bracket, text after the bracket, an empty port and port 0.
    for (const char* bad : {"[::1", "[::1]x", "[::1]:", "[::1]:0"}) {
        r = ParseCommandLine(split(QStringLiteral("--tcp %1 --model 11 read").arg(QLatin1String(bad))));
        EXPECT_FALSE(r.options) << bad;
    }

    // --help after a command turns the command into Help and records which command it was for.
    // "help scan" below sets helpFor the same way.
    r = ParseCommandLine(split("read --help"));
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->command, Command::Help);
    EXPECT_EQ(r.options->helpFor, Command::Read);
    r = ParseCommandLine(split("help scan"));
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->helpFor, Command::Scan);
}

// Every line must fail and must also produce a non-empty error text. A line that is rejected
// silently still fails the test.
TEST(CliOptions, UsageErrors) {
    const char* bad[] = {
        "",                                             // no command
        "--serial /dev/x --model 11 frobnicate",        // unknown command
        "--serial /dev/x --model 11 --bogus read",      // unknown option
        "--model 11 read",                              // no carrier
        "--serial /dev/x --tcp h --model 11 read",      // two carriers
        "--serial /dev/x read",                         // read needs a model
        "--serial /dev/x --model 21 read",              // no such model
        "--serial /dev/x --model 11 --id 254 read",     // id out of range
        "--serial /dev/x --model 11 --id 0 read",
        "--serial /dev/x --model 11 do 17 on",          // no output 17
        "--serial /dev/x --model 11 do 1 maybe",
        "--serial /dev/x --model 11 do 1",
        "--tcp h scan",                                 // scan is serial only
        "--tcp h:0 raw 01",                             // port 0
        "--tcp h:99999 raw 01",
        "--tcp h raw 0G",                               // not hexadecimal
        "--tcp h raw",
        "--serial /dev/x --model 11 --sensors A,X read",
        "--serial /dev/x --baud fast --model 11 read",
        "--serial /dev/x --data-bits 9 --model 11 read",
        "--serial /dev/x --stop-bits 3 --model 11 read",
        "--serial /dev/x --model 11 read extra",
        "--serial /dev/x --model 11 --crc read",
        "--serial",                                     // option without value
        "--tcp h --model 11 write",                     // write needs rows
        "--tcp h restart",                              // needs a model
        "--tcp h --model 11 restart now",
        "--tcp h --model 11 read --time 2020-01-01",    // --time is sync-clock's
        "--tcp h --model 11 --lang fr read",
        "--tcp h search",                               // search takes no carrier
        "search --port 0",
        "fw-serial fw.bin",                             // needs --serial
        "--serial /dev/x fw-serial",                    // needs a file
        "--serial /dev/x fw-serial a.bin b.bin",
        "fw-net --mac 001122334455 --ip 1.2.3.4 fw.bin", // needs --local-ip
        "fw-net --mac 001122334455 --ip 1.2.3.4 --local-ip 1.2.3.5 --ports 9,67 fw.bin",
        "--tcp h --model 11 --reserved 3 read",         // --reserved is logic's
    };
    // The error text goes into the failure message so that the rejected input can be identified.
    for (const char* line : bad) {
        const auto r = ParseCommandLine(split(line));
        EXPECT_FALSE(r.options) << "accepted: " << line;
        EXPECT_FALSE(r.error.isEmpty()) << line;
    }
}

// Covers logic, sync-clock, write, search, fw-serial and fw-net, each of which has options of its
// own.
TEST(CliOptions, CommandsOfConfigurationSearchAndUpgrade) {
    // Negative numbers are words (a threshold), --reserved stays with the logic words.
    auto r = ParseCommandLine(split("--tcp h --model 13 logic 2 set below temperature DO-1 close -20 --reserved 3"));
    // The words after "logic" are passed on unchanged in args, including "-20" and "--reserved 3",
    // instead of being parsed as options.
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->command, Command::Logic);
    EXPECT_EQ(r.options->args, split("2 set below temperature DO-1 close -20 --reserved 3"));

    // The time value contains a space, so this argument list is built directly instead of being
    // passed through split.
    r = ParseCommandLine(QStringList{"--tcp", "h", "--model", "13", "sync-clock", "--time", "2024-02-29 13:14:15"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->clockText, "2024-02-29 13:14:15");

    r = ParseCommandLine(split("--tcp h --model 13 --lang en write A=1 B=\"x,y\""));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->lang, "en");
    // The quotes stay in the argument text, and the comma inside B's value does not split it.
    EXPECT_EQ(r.options->args, (QStringList{"A=1", "B=\"x,y\""}));

    // search: no carrier, its own wait default.
    r = ParseCommandLine(split("search --word W --port 4000"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->searchWord, "W");
    EXPECT_EQ(r.options->searchPort, 4000);
    EXPECT_EQ(r.options->replyWaitMs, 500);
    // This case has no ASSERT on options. It relies on "--wait-ms 900" parsing, and only
    // replyWaitMs is checked.
    EXPECT_EQ(ParseCommandLine(split("search --wait-ms 900")).options->replyWaitMs, 900);

    // fw-serial: 115200 unless --baud is given.
    r = ParseCommandLine(split("--serial /dev/x fw-serial fw.bin --no-prompt --wait-s 5"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->baud, 115200u);
    EXPECT_TRUE(r.options->noPrompt);
    EXPECT_EQ(r.options->waitS, 5);
    // An explicit --baud replaces fw-serial's 115200 default.
    EXPECT_EQ(ParseCommandLine(split("--serial /dev/x --baud 9600 fw-serial fw.bin")).options->baud, 9600u);

    r = ParseCommandLine(split("fw-net --mac 001122334455 --ip 1.2.3.4 --local-ip 1.2.3.5 --no-check-mac --ports 1009,1067,1069 fw.bin"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_TRUE(r.options->noCheckMac);
    // --ports fills three slots in the order given. The first and last slots are checked.
    EXPECT_EQ(r.options->ports[0], 1009);
    EXPECT_EQ(r.options->ports[2], 1069);
    EXPECT_EQ(r.options->file, "fw.bin");
}

TEST(CliOptions, ModelNames) {
    // Name lookup ignores case, so "epsilon" resolves to 20.
    EXPECT_EQ(ModelFromText("epsilon"), 20);
    EXPECT_EQ(ModelFromText("BETA-CELL"), 14);
    EXPECT_EQ(ModelFromText("19"), 19);
    // Number text is accepted only for a known model. "19" gives 19, while "10" gives 0.
    EXPECT_EQ(ModelFromText("10"), 0);
    EXPECT_EQ(ModelName(18), "DELTA-RF");
}
