// The serial link over a pseudo-terminal pair: the test plays the module on
// the master side.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "LinkTestUtil.h"
#include "PtyPair.h"
#include "modbus/CommCtrl.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::test::LogEntries;
using kvtio::test::LogEntry;
using kvtio::test::PtyPair;
using kvtio::test::WaitUntil;

namespace {

// fromHex skips characters that are not hex digits, so the spaces some frames are written with
// here change nothing; withCrc gives the frame as it appears on the line, with the CRC after the
// bytes.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
QByteArray withCrc(const char* h) { return AppendCrc16(hex(h)); }

// The loader's prompts as the module prints them; each ends in '>', and OnlyALoneCStartsXModem
// shows that the Sure text without its '>' gets no answer.
const QString kMenu = QStringLiteral("\r\n KVT boot loader\r\n'F': update firmware\r\n'R': run application\r\n>");
const QString kSure = QStringLiteral("Sure to update, 'Y' or 'N'\r\n>");

// Fixture: a TCommCtrl opens the slave end of a pseudo-terminal pair while the test writes and
// reads the master end, playing the module, and the link logs into an in-memory pane.
class CommCtrlPty : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests are skipped, not failed, where the system cannot give a pseudo terminal.
        if (!pty.isOpen()) GTEST_SKIP() << "no pseudo terminal: " << pty.error().toStdString();
        // Log lines go to pane; calling entryCount before an action and entriesFrom after it picks
        // out just that action's lines.
        link.CreatLogCtrl(&pane);
        // Each Modbus reply the link raises is appended to replies, and the sender must be this
        // link.
        link.OnRcvModbus = [this](TCommCtrl* sender, const TrModbusRtuRcv& r) {
            EXPECT_EQ(sender, &link);
            replies.append(r);
        };
    }

    // The baud rate passed here also picks the read interval that the tables below check.
    bool open(quint32 baud = 9600) {
        return link.Open(pty.slavePath(), baud, TParity::None, TByteSize::_8, TStopBits::_1);
    }
    // Writes bytes as the module and waits until the link has handled the
    // block they form (it ends at the next gap).
    QByteArray writeBlock(const QByteArray& bytes) {
        // The spy is made before the write so that a block handed on at once is not missed.
        QSignalSpy spy(&link, &TCommCtrl::blockReceived);
        EXPECT_TRUE(pty.writeMaster(bytes));
        // A marker instead of an empty array, so a missed block fails the comparison with a
        // readable value.
        if (!spy.wait(5000)) return QByteArray("<no block>");
        return spy.takeFirst().at(0).toByteArray();
    }
    QList<LogEntry> entriesFrom(int first) const { return LogEntries(pane).mid(first); }
    int entryCount() const { return int(LogEntries(pane).size()); }

    // Members are destroyed in reverse order, so link goes before the pane it logs into and before
    // the pair whose slave end it holds.
    PtyPair pty;
    MemoryLogPane pane;
    TCommCtrl link;
    QList<TrModbusRtuRcv> replies;
};

}  // namespace

// The interval steps down at the bounds the table shows: up to 9600 baud 62 ms, up to 19200 41 ms,
// up to 115200 31 ms, above that 20 ms; 9601 already gives 41.
TEST(CommCtrlSettings, ReadIntervalFollowsTheBaudRate) {
    const struct {
        quint32 baud;
        int ms;
    } cases[] = {{300, 62},    {9600, 62},   {9601, 41},  {14400, 41},  {19200, 41},
                 {19201, 31},  {38400, 31},  {115200, 31}, {115201, 20}, {230400, 20}};
    for (const auto& c : cases) EXPECT_EQ(TCommCtrl::ReadIntervalForBaud(c.baud), c.ms) << c.baud;
}

TEST(CommCtrlSettings, EnumerationNamesAndDefaults) {
    QStringList list;
    // Each Get...List fills list with the names in enum order and returns the index of the given
    // name, matched without regard to case; an unknown name gives 0, so 'even' is 2 and 'sideways'
    // 0.
    EXPECT_EQ(TCommCtrl::GetParityList(list, QStringLiteral("even")), 2);
    EXPECT_EQ(list, QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(TCommCtrl::GetParityList(list, QStringLiteral("NONE")), 0);
    EXPECT_EQ(TCommCtrl::GetParityList(list, QStringLiteral("sideways")), 0);
    EXPECT_EQ(TCommCtrl::GetByteSizeList(list, QStringLiteral("_7")), 2);
    EXPECT_EQ(list, QStringList({"_5", "_6", "_7", "_8"}));
    // The leading underscore may be left out: '8' finds '_8' at index 3.
    EXPECT_EQ(TCommCtrl::GetByteSizeList(list, QStringLiteral("8")), 3);
    EXPECT_EQ(TCommCtrl::GetStopBitsList(list, QStringLiteral("_1_5")), 1);
    EXPECT_EQ(list, QStringList({"_1", "_1_5", "_2"}));
    EXPECT_EQ(TCommCtrl::GetStopBitsList(list, QString()), 0);

    // StrTo... returns -1 for an unknown name, while ...FromStr falls back to a default (None
    // parity, _8 byte size).
    EXPECT_EQ(TCommCtrl::StrToParity(QStringLiteral("space")), int(TParity::Space));
    EXPECT_EQ(TCommCtrl::StrToParity(QStringLiteral("x")), -1);
    EXPECT_EQ(TCommCtrl::StrToByteSize(QStringLiteral("_5")), int(TByteSize::_5));
    EXPECT_EQ(TCommCtrl::StrToStopBits(QStringLiteral("_3")), -1);
    EXPECT_EQ(TCommCtrl::ParityFromStr(QStringLiteral("x")), TParity::None);
    EXPECT_EQ(TCommCtrl::ByteSizeFromStr(QStringLiteral("x")), TByteSize::_8);
    EXPECT_EQ(TCommCtrl::StopBitsFromStr(QStringLiteral("_2")), TStopBits::_2);
    EXPECT_EQ(TCommCtrl::ParityToStr(TParity::Mark), QStringLiteral("Mark"));
    EXPECT_EQ(TCommCtrl::ByteSizeToStr(TByteSize::_6), QStringLiteral("_6"));
    EXPECT_EQ(TCommCtrl::StopBitsToStr(TStopBits::_1_5), QStringLiteral("_1_5"));
    // trimchar removes every occurrence of the given character, inside the text as well as at its
    // ends.
    EXPECT_EQ(TCommCtrl::trimchar(QStringLiteral(" 01 03  0A "), QStringLiteral(" ")), QStringLiteral("01030A"));

    const QStringList ports = TCommCtrl::ComPortNames();
    // Unlike the other lists, an unknown port gives -1; the list is still filled, with exactly
    // ComPortNames.
    EXPECT_EQ(TCommCtrl::GetComList(list, QStringLiteral("kvtio-no-such-port")), -1);
    EXPECT_EQ(list, ports);
}

TEST_F(CommCtrlPty, OpenLineAndReadIntervalPerBaud) {
    const struct {
        quint32 baud;
        int ms;
    } cases[] = {{300, 62}, {9600, 62}, {14400, 41}, {19200, 41}, {38400, 31}, {115200, 31}, {230400, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        const int first = entryCount();
        // The same link is opened again each round without a Close in between.
        ASSERT_TRUE(open(c.baud));
        EXPECT_TRUE(link.OpenStatus());
        EXPECT_EQ(link.readIntervalMs(), c.ms);
        const auto e = entriesFrom(first);
        ASSERT_EQ(e.size(), 1);
        // The open line lists path, baud, parity, byte size, stop bits and the read interval, the
        // interval taken from the table above.
        EXPECT_EQ(e[0].msg, QStringLiteral("%1 (%2,None,_8,_1,%3) Opend ").arg(pty.slavePath()).arg(c.baud).arg(c.ms));
        // Once the port is open, the log head carries its path as the source name.
        EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Success][") + pty.slavePath() + QStringLiteral("][")));
        EXPECT_EQ(link.LogCtrl()->Whois(), pty.slavePath());
    }
    // Any path names a port, '%' and all.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A symlink whose name holds '%2'; the expected line keeps it exactly as written, and 4800
    // baud gives 62 ms.
    const QString alias = dir.filePath(QStringLiteral("kvt%2io"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), alias));
    ASSERT_TRUE(link.Open(alias, 4800, TParity::None, TByteSize::_8, TStopBits::_1));
    EXPECT_EQ(LogEntries(pane).last().msg, alias + QStringLiteral(" (4800,None,_8,_1,62) Opend "));
    // Re-opening an open link reopens it; the link keeps working.
    ASSERT_TRUE(open(9600));
    // Bytes sent after the reopen reach the master end unchanged.
    ASSERT_TRUE(link.SendBuf(hex("0102")));
    EXPECT_EQ(pty.readMaster(2, 5000), hex("0102"));
}

TEST_F(CommCtrlPty, SettingsThePtyRefusesDoNotFailTheOpen) {
    const int first = entryCount();
    // With 19200 baud, even parity, 7 bits and 2 stop bits, the open line lists what was asked
    // for, then a Hint names the byte size the pseudo terminal did not take, and sending still
    // works.
    ASSERT_TRUE(link.Open(pty.slavePath(), 19200, TParity::Even, TByteSize::_7, TStopBits::_2));
    EXPECT_TRUE(link.OpenStatus());
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].msg, pty.slavePath() + QStringLiteral(" (19200,Even,_7,_2,41) Opend "));
    EXPECT_TRUE(e[1].head.startsWith(QStringLiteral(">[Hint]")));
    EXPECT_TRUE(e[1].msg.contains(QStringLiteral("byte size _7"))) << e[1].msg.toStdString();
    ASSERT_TRUE(link.SendBuf(hex("A5")));
    EXPECT_EQ(pty.readMaster(1, 5000), hex("A5"));
}

TEST_F(CommCtrlPty, ModbusReplyIsLoggedOnceAndRaised) {
    ASSERT_TRUE(open());
    const int first = entryCount();
    // 01 03 02 00 0A plus CRC, seven bytes: DevId 1, function 3, byte count 2 as Len and the two
    // data bytes as Value, with one Rx line in RtuFrameHex form.
    const QByteArray frame = withCrc("0103020 00A");
    EXPECT_EQ(writeBlock(frame), frame);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].DevId, 1);
    EXPECT_EQ(replies[0].FunCode, 3);
    EXPECT_EQ(replies[0].Len, 2);
    EXPECT_EQ(replies[0].Value, hex("000A"));
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, RtuFrameHex(frame));
    EXPECT_TRUE(e[0].msg.endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Rx <-][") + pty.slavePath() + QStringLiteral("][")));
    EXPECT_EQ(e[0].style.rgb, 0x008000u);
}

TEST_F(CommCtrlPty, BlocksShorterThanAFrameLeaveNoTrace) {
    ASSERT_TRUE(open());
    // A four-byte block that is no whole frame must leave no log line, no reply and nothing
    // pending, in Modbus and in scan mode alike.
    for (TLinkMode mode : {lmModbus, lmScan}) {
        // context() is the session state the link reads; setting LinkMode by hand picks how the
        // next block is handled.
        link.context()->LinkMode = mode;
        const int first = entryCount();
        EXPECT_EQ(writeBlock(hex("01030200")), hex("01030200"));
        EXPECT_TRUE(entriesFrom(first).isEmpty());
        EXPECT_TRUE(replies.isEmpty());
        EXPECT_TRUE(link.rxPending().isEmpty());
    }
}

TEST_F(CommCtrlPty, FrameInTwoPiecesAndTwoFramesTogetherArrive) {
    ASSERT_TRUE(open());
    // A long gap so that a slow test machine cannot end the block between the
    // two pieces; the frame must be handed on with its last byte, not at the gap.
    link.setReadIntervalMs(2000);
    QSignalSpy blocks(&link, &TCommCtrl::blockReceived);
    // Function 3 with byte count 0x20: 3 head bytes, 32 data bytes 0x40 to 0x5F and 2 CRC bytes,
    // 37 bytes in all.
    QByteArray reply = hex("010320");
    for (int i = 0; i < 32; ++i) reply.append(char(0x40 + i));
    reply = AppendCrc16(reply);

    ASSERT_TRUE(pty.writeMaster(reply.left(11)));
    // Eleven bytes wait pending, and no reply is raised until the rest arrives.
    ASSERT_TRUE(WaitUntil([&] { return link.rxPending().size() == 11; }));
    EXPECT_TRUE(replies.isEmpty());
    ASSERT_TRUE(pty.writeMaster(reply.mid(11)));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(blocks.count(), 0);
    EXPECT_EQ(replies[0].Len, 32);
    EXPECT_EQ(replies[0].Value, reply.mid(3, 32));

    const QByteArray echo = withCrc("011010880010");
    // An 8-byte FC16 echo and a 5-byte exception reply go in one write; C0 F1 is the CRC 0xF1C0 of
    // 01 83 02, low byte first, as the CRC test shows.
    const QByteArray exc = hex("018302C0F1");
    ASSERT_TRUE(pty.writeMaster(echo + exc));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[1].FunCode, 16);
    EXPECT_EQ(replies[1].Value, hex("880010"));
    EXPECT_EQ(replies[2].FunCode, 0x83);
    // An exception reply carries no data: Value is empty and Len is 0.
    EXPECT_TRUE(replies[2].Value.isEmpty());
    EXPECT_EQ(replies[2].Len, 0);

    // Each frame has exactly one Rx line, and nothing was dropped.
    int rx = 0;
    // Counting Rx lines over the whole pane: one per frame, three in all, none merged or split.
    for (const LogEntry& e : LogEntries(pane))
        if (e.head.startsWith(QStringLiteral(">[Rx <-]"))) {
            ++rx;
            EXPECT_EQ(e.style.rgb, 0x008000u);
        }
    EXPECT_EQ(rx, 3);
}

TEST_F(CommCtrlPty, DroppedBytesAreLoggedAtTheGap) {
    ASSERT_TRUE(open());
    const QByteArray good = withCrc("0103020 00A");
    const QByteArray echo = withCrc("011010880010");
    QByteArray bad = good;
    // Flipping bit 0x10 turns the data byte 0x0A into 0x1A, so the CRC no longer matches.
    bad[4] = char(bad[4] ^ 0x10);
    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray frame;    // the reply that must come through, if any
        QByteArray dropped;  // the bytes of the "other" line
    } cases[] = {
        {"noise before a reply", hex("FF") + good, good, hex("FF")},
        {"noise that looks like the head of a long reply", hex("00") + echo, echo, hex("00")},
        {"a reply with a bad CRC", bad, QByteArray(), bad},
        {"a bad reply then a good one", bad + good, good, bad},
        {"a reply cut short", good.left(6), QByteArray(), good.left(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replies.clear();
        const int first = entryCount();
        EXPECT_EQ(writeBlock(c.bytes), c.bytes);
        if (c.frame.isEmpty()) {
            EXPECT_TRUE(replies.isEmpty());
        } else {
            ASSERT_EQ(replies.size(), 1);
            EXPECT_EQ(replies[0].FunCode, uint8_t(c.frame[1]));
            EXPECT_EQ(replies[0].Value, c.frame.mid(3, c.frame.size() - 5));
        }
        const auto e = entriesFrom(first);
        // A reply found in the block is logged first; the bytes no frame took follow as one more
        // Rx line at the gap, bold and without colour.
        ASSERT_EQ(e.size(), c.frame.isEmpty() ? 1 : 2);
        if (!c.frame.isEmpty()) {
            EXPECT_EQ(e[0].msg, RtuFrameHex(c.frame));
        }
        EXPECT_EQ(e.last().msg, RtuFrameHex(c.dropped));
        EXPECT_TRUE(e.last().head.startsWith(QStringLiteral(">[Rx <-]")));
        EXPECT_TRUE(e.last().style.bold);
        EXPECT_FALSE(e.last().style.hasColor);
    }
}

TEST_F(CommCtrlPty, EndlessNoiseIsLoggedInBoundedPieces) {
    ASSERT_TRUE(open());
    link.setReadIntervalMs(1000);  // the noise must not pause, even on a slow machine
    QSignalSpy blocks(&link, &TCommCtrl::blockReceived);
    const int first = entryCount();
    // Ten pieces of noise; each ends with two bytes that could start a frame, so
    // the link shows when it has taken the piece.
    QByteArray noise;
    // 3000 bytes in all; each piece is written only after the link has taken the previous one,
    // shown by the pending bytes being just that piece's last two.
    for (int i = 0; i < 10; ++i) {
        QByteArray piece(300, '\0');
        // The last byte alternates between 1 and 2, so the pending tail the wait looks for differs
        // from the previous piece's and cannot already be true.
        piece[299] = char(1 + i % 2);
        noise += piece;
        ASSERT_TRUE(pty.writeMaster(piece));
        ASSERT_TRUE(WaitUntil([&] { return link.rxPending() == piece.right(2); }));
    }
    // Pieces of 1024 bytes or more were handed on before the line paused.
    EXPECT_EQ(blocks.count(), 2);
    // The remainder is handed on at the gap after the last piece.
    ASSERT_TRUE(blocks.wait(5000));
    int total = 0;
    for (const QVariantList& b : blocks) {
        // No block is larger than 1024 bytes plus the one piece that pushed it past that size.
        EXPECT_LE(b.at(0).toByteArray().size(), 1024 + 300);
        total += int(b.at(0).toByteArray().size());
    }
    EXPECT_EQ(total, noise.size());
    QString logged;
    for (const LogEntry& e : entriesFrom(first)) {
        EXPECT_TRUE(e.head.startsWith(QStringLiteral(">[Rx <-]")));
        logged += e.msg;
    }
    // Joined in order, the logged lines give all the noise, so nothing was dropped or repeated.
    EXPECT_EQ(logged, RtuFrameHex(noise));
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(CommCtrlPty, LoaderMenuIsAnsweredWithF) {
    ASSERT_TRUE(open());
    // In lmLoaderMenu the menu's '>' prompt is answered with F and the mode moves on to
    // lmLoaderConfirm.
    link.context()->LinkMode = lmLoaderMenu;
    const int first = entryCount();
    ASSERT_TRUE(pty.writeMaster(kMenu.toLatin1()));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    EXPECT_EQ(link.context()->LinkMode, lmLoaderConfirm);
    // The module shows its menu again: answered again.
    ASSERT_TRUE(pty.writeMaster(kMenu.toLatin1()));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    EXPECT_EQ(link.context()->LinkMode, lmLoaderConfirm);
    // In lmLoaderConfirm the Sure prompt is answered with Y, and the mode stays the same.
    ASSERT_TRUE(pty.writeMaster(kSure.toLatin1()));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("Y"));
    EXPECT_EQ(link.context()->LinkMode, lmLoaderConfirm);
    // Only the answers are logged, as sent lines; the loader's text is not.
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 3);
    for (const LogEntry& l : e) EXPECT_TRUE(l.head.startsWith(QStringLiteral(">[Tx ->]")));
    // The Y answer's line in hex: 0x59 is 'Y'.
    EXPECT_EQ(e[2].msg, QStringLiteral("59 "));
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(CommCtrlPty, BothPromptsInOneBlockAreAnsweredWithFOnly) {
    ASSERT_TRUE(open());
    link.context()->LinkMode = lmLoaderMenu;
    // Menu and Sure prompt arriving in one block get a single answer, F, chosen by the mode the
    // block arrived in.
    ASSERT_TRUE(pty.writeMaster((kMenu + kSure).toLatin1()));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    // The next prompt alone is answered with "Y": nothing came in between.
    ASSERT_TRUE(pty.writeMaster(kSure.toLatin1()));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("Y"));
    EXPECT_EQ(link.context()->LinkMode, lmLoaderConfirm);
}

TEST_F(CommCtrlPty, OnlyALoneCStartsXModem) {
    ASSERT_TRUE(open());
    const struct {
        TLinkMode before;
        QByteArray block;
        TLinkMode after;
    } cases[] = {
        {lmLoaderConfirm, "C\r\n", lmLoaderConfirm},
        {lmLoaderConfirm, "CC", lmLoaderConfirm},
        {lmLoaderMenu, "Sure to update, 'Y' or 'N'\r\n", lmLoaderMenu},  // no ">" yet
        {lmLoaderConfirm, "C", lmXModem},
        {lmLoaderMenu, "C", lmXModem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        // Only a block that is exactly one 'C' switches to lmXModem, from either loader mode, and
        // no case writes anything back.
        link.context()->LinkMode = c.before;
        EXPECT_EQ(writeBlock(c.block), c.block);
        EXPECT_EQ(link.context()->LinkMode, c.after);
        EXPECT_TRUE(pty.readMasterNow().isEmpty());
    }
}

TEST_F(CommCtrlPty, XModemBlocksGoWholeToTheHandler) {
    ASSERT_TRUE(open());
    QList<QByteArray> got;
    // In lmXModem, bytes go to OnRcvXModem as a pointer and a length, not to the Modbus side or
    // the log.
    link.OnRcvXModem = [&](TCommCtrl* sender, const uint8_t* data, uint16_t n) {
        EXPECT_EQ(sender, &link);
        got.append(QByteArray(reinterpret_cast<const char*>(data), n));
    };
    link.context()->LinkMode = lmXModem;
    const int first = entryCount();
    EXPECT_EQ(writeBlock(hex("06")), hex("06"));
    EXPECT_EQ(got, QList<QByteArray>{hex("06")});
    // A block ends at 1024 bytes even without a gap.
    QByteArray big(1500, '\0');
    // 1500 bytes with a varying pattern in one write; the link hands them on as 1024 and then 476
    // bytes.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 13);
    QSignalSpy blocks(&link, &TCommCtrl::blockReceived);
    ASSERT_TRUE(pty.writeMaster(big));
    // The spy was made after the first block, so two more blocks means both parts of the big
    // write.
    ASSERT_TRUE(WaitUntil([&] { return blocks.count() == 2; }));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1], big.left(1024));
    EXPECT_EQ(got[2], big.mid(1024));
    EXPECT_TRUE(entriesFrom(first).isEmpty());
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(CommCtrlPty, SendsAndLogsFrames) {
    ASSERT_TRUE(open());
    int first = entryCount();
    // SendUartParam appends the CRC: 01 03 00 00 00 01 gets 84 0A, which is 0x0A84 low byte first,
    // and the last sent frame records function 3 and quantity 1 as Len.
    ASSERT_TRUE(link.SendUartParam(hex("010300000001")));
    EXPECT_EQ(pty.readMaster(8, 5000), hex("010300000001840A"));
    auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("01 03 00 00 00 01 84 0A "));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Tx ->][") + pty.slavePath() + QStringLiteral("][")));
    EXPECT_EQ(e[0].style.rgb, 0x0000FFu);
    EXPECT_EQ(link.LastSendData().Head.FunCode, 3);
    EXPECT_EQ(link.LastSendData().Head.Len, 1);

    // With haUnknow a sent line is logged twice, as hex and then as text; with haAsc only as text;
    // haHex is set back for the checks after.
    link.LogCtrl()->DataHexAscType = haUnknow;
    first = entryCount();
    ASSERT_TRUE(link.SendStr("AT"));
    EXPECT_EQ(pty.readMaster(2, 5000), QByteArray("AT"));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].msg, QStringLiteral("41 54 "));
    EXPECT_EQ(e[1].msg, QStringLiteral("AT"));
    link.LogCtrl()->DataHexAscType = haAsc;
    first = entryCount();
    ASSERT_TRUE(link.SendHexStr(QStringLiteral("4F 4B")));
    EXPECT_EQ(pty.readMaster(2, 5000), QByteArray("OK"));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("OK"));
    link.LogCtrl()->DataHexAscType = haHex;

    // Hex text that is not whole pairs of digits is not sent.
    first = entryCount();
    EXPECT_FALSE(link.SendHexStr(QStringLiteral("01 0")));
    EXPECT_FALSE(link.SendHexStr(QStringLiteral("0G")));
    EXPECT_TRUE(entriesFrom(first).isEmpty());

    // The raw-send tool: a lone last digit gives a zero byte; the CRC follows
    // the program's switch.
    ASSERT_TRUE(link.SendReadUartParam(QStringLiteral("01 03 00 00 00 0A")));
    EXPECT_EQ(pty.readMaster(6, 5000), hex("01030000000A"));
    // '0103000000A' splits into 01 03 00 00 00 and a lone A, which becomes 00.
    ASSERT_TRUE(link.SendReadUartParam(QStringLiteral("0103000000A")));
    EXPECT_EQ(pty.readMaster(6, 5000), hex("010300000000"));
    // With AppendCrc set, the raw tool adds the CRC 0xCDC5, low byte first as C5 CD.
    link.context()->AppendCrc = true;
    ASSERT_TRUE(link.SendReadUartParam(QStringLiteral("01 03 00 00 00 0A")));
    EXPECT_EQ(pty.readMaster(8, 5000), hex("01030000000AC5CD"));
    first = entryCount();
    // One bad digit fails the whole send: a single 'Send failure !' line and nothing on the line.
    EXPECT_FALSE(link.SendReadUartParam(QStringLiteral("01 0X")));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("Send failure !"));
    EXPECT_TRUE(pty.readMasterNow().isEmpty());
}

TEST_F(CommCtrlPty, SendFailures) {
    // Closed port.
    EXPECT_FALSE(link.SendBuf(hex("0103")));
    EXPECT_FALSE(link.SendUartParam(hex("010300000001")));
    auto e = LogEntries(pane);
    ASSERT_EQ(e.size(), 2);
    for (const LogEntry& l : e) {
        EXPECT_EQ(l.msg, QStringLiteral("Send failure !"));
        EXPECT_TRUE(l.head.startsWith(QStringLiteral(">[Warn]")));
    }
    // Open port, nothing to send.
    ASSERT_TRUE(open());
    const int first = entryCount();
    // Empty data, a null pointer and an empty parameter block each fail with a line of their own,
    // even on an open port.
    EXPECT_FALSE(link.SendBuf(QByteArray()));
    EXPECT_FALSE(link.SendPbuf(nullptr, 4));
    EXPECT_FALSE(link.SendUartParam(QByteArray()));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 3);
    for (const LogEntry& l : e) EXPECT_EQ(l.msg, QStringLiteral("Send failure !"));
}

TEST_F(CommCtrlPty, CloseWritesItsLineAndClearsTheSource) {
    // Never opened: the stored (default) port name.
    EXPECT_TRUE(link.Close());
    auto e = LogEntries(pane);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("Serial port ") + link.portName() + QStringLiteral(" closed"));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Success][")));
    EXPECT_FALSE(link.OpenStatus());

    ASSERT_TRUE(open());
    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.OpenStatus());
    e = LogEntries(pane);
    EXPECT_EQ(e.last().msg, QStringLiteral("Serial port ") + pty.slavePath() + QStringLiteral(" closed"));
    EXPECT_TRUE(e.last().head.contains(QLatin1Char('[') + pty.slavePath() + QLatin1Char(']')));
    // After closing, the log's source name is empty again.
    EXPECT_TRUE(link.LogCtrl()->Whois().isEmpty());
    // Closed means closed: the module's bytes go nowhere.
    ASSERT_TRUE(pty.writeMaster(withCrc("0103020 00A")));
    // The test gives 300 ms for a reply that must not come; a second Close on the closed link
    // still returns true.
    EXPECT_FALSE(WaitUntil([&] { return !replies.isEmpty(); }, 300));
    EXPECT_TRUE(link.Close());
}

TEST_F(CommCtrlPty, MissingPortFailsToOpen) {
    // One absolute path and one bare name, neither of them an existing port.
    for (const QString& name : {QStringLiteral("/dev/kvtio-no-such-port"), QStringLiteral("ttykvtio-no-such-port")}) {
        SCOPED_TRACE(name.toStdString());
        const int first = entryCount();
        EXPECT_FALSE(link.Open(name));
        EXPECT_FALSE(link.OpenStatus());
        const auto e = entriesFrom(first);
        // Only the first line is checked; more lines may follow it.
        ASSERT_GE(e.size(), 1);
        EXPECT_EQ(e[0].msg, name + QStringLiteral(" Open Failure "));
        EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Warn][")));  // no source name: the port is not open
        EXPECT_FALSE(e[0].head.contains(name));
        EXPECT_TRUE(link.LogCtrl()->Whois().isEmpty());
    }
    // A failed re-open leaves the link closed.
    ASSERT_TRUE(open());
    // Failing to open another port after a good open leaves the link closed, so sends fail.
    EXPECT_FALSE(link.Open(QStringLiteral("/dev/kvtio-no-such-port")));
    EXPECT_FALSE(link.OpenStatus());
    EXPECT_FALSE(link.SendBuf(hex("01")));
}

TEST_F(CommCtrlPty, FarEndGoingAwayClosesTheLink) {
    ASSERT_TRUE(open());
    QSignalSpy lost(&link, &TCommCtrl::portLost);
    const int first = entryCount();
    // Closing the master end makes the slave port fail; portLost must come once and the link must
    // close.
    pty.closeMaster();
    ASSERT_TRUE(lost.wait(5000));
    EXPECT_FALSE(link.OpenStatus());
    // Let any further error reports of the dead port run: still one warning.
    EXPECT_FALSE(WaitUntil([&] { return lost.count() > 1; }, 200));
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Warn]")));
    EXPECT_TRUE(e[0].msg.contains(pty.slavePath()));
    EXPECT_FALSE(link.SendBuf(hex("01")));
}

TEST_F(CommCtrlPty, ReplyHandlerMayWaitInsideTheEventLoop) {
    // The scheduler pauses after each reply with the event loop running; frames
    // arriving meanwhile are handed on in order, none twice.
    ASSERT_TRUE(open());
    // Three replies whose data are 00 01, 00 02 and 00 03; the second byte of Value tells them
    // apart.
    const QByteArray a = withCrc("01030200 01");
    const QByteArray b = withCrc("01030200 02");
    const QByteArray c = withCrc("01030200 03");
    QList<int> order;
    bool wrote = false;
    link.OnRcvModbus = [&](TCommCtrl*, const TrModbusRtuRcv& r) {
        order.append(uint8_t(r.Value.at(1)));
        // Only the first call writes c and then runs the event loop until all three are in, so b
        // and c arrive while a's handler is still running.
        if (!wrote) {
            wrote = true;
            pty.writeMaster(c);
            WaitUntil([&] { return order.size() == 3; }, 2000);
        }
    };
    ASSERT_TRUE(pty.writeMaster(a + b));
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 3; }));
    // The order 1, 2, 3 shows that c did not overtake b and that no reply came twice.
    EXPECT_EQ(order, QList<int>({1, 2, 3}));
}

TEST_F(CommCtrlPty, LinkMayBeDestroyedInsideItsHandler) {
    // The link is made on the heap so that its handler can delete it; it logs to the same pane.
    auto* own = new TCommCtrl;
    own->CreatLogCtrl(&pane);
    ASSERT_TRUE(own->Open(pty.slavePath()));
    int calls = 0;
    own->OnRcvModbus = [&](TCommCtrl* sender, const TrModbusRtuRcv&) {
        ++calls;
        delete sender;
    };
    // Two replies in one write: the first handler deletes the link, so the second must not be
    // raised, checked for 200 ms.
    ASSERT_TRUE(pty.writeMaster(withCrc("0103020001") + withCrc("0103020002")));
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    EXPECT_FALSE(WaitUntil([&] { return calls > 1; }, 200));
}

TEST_F(CommCtrlPty, ALineConsumerHoldsTheLineUntilItGivesItBack) {
    // A consumer that keeps each block it is given.
    struct Consumer : ILineConsumer {
        QList<QByteArray> blocks;
        void bytesReceived(const QByteArray& block) override { blocks.append(block); }
    } sender, other;
    ASSERT_TRUE(open());
    // take succeeds for the first consumer and refuses a second; giveBack from one that does not
    // hold the line changes nothing.
    ASSERT_TRUE(link.take(&sender));
    EXPECT_FALSE(link.take(&other));  // one consumer at a time
    link.giveBack(&other);            // only the holder gives it back
    EXPECT_EQ(link.consumer(), &sender);
    // A valid Modbus reply is a plain block for the consumer now.
    const QByteArray reply = withCrc("010302000A");
    // While the line is held, a valid Modbus reply reaches the consumer as a plain block and
    // OnRcvModbus is not called; write sends the raw byte as given.
    EXPECT_EQ(writeBlock(reply), reply);
    EXPECT_EQ(sender.blocks, QList<QByteArray>{reply});
    EXPECT_TRUE(replies.isEmpty());
    ASSERT_TRUE(link.write(QByteArrayLiteral("\x06")));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("\x06"));
    // Given back: replies go to the Modbus side again.
    link.giveBack(&sender);
    EXPECT_EQ(link.consumer(), nullptr);
    writeBlock(reply);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].Frame, reply);
    EXPECT_EQ(sender.blocks.size(), 1);
}
