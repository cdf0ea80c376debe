// The network upgrade without a network: BOOTP packets and the trigger, TFTP
// packets and option negotiation, netascii, and the upgrade procedure against a
// server stand-in that records what it is asked to send.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FwUpTestUtil.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"
#include "upgrade/TftpTransfer.h"

using namespace kvtio;
using kvtio::test::bootpRequest;

namespace {

// The MAC that bootpRequest writes into the client hardware field; its hex text, 001122334455, is
// the MAC the procedure tests pass to Start, so requests built from it match the configured
// module.
const QByteArray kMac = QByteArray::fromHex("001122334455");

// ---- BOOTP and the trigger ---------------------------------------------------

TEST(BootpPacket, OnlyPlainRequestsOfExactlyThreeHundredBytesPassValidation) {
    // Each case below copies this valid request and changes a single byte or the length, so a
    // failing row points at the one field the validator rejects.
    const QByteArray good = bootpRequest(kMac, "ABCD");
    struct Case {
        const char* what;
        std::function<QByteArray()> make;
        bool valid;
    } cases[] = {
        {"plain request", [&] { return good; }, true},
        {"broadcast flag 80 00", [&] { QByteArray b = good; b[10] = char(0x80); return b; }, false},
        {"low flag bit", [&] { QByteArray b = good; b[11] = 1; return b; }, false},
        {"299 bytes", [&] { return good.left(299); }, false},
        {"548 bytes", [&] { return good + QByteArray(248, '\0'); }, false},
        {"a reply (op 2)", [&] { QByteArray b = good; b[0] = 2; return b; }, false},
        {"htype 6", [&] { QByteArray b = good; b[1] = 6; return b; }, false},
        {"hlen 8", [&] { QByteArray b = good; b[2] = 8; return b; }, false},
        {"relayed (hops 1)", [&] { QByteArray b = good; b[3] = 1; return b; }, false},
        {"empty", [] { return QByteArray(); }, false},
    };
    // The case label is streamed into the failure message so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(IsBootpRequest(c.make()), c.valid) << c.what;
}

TEST(BootpPacket, FieldsSitAtTheirOffsets) {
    // The XID 0xA1B2C3D4 is passed so the test can see byte order: ulXID[0] is 0xA1 and ulXID[3]
    // is 0xD4, the bytes in the order they are sent.
    const auto p = TBootpPacket::fromBytes(bootpRequest(kMac, "TAG1", 0xA1B2C3D4));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ulXID[0], 0xA1);
    EXPECT_EQ(p->ulXID[3], 0xD4);
    EXPECT_EQ(BootpClientMac(*p), QStringLiteral("001122334455"));
    EXPECT_EQ(BootpFirmwareTag(*p), QByteArray("TAG1"));
    EXPECT_EQ(p->pcFile[0], 'f');
    EXPECT_EQ(p->bootpb1, 99);
    EXPECT_EQ(p->PxeUseSet[53], 0x5A);
    // Parsing and serialising must round-trip byte for byte, or replies built from a parsed
    // request would alter fields the module checks.
    EXPECT_EQ(p->toBytes(), bootpRequest(kMac, "TAG1", 0xA1B2C3D4));
    // A 301-byte buffer is refused, so fromBytes does not quietly drop extra bytes.
    EXPECT_FALSE(TBootpPacket::fromBytes(QByteArray(301, '\0')));
}

TEST(BootpPacket, ReplyCarriesTheAddressesAtTwelveSixteenAndTwentyAndKeepsEverythingElse) {
    const QByteArray req = bootpRequest(kMac, "TAG1");
    const auto reply = BuildBootpReply(*TBootpPacket::fromBytes(req), QStringLiteral("192.168.1.20"),
                                       QStringLiteral("192.168.1.2"));
    ASSERT_TRUE(reply);
    const QByteArray b = reply->toBytes();
    ASSERT_EQ(b.size(), 300);
    EXPECT_EQ(uint8_t(b[0]), 2);
    EXPECT_EQ(b.mid(12, 4).toHex(' ').toUpper(), QByteArray("C0 A8 01 14"));
    EXPECT_EQ(b.mid(16, 4).toHex(' ').toUpper(), QByteArray("C0 A8 01 14"));
    EXPECT_EQ(b.mid(20, 4).toHex(' ').toUpper(), QByteArray("C0 A8 01 02"));
    // The loop starts at 1 because byte 0 becomes 2, marking a reply. It skips offsets 12 to 23,
    // the three address fields, so the XID, MAC, file name and vendor area must all be copied
    // unchanged from the request.
    for (int i = 1; i < 300; ++i)
        if (i < 12 || i >= 24) {
            EXPECT_EQ(b[i], req[i]) << "offset " << i;
        }
    // 256 is no valid octet, so no reply is built and the optional is empty.
    EXPECT_FALSE(BuildBootpReply(*TBootpPacket::fromBytes(req), QStringLiteral("192.168.1.256"),
                                 QStringLiteral("192.168.1.2")));
}

TEST(UpModeTrigger, SixAaThenTheMacFourTimesAndNothingForABadMac) {
    // The trigger is six 0xAA bytes followed by the six MAC bytes four times, 6 + 4 × 6 = 30
    // bytes.
    EXPECT_EQ(BuildUpModeTrigger(QStringLiteral("001122334455")).toHex(' ').toUpper(),
              QByteArray("AA AA AA AA AA AA 00 11 22 33 44 55 00 11 22 33 44 55 00 11 22 33 44 55 00 11 22 33 44 55"));
    // Lower-case hex digits are accepted and turned into the same bytes as upper-case ones.
    EXPECT_EQ(BuildUpModeTrigger(QStringLiteral("0a1b2c3d4e5f")).mid(6, 6), QByteArray::fromHex("0A1B2C3D4E5F"));
    EXPECT_EQ(BuildUpModeTrigger(QStringLiteral("0a1b2c3d4e5f")).size(), UpModeTriggerSize);
    // Eleven digits, thirteen digits, a dashed form, a non-hex G and an empty string each give an
    // empty trigger, so a caller can test isEmpty instead of sending a malformed packet.
    for (const char* bad : {"00112233445", "0011223344556", "00-11-22-33-44", "00112233445G", ""})
        EXPECT_TRUE(BuildUpModeTrigger(QString::fromLatin1(bad)).isEmpty()) << bad;
}

// ---- TFTP packets ------------------------------------------------------------

TEST(TftpPacket, RequestsParseWithOptionsAndMalformedOnesDoNot) {
    // Option names keep the case they were sent in (BLKSIZE) and their order, since negotiation
    // echoes them back as asked.
    const auto r = ParseTftpRequest(BuildTftpRequest(tfRrq, "fw.bin", "octet", {{"tsize", "0"}, {"BLKSIZE", "1468"}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Opcode, tfRrq);
    EXPECT_EQ(r->FileName, QByteArray("fw.bin"));
    EXPECT_EQ(r->Mode, QByteArray("octet"));
    ASSERT_EQ(r->Options.size(), 2);
    EXPECT_EQ(r->Options[1].first, QByteArray("BLKSIZE"));
    // Zero padding after the last option is no option.
    EXPECT_TRUE(ParseTftpRequest(BuildTftpRequest(tfRrq, "a", "octet") + QByteArray(5, '\0')));
    // Write requests parse too; rejecting them is left to the caller, which sees the opcode.
    EXPECT_EQ(ParseTftpRequest(BuildTftpRequest(tfWrq, "a", "octet"))->Opcode, tfWrq);
    const QByteArray bad[] = {
        QByteArray("\x00\x01" "fw.bin", 8),                       // no terminator
        QByteArray("\x00\x01" "fw.bin\0", 9),                     // no mode
        QByteArray("\x00\x01\0octet\0", 9),                       // empty name
        BuildTftpRequest(tfRrq, "a", "octet") + "blksize" + '\0',  // option without value
        BuildTftpAck(1),
        QByteArray("\x00", 1),
    };
    // The packet is printed as hex because the bad packets hold NUL bytes.
    for (const QByteArray& b : bad) EXPECT_FALSE(ParseTftpRequest(b)) << b.toHex().constData();
}

TEST(TftpPacket, NegotiationAnswersKnownOptionsInRangeInTheOrderAsked) {
    // Each row gives the options asked, the file size if known, whether the mode is octet, the
    // expected OACK and the block size, window size and timeout that take effect.
    struct Case {
        TTftpOptionList asked;
        std::optional<qint64> size;
        bool octet;
        TTftpOptionList oack;
        int blk, window, timeout;
    } cases[] = {
        {{}, 1000, true, {}, 512, 1, 0},
        {{{"tsize", "0"}, {"blksize", "512"}, {"timeout", "6"}},
         1048576, true, {{"tsize", "1048576"}, {"blksize", "512"}, {"timeout", "6"}}, 512, 1, 6},
        {{{"BlkSize", "1468"}, {"windowsize", "8"}}, 10, true, {{"BlkSize", "1468"}, {"windowsize", "8"}}, 1468, 8, 0},
        {{{"blksize", "70000"}}, 10, true, {{"blksize", "65464"}}, 65464, 1, 0},
        {{{"blksize", "7"}}, 10, true, {}, 512, 1, 0},
        {{{"blksize", "12x"}}, 10, true, {}, 512, 1, 0},
        {{{"windowsize", "100"}}, 10, true, {{"windowsize", "64"}}, 512, 64, 0},
        {{{"windowsize", "0"}, {"timeout", "0"}, {"timeout", "300"}}, 10, true, {}, 512, 1, 0},
        {{{"tsize", "0"}}, std::nullopt, true, {}, 512, 1, 0},
        {{{"tsize", "0"}}, 10, false, {}, 512, 1, 0},  // netascii: the size is not known
        {{{"multicast", ""}, {"rollover", "0"}}, 10, true, {}, 512, 1, 0},
    };
    for (const Case& c : cases) {
        // Both the OACK and the values in effect are compared, so an option answered in the OACK
        // but not applied, or the reverse, is caught.
        const TTftpNegotiation n = NegotiateTftpOptions(c.asked, c.size, c.octet);
        EXPECT_EQ(n.Oack, c.oack);
        EXPECT_EQ(n.BlockSize, c.blk);
        EXPECT_EQ(n.WindowSize, c.window);
        EXPECT_EQ(n.TimeoutS, c.timeout);
    }
}

TEST(TftpPacket, NetasciiTurnsLineEndsIntoPairsAcrossBlockBoundaries) {
    QByteArray src("a\nb\rc\n\n");
    QBuffer buf(&src);
    buf.open(QIODevice::ReadOnly);
    TNetasciiReader r(&buf);
    QByteArray all;
    // Reading two bytes at a time makes an expanded line end fall across two reads. The loop ends
    // on the first empty read.
    for (QByteArray part = r.read(2); !part.isEmpty(); part = r.read(2)) {
        // No piece may exceed the size asked for, even when one input byte has become two.
        EXPECT_LE(part.size(), 2);
        all += part;
    }
    // Seven input bytes become eleven: each LF becomes CR LF and the lone CR becomes CR NUL.
    EXPECT_EQ(all, QByteArray("a\r\nb\r\0c\r\n\r\n", 11));
}

// ---- the procedure -----------------------------------------------------------

// Stands in for the server: keeps the observer list and records what the
// procedure asks it to send.
class FakeSubject : public ISubject_FwUp {
public:
    // An observer registered twice is kept once.
    void RegisterObserver(IObserver_FwUp* o) override {
        if (!observers.contains(o)) observers << o;
    }
    // Removing the last observer marks the server inactive, so a later Start has to start it again
    // and StartServer counts another start.
    void UnregisterObserver(IObserver_FwUp* o) override {
        observers.removeAll(o);
        if (observers.isEmpty()) active = false;
    }
    // Every registered observer is searched, enabled or not, so an ended procedure still holds its
    // device address.
    bool ObserverDevIpExists(const QString& ip) const override {
        for (IObserver_FwUp* o : observers)
            if (o->GetDevIp() == ip) return true;
        return false;
    }
    void NotifyBootpPkt(const TBootpPacket& p, const TFwUpBinding& b) override {
        // The loop runs over a copy of the list, so a handler that unregisters an observer does
        // not disturb it; only enabled observers are called.
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleBootpPkt(p, b);
    }
    void NotifyReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override {
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleReadFile(peer, grant, stream);
    }
    void NotifyTftpTransferComplete(bool ok, const TFwUpPeer& peer) override {
        for (IObserver_FwUp* o : QList<IObserver_FwUp*>(observers))
            if (o->GetbEnable()) o->HandleTftpTransferComplete(ok, peer);
    }
    // The trigger is recorded as "mac ip index", the text the start test compares.
    void TurnToUpMode(const QString& mac, const QString& ip, int index) override {
        triggers << QStringLiteral("%1 %2 %3").arg(mac, ip).arg(index);
    }
    // Only the first length bytes count as the reply; the binding index is kept alongside so tests
    // can check which socket would have sent it.
    void RespondBootp(const QByteArray& bytes, int length, int index) override {
        replies << bytes.left(length);
        replyBindings << index;
    }
    bool GetbServerActive() const override { return active; }
    bool StopServer() override {
        active = false;
        return true;
    }
    // starts counts the calls, and startResult lets a test make the start fail.
    bool StartServer() override {
        ++starts;
        active = startResult;
        return startResult;
    }
    // No log control is created and default ports are returned; neither is needed here.
    TRichEditCtrl* CreatLogCtrl(ILogPane*) override { return nullptr; }
    TFwUpPorts Ports() const override { return TFwUpPorts(); }

    QList<IObserver_FwUp*> observers;
    QStringList triggers;
    QList<QByteArray> replies;
    QList<int> replyBindings;
    bool active = false;
    bool startResult = true;
    int starts = 0;
};

class Procedure : public testing::Test {
protected:
    // The firmware file is the four-byte tag TAG1 followed by 1000 other bytes; the procedure
    // reads the tag as the file flag and serves what follows it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fw = dir.filePath(QStringLiteral("fw.bin"));
        ASSERT_TRUE(test::writeFile(fw, QByteArray("TAG1") + test::randomBytes(1000, 1)));
    }
    // The injected clock returns now, so a test moves time by raising now and calling
    // TimerGlbTimer. The MAC check is on unless a test turns it off.
    std::unique_ptr<TFwUpProcedure> make() {
        auto p = std::make_unique<TFwUpProcedure>(subject, &ini);
        p->setClock([this] { return now; });
        p->setNoChkMac(false);
        return p;
    }
    static TFwUpBinding fromLoader(int index = 0) {
        return TFwUpBinding{index, QStringLiteral("192.168.1.2"), 67, QStringLiteral("0.0.0.0"), 68};
    }
    static TBootpPacket request(const QByteArray& mac = kMac, const QByteArray& tag = "TAG1") {
        return *TBootpPacket::fromBytes(bootpRequest(mac, tag));
    }

    QTemporaryDir dir;
    QString fw;
    std::shared_ptr<FakeSubject> subject = std::make_shared<FakeSubject>();
    TIniFwUp ini;
    // Milliseconds; any start value works because only differences from it are used.
    qint64 now = 1000000;
};

TEST_F(Procedure, StartTakesTheMacWithBlanksSendsTheTriggerAndStoresTheEntries) {
    auto p = make();
    // The MAC is given with blanks; the trigger and the settings receive it without them.
    EXPECT_EQ(p->Start(fw, QStringLiteral("00 11 22 33 44 55"), QStringLiteral("192.168.1.20"),
                       QStringLiteral("192.168.1.2"), 1),
              TFwUpProcedure::TStart::Started);
    EXPECT_EQ(subject->starts, 1);
    EXPECT_EQ(subject->triggers, QStringList{QStringLiteral("001122334455 192.168.1.20 1")});
    EXPECT_TRUE(p->GetbEnable());
    EXPECT_TRUE(p->WaitingForBootp());
    EXPECT_EQ(p->FileFlag(), QByteArray("TAG1"));
    EXPECT_EQ(ini.FwUpDevMac(), QStringLiteral("001122334455"));
    EXPECT_EQ(ini.FwUpDevIp(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(ini.FwUpLoIp(), QStringLiteral("192.168.1.2"));
    EXPECT_EQ(ini.FwUpPath(), fw);
    EXPECT_FALSE(ini.FwUpChkMac());
    // Right after a start, none of the three steps shows an error.
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(p->StepError(s));
}

TEST_F(Procedure, InvalidInputsAndShortFilesAreRefusedWithoutATrace) {
    const QString three = dir.filePath(QStringLiteral("three.bin"));
    ASSERT_TRUE(test::writeFile(three, "TAG"));
    // The rows are a short MAC, a dashed MAC, a bad octet, a three-part server address, a missing
    // file, a directory and a three-byte file, too short to hold the four-byte tag.
    struct Case {
        QString file, mac, dev, svr;
    } cases[] = {
        {fw, "0011223344", "192.168.1.20", "192.168.1.2"},
        {fw, "00-11-22-33-44-55", "192.168.1.20", "192.168.1.2"},
        {fw, "001122334455", "192.168.1.256", "192.168.1.2"},
        {fw, "001122334455", "192.168.1.20", "192.168.1"},
        {dir.filePath("missing.bin"), "001122334455", "192.168.1.20", "192.168.1.2"},
        {dir.path(), "001122334455", "192.168.1.20", "192.168.1.2"},
        {three, "001122334455", "192.168.1.20", "192.168.1.2"},
    };
    for (const Case& c : cases) {
        auto p = make();
        // A refused start leaves the procedure disabled and unregistered, and the first caption
        // carries no status text.
        EXPECT_EQ(p->Start(c.file, c.mac, c.dev, c.svr, -1), TFwUpProcedure::TStart::Refused) << c.file.toStdString();
        EXPECT_FALSE(p->GetbEnable());
        EXPECT_FALSE(subject->observers.contains(p.get()));
        EXPECT_EQ(p->StepCaption(0), QStringLiteral("1. Enter upgrade state"));
    }
    // No row sends a trigger.
    EXPECT_TRUE(subject->triggers.isEmpty());
}

TEST_F(Procedure, ServerThatCannotStartStopsTheStart) {
    subject->startResult = false;
    auto p = make();
    // When the server does not start, no trigger is sent and the procedure stays disabled.
    EXPECT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::ServerFailed);
    EXPECT_TRUE(subject->triggers.isEmpty());
    EXPECT_FALSE(p->GetbEnable());
}

TEST_F(Procedure, TwoProceduresForOneAddressAndTheSecondDoesNothing) {
    auto a = make();
    auto b = make();
    ASSERT_EQ(a->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    EXPECT_EQ(b->Start(fw, "001122334466", "192.168.001.020", "192.168.1.2", -1), TFwUpProcedure::TStart::Refused);
    EXPECT_EQ(subject->triggers.size(), 1);
    // A different address is accepted, and both procedures stay registered.
    EXPECT_EQ(b->Start(fw, "001122334466", "192.168.1.21", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    EXPECT_EQ(subject->observers.size(), 2);
}

TEST_F(Procedure, BootpFromAConfiguredAddressOrAnotherPortIsIgnored) {
    auto p = make();
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    TFwUpBinding b = fromLoader();
    // A peer that already has the device's configured address is not the loader asking for one, so
    // no reply is sent.
    b.PeerIp = QStringLiteral("192.168.1.20");
    subject->NotifyBootpPkt(request(), b);
    b = fromLoader();
    // A request from a port other than 68 is ignored as well, and the procedure keeps waiting for
    // BOOTP.
    b.PeerPort = 1068;
    subject->NotifyBootpPkt(request(), b);
    EXPECT_TRUE(subject->replies.isEmpty());
    EXPECT_TRUE(p->WaitingForBootp());
}

TEST_F(Procedure, AnsweredRequestCarriesOurAddressesAndStartsTheTftpWait) {
    auto p = make();
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    // Binding index 3 is used so the test can check that the reply goes out on the binding the
    // request came in on.
    subject->NotifyBootpPkt(request(), fromLoader(3));
    ASSERT_EQ(subject->replies.size(), 1);
    EXPECT_EQ(subject->replyBindings, QList<int>{3});
    const QByteArray r = subject->replies[0];
    EXPECT_EQ(uint8_t(r[0]), 2);
    EXPECT_EQ(r.mid(12, 4), QByteArray::fromHex("C0A80114"));
    EXPECT_EQ(r.mid(16, 4), QByteArray::fromHex("C0A80114"));
    EXPECT_EQ(r.mid(20, 4), QByteArray::fromHex("C0A80102"));
    EXPECT_FALSE(p->WaitingForBootp());
    EXPECT_TRUE(p->WaitingForTftp());
    EXPECT_EQ(p->StepCaption(0), QStringLiteral("1. Enter upgrade state(Update success and repower)"));
}

TEST_F(Procedure, WrongMacWaitsOnUnlessTheMacIsNotCheckedAndAWrongTagEndsTheUpgrade) {
    auto p = make();
    QSignalSpy ends(p.get(), &TFwUpProcedure::finished);
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    // A request from another MAC gets no reply. The caption notes the mismatch, but it is no error
    // and the procedure keeps waiting.
    subject->NotifyBootpPkt(request(QByteArray::fromHex("001122334466")), fromLoader());
    EXPECT_TRUE(subject->replies.isEmpty());
    EXPECT_EQ(p->StepCaption(1), QStringLiteral("2. Verify upgrade info(MAC does not match)"));
    EXPECT_FALSE(p->StepError(1));
    EXPECT_TRUE(p->GetbEnable());

    // With the MAC check off, a request from any MAC is answered.
    p->setNoChkMac(true);
    subject->NotifyBootpPkt(request(QByteArray::fromHex("AABBCCDDEEFF")), fromLoader());
    EXPECT_EQ(subject->replies.size(), 1);

    // A wrong firmware tag, unlike a wrong MAC, ends the upgrade.
    subject->NotifyBootpPkt(request(kMac, "TAG2"), fromLoader());
    EXPECT_EQ(p->StepCaption(1), QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
    EXPECT_TRUE(p->StepError(1));
    EXPECT_FALSE(p->GetbEnable());
    ASSERT_EQ(ends.size(), 1);
    // The second argument of finished is the end reason.
    EXPECT_EQ(ends[0][1].value<TFwUpProcedure::TEnd>(), TFwUpProcedure::TEnd::TagMismatch);
}

TEST_F(Procedure, CountdownShowsThirtyToZeroAndFailsAtTheThirtyFirstSecond) {
    auto p = make();
    QSignalSpy ends(p.get(), &TFwUpProcedure::finished);
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    // The first tick after Start shows the full 30 seconds.
    p->TimerGlbTimer();
    EXPECT_EQ(p->StepCaption(0), QStringLiteral("1. Enter upgrade state(30s,Please wait a moment)"));
    // After 30999 ms the count shows 30 − 30 = 0, so the wait has not yet failed.
    now += 30999;
    p->TimerGlbTimer();
    EXPECT_EQ(p->StepCaption(0), QStringLiteral("1. Enter upgrade state(0s,Please wait a moment)"));
    EXPECT_TRUE(ends.isEmpty());
    // At 31000 ms, the thirty-first second, the wait fails with BootpTimeout.
    now += 1;
    p->TimerGlbTimer();
    EXPECT_EQ(p->StepCaption(0), QStringLiteral("1. Enter upgrade state(Timeout30s,failure)"));
    EXPECT_TRUE(p->StepError(0));
    EXPECT_FALSE(p->GetbEnable());
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].value<TFwUpProcedure::TEnd>(), TFwUpProcedure::TEnd::BootpTimeout);
    // A late tick after a long stall still ends the wait.
    auto q = make();
    ASSERT_EQ(q->Start(fw, "001122334455", "192.168.1.21", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    now += 75000;
    q->TimerGlbTimer();
    EXPECT_TRUE(q->StepError(0));
}

TEST_F(Procedure, FourByteFileStartsButItsReadIsNotGrantedAndTheTftpWaitTimesOut) {
    const QString four = dir.filePath(QStringLiteral("four.bin"));
    // The file holds the tag and nothing else, so Start accepts it but there is nothing to serve.
    ASSERT_TRUE(test::writeFile(four, "TAG1"));
    auto p = make();
    QSignalSpy ends(p.get(), &TFwUpProcedure::finished);
    ASSERT_EQ(p->Start(four, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    subject->NotifyBootpPkt(request(), fromLoader());
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    subject->NotifyReadFile({QStringLiteral("192.168.1.20"), 2000}, grant, stream);
    EXPECT_FALSE(grant);
    EXPECT_TRUE(p->WaitingForTftp());
    EXPECT_EQ(p->StepCaption(2), QStringLiteral("3. Transfer the file"));
    // Once the BOOTP reply has been sent, the TFTP wait has its own 31-second limit, reported on
    // the second step with TftpTimeout.
    now += 31000;
    p->TimerGlbTimer();
    EXPECT_EQ(p->StepCaption(1), QStringLiteral("2. Verify upgrade info(Timeout30s,failure)"));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].value<TFwUpProcedure::TEnd>(), TFwUpProcedure::TEnd::TftpTimeout);
}

TEST_F(Procedure, ReadFromTheModuleGetsTheFileFromItsFifthByteAndTheEndIsReported) {
    auto p = make();
    QSignalSpy ends(p.get(), &TFwUpProcedure::finished);
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    subject->NotifyBootpPkt(request(), fromLoader());
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    // A read from an address other than the device's is neither granted nor given a stream.
    subject->NotifyReadFile({QStringLiteral("192.168.1.99"), 2000}, grant, stream);
    EXPECT_FALSE(grant);
    EXPECT_FALSE(stream);
    subject->NotifyReadFile({QStringLiteral("192.168.1.20"), 2000}, grant, stream);
    ASSERT_TRUE(grant);
    ASSERT_TRUE(stream);
    // The stream serves the file from its fifth byte, after the four-byte tag.
    EXPECT_EQ(stream->readAll(), test::readFile(fw).mid(4));
    EXPECT_FALSE(p->WaitingForTftp());
    EXPECT_EQ(p->StepCaption(2), QStringLiteral("3. Transfer the file(Please wait patiently...)"));

    // A transfer end from another address is ignored.
    subject->NotifyTftpTransferComplete(true, {QStringLiteral("192.168.1.99"), 2000});
    EXPECT_TRUE(ends.isEmpty());
    subject->NotifyTftpTransferComplete(false, {QStringLiteral("192.168.1.20"), 2000});
    ASSERT_EQ(ends.size(), 1);
    // The first argument of finished is success; the failed transfer reports false.
    EXPECT_FALSE(ends[0][0].toBool());
    EXPECT_EQ(p->StepCaption(2), QStringLiteral("3. Transfer the file(failure)"));
    EXPECT_TRUE(p->StepError(2));
    EXPECT_FALSE(p->GetbEnable());
    // Ended, but still registered: the address stays taken until a new start.
    EXPECT_TRUE(subject->ObserverDevIpExists(QStringLiteral("192.168.1.20")));
}

// The grant of an upgrade serves one transfer: the first read from the module's
// address binds it to that client's port. Another port of the same address
// gets nothing, and only the bound transfer's end counts, also after a new
// start of the upgrade.
TEST_F(Procedure, GrantServesOneTransferAndOnlyItsEndCounts) {
    auto p = make();
    QSignalSpy ends(p.get(), &TFwUpProcedure::finished);
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    subject->NotifyBootpPkt(request(), fromLoader());
    const TFwUpPeer first{QStringLiteral("192.168.1.20"), 40000}, second{QStringLiteral("192.168.1.20"), 41000};
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    subject->NotifyReadFile(first, grant, stream);
    ASSERT_TRUE(grant);
    // Both a second port of the same address and a repeat read from the bound port are refused.
    for (const TFwUpPeer& again : {second, first}) {
        bool grant2 = false;
        std::unique_ptr<QIODevice> stream2;
        subject->NotifyReadFile(again, grant2, stream2);
        EXPECT_FALSE(grant2) << again.Port;
        EXPECT_FALSE(stream2) << again.Port;
    }
    // The end of a transfer the grant was not bound to changes nothing; the procedure stays
    // enabled and in the transfer step.
    subject->NotifyTftpTransferComplete(true, second);
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_TRUE(p->GetbEnable());
    EXPECT_EQ(p->StepCaption(2), QStringLiteral("3. Transfer the file(Please wait patiently...)"));
    subject->NotifyTftpTransferComplete(true, first);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(ends[0][0].toBool());

    // A new start: the transfer of the last run no longer counts, and the
    // module's next read is granted again.
    ASSERT_EQ(p->Start(fw, "001122334455", "192.168.1.20", "192.168.1.2", -1), TFwUpProcedure::TStart::Started);
    subject->NotifyBootpPkt(request(), fromLoader());
    // After the restart, the end of the last run's transfer does not end the new run.
    subject->NotifyTftpTransferComplete(false, first);
    EXPECT_EQ(ends.size(), 1);
    EXPECT_TRUE(p->GetbEnable());
    grant = false;
    stream.reset();
    // The new run binds to whichever port reads first, here the second one.
    subject->NotifyReadFile(second, grant, stream);
    ASSERT_TRUE(grant);
    // The old port's end is still ignored; only the newly bound port's end counts.
    subject->NotifyTftpTransferComplete(false, first);
    EXPECT_EQ(ends.size(), 1);
    subject->NotifyTftpTransferComplete(false, second);
    ASSERT_EQ(ends.size(), 2);
    EXPECT_FALSE(ends[1][0].toBool());
}

TEST_F(Procedure, ParamInitFillsTheBoxesAndTheMacCheckFromTheSettings) {
    ini.setFwUpChkMac(false);
    auto p = make();
    // ParamInit fills the input fields and the binding index without starting anything.
    p->ParamInit(fw, QStringLiteral("0a1b2c3d4e5f"), QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.1"), 2);
    EXPECT_EQ(p->ParamFile(), fw);
    // The MAC is shown in upper case.
    EXPECT_EQ(p->ParamMac(), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_EQ(p->ParamDevIp(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(p->BindingIndex(), 2);
    // With the stored MAC-check setting off, NoChkMac reports false.
    EXPECT_FALSE(p->NoChkMac());
    // A missing file gives a prompt text instead of the path; an existing file returns its path
    // and stores it in the settings.
    EXPECT_EQ(p->FileChanged(dir.filePath("nope.bin")), QStringLiteral("Please specify correct file"));
    EXPECT_EQ(p->FileChanged(fw), fw);
    EXPECT_EQ(ini.FwUpPath(), fw);
}

// ---- the server's observer list -----------------------------------------------

class Recorder : public IObserver_FwUp {
public:
    // Each BOOTP notification appends the address to the shared log, and the optional onBootp hook
    // lets a test run code inside a notification.
    Recorder(const QString& ip, bool enabled, QStringList* log) : ip_(ip), enabled_(enabled), log_(log) {}
    std::function<void()> onBootp;
    void HandleBootpPkt(const TBootpPacket&, const TFwUpBinding&) override {
        *log_ << ip_;
        if (onBootp) onBootp();
    }
    // Transfer ends are logged as the address followed by " end", so the two kinds of calls can be
    // told apart in one log.
    void HandleTftpTransferComplete(bool, const TFwUpPeer&) override { *log_ << ip_ + QStringLiteral(" end"); }
    void HandleReadFile(const TFwUpPeer&, bool&, std::unique_ptr<QIODevice>&) override {}
    void HandleTftpUdpRead(const QByteArray&, const TFwUpBinding&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&, int) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&, int) override { return false; }
    QString GetDevIp() const override { return ip_; }
    bool GetbEnable() const override { return enabled_; }
    void SetbEnable(bool v) override { enabled_ = v; }

private:
    QString ip_;
    bool enabled_;
    QStringList* log_;
};

TEST(FwUpSvrObservers, OnlyRunningUpgradesHearAndOneLeavingDuringANotificationSkipsNoOther) {
    TFwUpSvr svr;
    QStringList log;
    Recorder a(QStringLiteral("10.0.0.1"), true, &log), b(QStringLiteral("10.0.0.2"), true, &log),
        c(QStringLiteral("10.0.0.3"), false, &log), d(QStringLiteral("10.0.0.4"), true, &log);
    // a is registered twice, so four observers remain.
    for (Recorder* r : {&a, &b, &c, &d, &a}) svr.RegisterObserver(r);
    EXPECT_EQ(svr.ObserverCount(), 4);
    // The disabled observer c still counts in the address lookup.
    EXPECT_TRUE(svr.ObserverDevIpExists(QStringLiteral("10.0.0.3")));
    EXPECT_FALSE(svr.ObserverDevIpExists(QStringLiteral("10.0.0.5")));

    // a's handler makes b leave: b is not called, d still is.
    a.onBootp = [&] { svr.UnregisterObserver(&b); };
    svr.NotifyBootpPkt(*TBootpPacket::fromBytes(bootpRequest(kMac, "TAG1")), TFwUpBinding());
    EXPECT_EQ(log, (QStringList{"10.0.0.1", "10.0.0.4"}));
    log.clear();
    // b stays gone for later notifications; c is again skipped.
    svr.NotifyTftpTransferComplete(true, {});
    EXPECT_EQ(log, (QStringList{"10.0.0.1 end", "10.0.0.4 end"}));
    // b is already unregistered, so removing the other three empties the list.
    for (Recorder* r : {&a, &c, &d}) svr.UnregisterObserver(r);
    EXPECT_EQ(svr.ObserverCount(), 0);
}

// ---- firewall ------------------------------------------------------------------

TEST(Firewall, ActiveUfwOrRunningFirewalldCountsAsOn) {
    struct Case {
        // Each row gives the text the two status commands print and whether the firewall counts as
        // on.
        QString ufw, firewalld;
        bool on;
    } cases[] = {
        {"Status: active\n\nTo Action From\n", "", true},
        {"Status: inactive\n", "not running\n", false},
        {"ERROR: You need to be root to run this script\n", "", false},
        {"", "running\n", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        QStringList asked;
        // The command runner is passed in, so the test supplies each command's output without
        // running anything.
        const bool on = IsFirewallOn([&](const QString& cmd) {
            asked << cmd;
            return cmd.contains(QLatin1String("ufw")) ? c.ufw : c.firewalld;
        });
        EXPECT_EQ(on, c.on) << c.ufw.toStdString() << "|" << c.firewalld.toStdString();
        // ufw is always asked first.
        EXPECT_TRUE(asked.first().endsWith(QLatin1String("ufw status")));
    }
    // The warning holds a Chinese line and an English line joined by CR LF.
    EXPECT_EQ(FirewallOnText(), QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"));
}

}  // namespace
