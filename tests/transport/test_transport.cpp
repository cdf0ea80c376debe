// The byte transports: a serial port over a pseudo-terminal pair (the test
// plays the module on the master side) and a TCP connection to a server on
// 127.0.0.1.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "LinkTestUtil.h"
#include "PtyPair.h"
#include "transport/SerialTransport.h"
#include "transport/TcpTransport.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::test::LogEntries;
using kvtio::test::LogEntry;
using kvtio::test::PtyPair;
using kvtio::test::WaitUntil;

namespace {

// Turns a string of hex digits into its bytes, so expected wire data reads as written: "0102"
// gives the two bytes 0x01 and 0x02.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// Fixture for the serial tests. It routes the transport's log into an in-memory pane and appends
// every bytesArrived chunk to received in arrival order. The test plays the far end through the
// master side of the pair.
class SerialPty : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a pseudo terminal the test is skipped rather than failed; GTEST_SKIP in SetUp
        // keeps the test body from running.
        if (!pty.isOpen()) GTEST_SKIP() << "no pseudo terminal: " << pty.error().toStdString();
        // CreatLogCtrl gives the port a log control that writes into pane; later checks read it
        // back through LogCtrl().
        port.CreatLogCtrl(&pane);
        QObject::connect(&port, &TByteTransport::bytesArrived,
                         [this](const QByteArray& b) { received += b; });
    }
    // Opens the slave side as 8 data bits, no parity and one stop bit; only the baud varies,
    // defaulting to 9600.
    bool open(quint32 baud = 9600) {
        return port.open(pty.slavePath(), baud, TParity::None, TByteSize::_8, TStopBits::_1);
    }
    // Returns only the entries logged after a count taken before the action, so earlier lines such
    // as a previous open's never leak into a check.
    QList<LogEntry> entriesFrom(int first) const { return LogEntries(pane).mid(first); }
    int entryCount() const { return int(LogEntries(pane).size()); }

    PtyPair pty;
    MemoryLogPane pane;
    TSerialTransport port;
    QByteArray received;
};

}  // namespace

// The cases pin the edges of each step of the read interval: 9600 gives 62 ms but 9601 gives 41,
// 19200 gives 41 but 19201 gives 31, and 115200 gives 31 but 115201 gives 20.
TEST(SerialSettings, ReadIntervalFollowsTheBaudRate) {
    const struct {
        quint32 baud;
        int ms;
    } cases[] = {{300, 62},   {9600, 62},  {9601, 41},   {14400, 41},  {19200, 41},
                 {19201, 31}, {38400, 31}, {115200, 31}, {115201, 20}, {230400, 20}};
    for (const auto& c : cases) EXPECT_EQ(ReadIntervalForBaud(c.baud), c.ms) << c.baud;
}

// Each Get*List call fills list with the names in order and returns the index of the given name,
// matched without regard to case ("even" gives 2). An unknown or empty name gives 0. For byte
// size, "8" still finds "_8" at index 3.
TEST(SerialSettings, EnumerationNamesAndDefaults) {
    QStringList list;
    EXPECT_EQ(GetParityList(list, QStringLiteral("even")), 2);
    EXPECT_EQ(list, QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(GetParityList(list, QStringLiteral("NONE")), 0);
    EXPECT_EQ(GetParityList(list, QStringLiteral("sideways")), 0);
    EXPECT_EQ(GetByteSizeList(list, QStringLiteral("_7")), 2);
    EXPECT_EQ(list, QStringList({"_5", "_6", "_7", "_8"}));
    EXPECT_EQ(GetByteSizeList(list, QStringLiteral("8")), 3);
    EXPECT_EQ(GetStopBitsList(list, QStringLiteral("_1_5")), 1);
    EXPECT_EQ(list, QStringList({"_1", "_1_5", "_2"}));
    EXPECT_EQ(GetStopBitsList(list, QString()), 0);

    // The StrTo* forms report an unknown name as -1. The *FromStr forms fall back instead, to None
    // parity and _8 byte size.
    EXPECT_EQ(StrToParity(QStringLiteral("space")), int(TParity::Space));
    EXPECT_EQ(StrToParity(QStringLiteral("x")), -1);
    EXPECT_EQ(StrToByteSize(QStringLiteral("_5")), int(TByteSize::_5));
    EXPECT_EQ(StrToStopBits(QStringLiteral("_3")), -1);
    EXPECT_EQ(ParityFromStr(QStringLiteral("x")), TParity::None);
    EXPECT_EQ(ByteSizeFromStr(QStringLiteral("x")), TByteSize::_8);
    EXPECT_EQ(StopBitsFromStr(QStringLiteral("_2")), TStopBits::_2);
    EXPECT_EQ(ParityToStr(TParity::Mark), QStringLiteral("Mark"));
    EXPECT_EQ(ByteSizeToStr(TByteSize::_6), QStringLiteral("_6"));
    EXPECT_EQ(StopBitsToStr(TStopBits::_1_5), QStringLiteral("_1_5"));

    // For a name that is no port, GetComList returns -1 but still fills list with every name
    // ComPortNames() gives.
    const QStringList ports = ComPortNames();
    EXPECT_EQ(GetComList(list, QStringLiteral("kvtio-no-such-port")), -1);
    EXPECT_EQ(list, ports);
}

// The same port object is opened at each baud in turn. Each open logs exactly one Success line
// naming path, baud, framing and read interval; for example, 19200 gives "(19200,None,_8,_1,41)".
TEST_F(SerialPty, OpenLineAndReadIntervalPerBaud) {
    const struct {
        quint32 baud;
        int ms;
    } cases[] = {{300, 62}, {9600, 62}, {14400, 41}, {19200, 41}, {38400, 31}, {115200, 31}, {230400, 20}};
    QSignalSpy opened(&port, &TByteTransport::opened);
    QSignalSpy closed(&port, &TByteTransport::closed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // Taken before the open, so entriesFrom sees only this open's lines.
        const int first = entryCount();
        ASSERT_TRUE(open(c.baud));
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.gapMs(), c.ms);
        EXPECT_EQ(port.baudRate(), c.baud);
        const auto e = entriesFrom(first);
        ASSERT_EQ(e.size(), 1);
        EXPECT_EQ(e[0].msg,
                  QStringLiteral("%1 (%2,None,_8,_1,%3) Opend ").arg(pty.slavePath()).arg(c.baud).arg(c.ms));
        EXPECT_TRUE(
            e[0].head.startsWith(QStringLiteral(">[Success][") + pty.slavePath() + QStringLiteral("][")));
        // Whois is the source name that appears in log heads, and it is set to the port path on
        // open.
        EXPECT_EQ(port.LogCtrl()->Whois(), pty.slavePath());
    }
    // Each open reported; each re-open of an open port closed it first.
    EXPECT_EQ(opened.count(), int(std::size(cases)));
    // Seven cases give seven opened signals but only six closed ones, because the first open had
    // nothing to close.
    EXPECT_EQ(closed.count(), int(std::size(cases)) - 1);
    // Any path names a port, '%' and all.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The alias holds "%2". The expected message keeps it verbatim, so the port name must not pass
    // through QString::arg placeholder substitution. At 4800 baud the interval is 62, the same
    // step as 9600.
    const QString alias = dir.filePath(QStringLiteral("kvt%2io"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), alias));
    ASSERT_TRUE(port.open(alias, 4800, TParity::None, TByteSize::_8, TStopBits::_1));
    EXPECT_EQ(LogEntries(pane).last().msg, alias + QStringLiteral(" (4800,None,_8,_1,62) Opend "));
    // Re-opening an open port reopens it; the port keeps working.
    ASSERT_TRUE(open(9600));
    ASSERT_TRUE(port.write(hex("0102")));
    EXPECT_EQ(pty.readMaster(2, 5000), hex("0102"));
}

// The pseudo terminal refuses 7 data bits, but the open still succeeds. The refusal shows up in
// refusedSettings and as a second, Hint-headed entry after the Opend line. The interval is 41
// because 19200 is on that step.
TEST_F(SerialPty, SettingsThePtyRefusesDoNotFailTheOpen) {
    const int first = entryCount();
    ASSERT_TRUE(port.open(pty.slavePath(), 19200, TParity::Even, TByteSize::_7, TStopBits::_2));
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.refusedSettings().contains(QStringLiteral("byte size _7")));
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].msg, pty.slavePath() + QStringLiteral(" (19200,Even,_7,_2,41) Opend "));
    EXPECT_TRUE(e[1].head.startsWith(QStringLiteral(">[Hint]")));
    EXPECT_TRUE(e[1].msg.contains(QStringLiteral("byte size _7"))) << e[1].msg.toStdString();
    ASSERT_TRUE(port.write(hex("A5")));
    EXPECT_EQ(pty.readMaster(1, 5000), hex("A5"));
}

// How each rendering is logged: haHex gives one spaced hex line, haAsc gives the text, and
// haUnknow gives two lines, hex then text. Every line carries a Tx head with the port path and
// colour 0x0000FF. The bytes on the wire are the same in every case.
TEST_F(SerialPty, SentBytesAreLoggedInTheWritersRendering) {
    ASSERT_TRUE(open());
    const struct {
        THexAscType how;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {haHex, hex("010300000001840A"), {QStringLiteral("01 03 00 00 00 01 84 0A ")}},
        {haUnknow, "AT", {QStringLiteral("41 54 "), QStringLiteral("AT")}},
        {haAsc, "OK", {QStringLiteral("OK")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        port.LogCtrl()->DataHexAscType = c.how;
        const int first = entryCount();
        ASSERT_TRUE(port.write(c.bytes));
        EXPECT_EQ(pty.readMaster(int(c.bytes.size()), 5000), c.bytes);
        const auto e = entriesFrom(first);
        ASSERT_EQ(e.size(), c.lines.size());
        for (int i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].msg, c.lines[i]);
            EXPECT_TRUE(
                e[i].head.startsWith(QStringLiteral(">[Tx ->][") + pty.slavePath() + QStringLiteral("][")));
            EXPECT_EQ(e[i].style.rgb, 0x0000FFu);
        }
    }
    // The traffic switch keeps sent lines out of the log, not the bytes off the line.
    port.LogCtrl()->DataHexAscType = haHex;
    // ShowStream is a global switch. It is restored before any assertion, so a failing check
    // cannot leave it off for later tests.
    ShowStream.store(false);
    const int first = entryCount();
    const bool sent = port.write(hex("06"));
    ShowStream.store(true);
    ASSERT_TRUE(sent);
    EXPECT_EQ(pty.readMaster(1, 5000), hex("06"));
    EXPECT_TRUE(entriesFrom(first).isEmpty());
}

// Every refused write logs "Send failure !". On a closed port the entry has a Warn head and is the
// only entry in the pane.
TEST_F(SerialPty, SendFailures) {
    // Closed port.
    EXPECT_FALSE(port.write(hex("0103")));
    auto e = LogEntries(pane);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("Send failure !"));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Warn]")));
    // Open port: nothing to send, or more than one write carries.
    ASSERT_TRUE(open());
    const int first = entryCount();
    EXPECT_FALSE(port.write(QByteArray()));
    // 0x10000 is 65536 bytes; the test expects the whole write refused, with nothing reaching the
    // master.
    EXPECT_FALSE(port.write(QByteArray(0x10000, 'x')));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 2);
    for (const LogEntry& l : e) EXPECT_EQ(l.msg, QStringLiteral("Send failure !"));
    EXPECT_TRUE(pty.readMasterNow().isEmpty());
}

// Closing a port that was never opened still logs a Success line with the default portName, but
// emits no closed signal.
TEST_F(SerialPty, CloseWritesItsLineAndClearsTheSource) {
    QSignalSpy closed(&port, &TByteTransport::closed);
    // Never opened: the stored (default) port name, and nothing to report.
    port.close();
    auto e = LogEntries(pane);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("Serial port ") + port.portName() + QStringLiteral(" closed"));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Success][")));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(closed.count(), 0);

    ASSERT_TRUE(open());
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(closed.count(), 1);
    e = LogEntries(pane);
    EXPECT_EQ(e.last().msg, QStringLiteral("Serial port ") + pty.slavePath() + QStringLiteral(" closed"));
    EXPECT_TRUE(e.last().head.contains(QLatin1Char('[') + pty.slavePath() + QLatin1Char(']')));
    // After the close, Whois is empty, so later log lines carry no source.
    EXPECT_TRUE(port.LogCtrl()->Whois().isEmpty());
    // Closed means closed: the module's bytes go nowhere.
    ASSERT_TRUE(pty.writeMaster(hex("0103")));
    // With a 300 ms limit WaitUntil must come back false: no bytesArrived for the module's write,
    // and readPending has nothing either.
    EXPECT_FALSE(WaitUntil([&] { return !received.isEmpty(); }, 300));
    EXPECT_TRUE(port.readPending().isEmpty());
}

// An absolute path and a bare name both fail. Each failure logs two lines, "Open Failure" with a
// Warn head and no source, then the name with lastError. Each also emits errorOccurred once,
// giving 2 in all.
TEST_F(SerialPty, MissingPortFailsToOpen) {
    QSignalSpy failed(&port, &TByteTransport::errorOccurred);
    for (const QString& name :
         {QStringLiteral("/dev/kvtio-no-such-port"), QStringLiteral("ttykvtio-no-such-port")}) {
        SCOPED_TRACE(name.toStdString());
        const int first = entryCount();
        EXPECT_FALSE(port.open(name));
        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(port.lastError().isEmpty());
        const auto e = entriesFrom(first);
        ASSERT_EQ(e.size(), 2);
        EXPECT_EQ(e[0].msg, name + QStringLiteral(" Open Failure "));
        EXPECT_TRUE(
            e[0].head.startsWith(QStringLiteral(">[Warn][")));  // no source name: the port is not open
        EXPECT_FALSE(e[0].head.contains(name));
        EXPECT_EQ(e[1].msg, name + QStringLiteral(": ") + port.lastError());
        EXPECT_TRUE(port.LogCtrl()->Whois().isEmpty());
    }
    EXPECT_EQ(failed.count(), 2);
    // A failed re-open leaves the port closed.
    ASSERT_TRUE(open());
    EXPECT_FALSE(port.open(QStringLiteral("/dev/kvtio-no-such-port")));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.write(hex("01")));
}

// Closing the master side makes the port emit lost with a non-empty reason, close itself with one
// closed signal, and log a single Warn read-failure line.
TEST_F(SerialPty, FarEndGoingAwayClosesThePort) {
    ASSERT_TRUE(open());
    QSignalSpy lost(&port, &TByteTransport::lost);
    QSignalSpy closed(&port, &TByteTransport::closed);
    const int first = entryCount();
    pty.closeMaster();
    ASSERT_TRUE(lost.wait(5000));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(lost.first().at(0).toString().isEmpty());
    // Let any further error reports of the dead port run: still one warning.
    EXPECT_FALSE(WaitUntil([&] { return lost.count() > 1; }, 200));
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Warn]")));
    EXPECT_EQ(e[0].msg,
              QStringLiteral("Serial port ") + pty.slavePath() + QStringLiteral(" read failure, closed"));
    EXPECT_FALSE(port.write(hex("01")));
}

// Five pieces of 700 bytes are sent, where byte i of piece p is i*13+p truncated to a char: 3500
// bytes in all. They must arrive complete and in order, and receiving logs nothing.
TEST_F(SerialPty, EveryByteIsHandedOnInOrderAndNothingReceivedIsLogged) {
    ASSERT_TRUE(open());
    const int first = entryCount();
    QByteArray sent;
    for (int piece = 0; piece < 5; ++piece) {
        QByteArray bytes(700, '\0');
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + piece);
        sent += bytes;
        ASSERT_TRUE(pty.writeMaster(bytes));
    }
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(entriesFrom(first).isEmpty());
}

// QSerialPort says nothing of bytes that arrive while a handler of its read
// notice runs a nested event loop; readPending() hands them out.
TEST_F(SerialPty, BytesArrivingWhileAHandlerWaitsAreReadPending) {
    ASSERT_TRUE(open());
    int calls = 0;
    QByteArray late;
    // Only the first call does work. It makes the master send "B", then spins a nested loop
    // polling readPending. Later calls return at once, so a repeat delivery of "B" would show as
    // calls above 1.
    QObject::connect(&port, &TByteTransport::bytesArrived, [&](const QByteArray&) {
        if (++calls > 1) return;
        pty.writeMaster("B");
        WaitUntil([&] {
            late += port.readPending();
            return !late.isEmpty();
        });
    });
    ASSERT_TRUE(pty.writeMaster("A"));
    ASSERT_TRUE(WaitUntil([&] { return calls > 0 && !late.isEmpty(); }));
    EXPECT_EQ(received, QByteArray("A"));
    EXPECT_EQ(late, QByteArray("B"));
    // No second bytesArrived within 200 ms: "B" went out only through readPending, never again
    // through the signal.
    EXPECT_FALSE(WaitUntil([&] { return calls > 1; }, 200));
}

// ---- TCP ----

namespace {

// Fixture for the TCP tests. A server listens on the loopback address, and the transport logs
// through a TRichEditCtrl into the pane. Incoming bytes are appended to received.
class TcpPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port; serverPort() reads it back for the connect.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        tcp.setLog(&log);
        QObject::connect(&tcp, &TByteTransport::bytesArrived, [this](const QByteArray& b) { received += b; });
    }
    // open() only starts the connection. The helper then waits until the transport reports open
    // and the server holds the pending connection, and takes the server-side socket as peer.
    // EXPECT_TRUE is used because ASSERT_* cannot be used in a function returning bool.
    bool connectTcp() {
        tcp.setPeer(QStringLiteral("127.0.0.1"), server.serverPort());
        EXPECT_TRUE(tcp.open());
        if (!WaitUntil([&] { return tcp.isOpen() && server.hasPendingConnections(); })) return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
    QStringList lines() const { return pane.lines(); }

    MemoryLogPane pane;
    // Members are built in declaration order, so pane exists before log is built on it. They are
    // destroyed in reverse, so tcp goes first.
    TRichEditCtrl log{&pane};
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    TTcpTransport tcp;
    QByteArray received;
};

}  // namespace

// A connect logs one line with the peer address. A write goes out byte for byte and is logged once
// as hex with a Tx tag. Two peer writes arrive joined as 01020304, and nothing received is logged.
TEST_F(TcpPeer, ConnectsCarriesBytesAndLogsWhatItSends) {
    QSignalSpy opened(&tcp, &TByteTransport::opened);
    ASSERT_TRUE(connectTcp());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(tcp.isOpening());
    EXPECT_EQ(tcp.peer(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lines().filter(QStringLiteral("已连接:127.0.0.1")).size(), 1);
    ASSERT_TRUE(tcp.write(hex("010300000001840A")));
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() >= 8; }));
    EXPECT_EQ(peer->readAll(), hex("010300000001840A"));
    EXPECT_EQ(lines().filter(QStringLiteral("01 03 00 00 00 01 84 0A ")).size(), 1);
    EXPECT_EQ(lines().filter(QStringLiteral("[Tx ->]")).size(), 1);
    peer->write(hex("0102"));
    peer->write(hex("0304"));
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= 4; }));
    EXPECT_EQ(received, hex("01020304"));
    EXPECT_TRUE(lines().filter(QStringLiteral("[Rx <-]")).isEmpty());
}

// The port is kept after the server closes, so nothing listens there. open() still returns true
// because the connect is asynchronous. The failure arrives later through errorOccurred, whose
// argument equals lastError, and is logged as "错误:" followed by the code.
TEST_F(TcpPeer, ARefusedConnectionIsLoggedWithItsCode) {
    const quint16 port = server.serverPort();
    server.close();
    QSignalSpy failed(&tcp, &TByteTransport::errorOccurred);
    QSignalSpy lost(&tcp, &TByteTransport::lost);
    tcp.setPeer(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(tcp.open());
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(pane.lines().last(), QStringLiteral("错误:10061"));
    EXPECT_EQ(failed.first().at(0).toString(), tcp.lastError());
    EXPECT_FALSE(tcp.lastError().isEmpty());
    EXPECT_FALSE(tcp.isOpen());
    EXPECT_FALSE(tcp.isOpening());
    EXPECT_EQ(lost.count(), 0);  // it never was open
    // After the failed connect the transport is neither open nor opening, so a write is refused
    // and logged.
    EXPECT_FALSE(tcp.write(hex("01")));
    EXPECT_EQ(pane.lines().last(), QStringLiteral("Send failure !"));
}

// A peer close ends the connection with one closed and one lost signal, and logs "错误:" with the
// code the test expects.
TEST_F(TcpPeer, APeerThatGoesAwayClosesTheConnection) {
    ASSERT_TRUE(connectTcp());
    QSignalSpy closed(&tcp, &TByteTransport::closed);
    QSignalSpy lost(&tcp, &TByteTransport::lost);
    peer->close();
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(tcp.isOpen());
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(pane.lines().last(), QStringLiteral("错误:10054"));
    // Our own close reports nothing more: the connection is gone already.
    tcp.close();
    EXPECT_EQ(closed.count(), 1);
}

// Our own close emits closed at once, with no wait needed, and the peer sees the connection drop.
// lost is only for a far-end loss, so it stays at 0.
TEST_F(TcpPeer, OurCloseDropsTheConnection) {
    ASSERT_TRUE(connectTcp());
    QSignalSpy closed(&tcp, &TByteTransport::closed);
    QSignalSpy lost(&tcp, &TByteTransport::lost);
    tcp.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(tcp.isOpen());
    ASSERT_TRUE(WaitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(lost.count(), 0);
}
