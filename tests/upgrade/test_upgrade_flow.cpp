// The XModem sender, the loader dialogue and the upgrade object over a fake
// line: bytes written are recorded, answers are fed in by the test (or by a
// small scripted loader that answers from the event loop).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "WaitUntil.h"
#include "i18n/ResStrings.h"
#include "upgrade/FwUpgrade.h"
#include "upgrade/LoaderDialog.h"
#include "upgrade/XModemSender.h"

using namespace kvtio;
using kvtio::test::WaitUntil;

namespace {

// The XModem control bytes by their standard values: ACK accepts an entry, NAK refuses it, EOT
// ends the data, and a lone "C" is the receiver's request for a CRC transfer.
const QByteArray kAck(1, char(0x06));
const QByteArray kNak(1, char(0x15));
const QByteArray kEot(1, char(0x04));
const QByteArray kC("C");
// Two CAN bytes in one write are what the sender emits when it gives up on an entry.
const QByteArray kCanCan(2, char(0x18));

// A byte pattern that is not constant, so a resent block can be compared with the first send and a
// wrong block would show. For example, i = 0 gives 5, i = 1 gives 18 and i = 20 gives 265 & 0xFF =
// 9. A size of 0 gives an empty array.
QByteArray image(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char((i * 13 + 5) & 0xFF);
    return b;
}

// A sender on a fake line.
struct SenderRig {
    // Records every signal of the sender in order, so tests can check what went out without a real
    // line.
    TXModemSender s;
    QList<QByteArray> sent;
    QList<int> progress;
    QStringList log;
    int allAcked = 0;
    // Stays empty until finished fires. This lets a test tell "not yet finished" apart from a
    // failed result.
    std::optional<bool> result;

    explicit SenderRig(int size) {
        QObject::connect(&s, &TXModemSender::writeRequested, [this](const QByteArray& b) { sent << b; });
        QObject::connect(&s, &TXModemSender::progressChanged, [this](int p) { progress << p; });
        QObject::connect(&s, &TXModemSender::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&s, &TXModemSender::allDataAcknowledged, [this] { ++allAcked; });
        QObject::connect(&s, &TXModemSender::finished, [this](bool ok) { result = ok; });
        s.setImage(image(size));
    }
    // The receiver asks for the transfer; the first block goes out at once
    // and the transmit step keeps running.
    bool begin() {
        // Only a lone "C" starts the transfer, and the first entry is written synchronously inside
        // bytesReceived, so exactly one write must be recorded on return.
        s.bytesReceived(kC);
        return sent.size() == 1 && s.transferring();
    }
    // Resends come from the sender's timers rather than from bytesReceived, so tests that expect
    // one must poll until at least n writes are recorded or ms runs out.
    bool waitSent(int n, int ms = 2000) {
        return WaitUntil([this, n] { return sent.size() >= n; }, ms);
    }
};

}  // namespace

// 1000 bytes make ceil(1000 / 128) = 8 blocks plus an EOT entry, so there are 9 writes in all.
TEST(XModemSender, ThousandBytesGoOutAsEightBlocksThenEot) {
    SenderRig rig(1000);
    ASSERT_TRUE(rig.begin());
    ASSERT_EQ(rig.sent.size(), 1);
    // Index 1 of a frame is the block number, which starts at 1.
    EXPECT_EQ(uint8_t(rig.sent[0][1]), 1);
    EXPECT_TRUE(rig.s.transferring());

    // Each ACK answers the front entry and the next entry is written synchronously. After the
    // eighth ACK the ninth write is the EOT.
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(rig.s.queue().front().Status, xmsWaitResult);
        rig.s.bytesReceived(kAck);  // the next entry goes out at once
        ASSERT_EQ(rig.sent.size(), i + 1);
    }
    // Progress is the number of acknowledged blocks times 100 over 8, truncated: 1 gives 12, 3
    // gives 37, 8 gives 100.
    const QList<int> steps{12, 25, 37, 50, 62, 75, 87, 100};
    EXPECT_EQ(rig.progress, steps);
    EXPECT_EQ(rig.sent.last(), kEot) << "the EOT follows the last data block's ACK";
    EXPECT_EQ(rig.allAcked, 1) << "success shows as the EOT goes out";
    EXPECT_FALSE(rig.result.has_value());
    // The last block: 104 bytes of data, 24 of fill.
    EXPECT_EQ(rig.sent[7].mid(3 + 104, 24), QByteArray(24, char(0x1A)));

    // The ACK of the EOT is what finishes the transfer successfully. It writes nothing more.
    rig.s.bytesReceived(kAck);
    ASSERT_TRUE(rig.result.has_value());
    EXPECT_TRUE(*rig.result);
    EXPECT_TRUE(rig.s.queue().empty());
    EXPECT_EQ(rig.s.progress(), 100) << "the EOT's ACK leaves the progress as it was";
    EXPECT_EQ(rig.sent.size(), 9);
}

// With no data the queue holds only the EOT, so no progress is ever emitted and
// allDataAcknowledged never fires.
TEST(XModemSender, EmptyImageSendsOnlyEot) {
    SenderRig rig(0);
    ASSERT_TRUE(rig.begin());
    EXPECT_EQ(rig.sent, QList<QByteArray>{kEot});
    rig.s.bytesReceived(kAck);
    ASSERT_TRUE(rig.result.has_value());
    EXPECT_TRUE(*rig.result);
    EXPECT_EQ(rig.s.progress(), 0);
    EXPECT_TRUE(rig.progress.isEmpty());
    EXPECT_EQ(rig.allAcked, 0) << "no success text for an empty file";
}

// 256 bytes make two blocks, so the first ACK gives 1*100/2 = 50. A NAK only marks the entry for
// repeat, and the resend comes later from the transmit step.
TEST(XModemSender, NakSendsTheBlockAgain) {
    SenderRig rig(256);
    ASSERT_TRUE(rig.begin());
    rig.s.bytesReceived(kNak);
    EXPECT_EQ(rig.s.queue().front().Status, xmsRepeat);
    ASSERT_TRUE(rig.waitSent(2));
    EXPECT_EQ(rig.sent[1], rig.sent[0]);
    rig.s.bytesReceived(kAck);
    ASSERT_EQ(rig.sent.size(), 3);
    EXPECT_EQ(uint8_t(rig.sent[2][1]), 2);
    EXPECT_EQ(rig.progress, QList<int>{50});
}

// Nothing but a lone byte is an answer; the block it answered goes out again
// at its time-out and the receiver's ACK of the repeat moves the transfer on.
TEST(XModemSender, AnswerInABlockWithOtherBytesMovesNothingTheTimeOutRecovers) {
    // A short answer time-out keeps the wait for the resend brief. The two-byte chunks below each
    // hold a valid answer byte, yet none of them counts.
    SenderRig rig(1000);
    rig.s.setAnswerTimeoutMs(150);
    ASSERT_TRUE(rig.begin());
    QElapsedTimer sinceSend;
    sinceSend.start();

    for (const QByteArray& noise : {kAck + kC, kC + kAck, kAck + kAck, kNak + kNak}) {
        rig.s.bytesReceived(noise);
        EXPECT_EQ(rig.s.queue().front().Status, xmsWaitResult);
        EXPECT_EQ(rig.sent.size(), 1);
        EXPECT_TRUE(rig.progress.isEmpty());
    }

    ASSERT_TRUE(rig.waitSent(2, 3000));
    // A margin of 10 ms below the 150 ms time-out allows for timer coarseness.
    EXPECT_GE(sinceSend.elapsed(), 140) << "sent again only after the answer time-out";
    EXPECT_EQ(rig.sent[1], rig.sent[0]);
    // The time-out writes exactly one log line, which names the block by its position of the
    // total.
    ASSERT_EQ(rig.log.size(), 1);
    EXPECT_TRUE(rig.log[0].contains(QStringLiteral("block 1 of 8"))) << rig.log[0].toStdString();

    rig.s.bytesReceived(kAck);
    ASSERT_EQ(rig.sent.size(), 3);
    EXPECT_EQ(uint8_t(rig.sent[2][1]), 2);
    EXPECT_EQ(rig.progress, QList<int>{12});
}

// Each case drives a different entry to the attempt limit: the first block, a block whose number
// has wrapped, and the EOT itself.
TEST(XModemSender, RetryLimitCancelsWithCanCan) {
    struct Case {
        const char* what;
        int size;
        int acked;  // entries acknowledged before the failing one
        const char* named;
    };
    // 300*128 bytes make 300 blocks. After 255 ACKs the 256th block is out, and its number wraps
    // to 256 & 0xFF = 0. With 256 bytes, 2 ACKs leave the EOT as the failing entry.
    const Case cases[] = {
        {"first block", 1000, 0, "block 1 of 8 (number 1)"},
        {"block numbered 0", 300 * 128, 255, "block 256 of 300 (number 0)"},
        {"end of transmission", 256, 2, "(EOT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SenderRig rig(c.size);
        rig.s.setAnswerTimeoutMs(30);
        rig.s.setMaxAttempts(4);
        ASSERT_TRUE(rig.begin());
        for (int i = 0; i < c.acked; ++i) rig.s.bytesReceived(kAck);
        // The failing entry's first send is index before-1. The resends then land at before,
        // before+1 and before+2.
        const int before = int(rig.sent.size());
        const QByteArray failing = rig.sent.last();

        // Refusals and silences count alike: NAK, time-out, NAK, time-out.
        rig.s.bytesReceived(kNak);
        // The NAK's resend is attempt 2 and the time-out's resend is attempt 3. Attempt 4 follows
        // the second NAK, and its time-out cancels instead of sending a fifth time.
        ASSERT_TRUE(rig.waitSent(before + 1));
        ASSERT_TRUE(rig.waitSent(before + 2)) << "time-out resend";
        rig.s.bytesReceived(kNak);
        ASSERT_TRUE(rig.waitSent(before + 3));
        ASSERT_TRUE(WaitUntil([&] { return rig.result.has_value(); }, 3000));

        EXPECT_FALSE(*rig.result);
        for (int i = before; i < before + 3; ++i) EXPECT_EQ(rig.sent[i], failing);
        ASSERT_EQ(rig.sent.size(), before + 4) << "four attempts, then the cancel";
        EXPECT_EQ(rig.sent.last(), kCanCan);
        ASSERT_FALSE(rig.log.isEmpty());
        EXPECT_TRUE(rig.log.last().contains(QString::fromLatin1(c.named))) << rig.log.last().toStdString();
        EXPECT_TRUE(rig.log.last().contains(QStringLiteral("4 attempts")));
        EXPECT_TRUE(rig.s.queue().empty());
        EXPECT_FALSE(rig.s.transferring());

        // Late answers change nothing.
        rig.s.bytesReceived(kAck);
        rig.s.bytesReceived(kC);
        EXPECT_EQ(rig.sent.size(), before + 4);
    }
}

// A "C" starts nothing if the line is closed or the queue is empty. An ACK or NAK before any send
// moves no entry.
TEST(XModemSender, CrcStartsOnlyOnAnOpenLineWithSomethingToSend) {
    {
        SenderRig rig(256);
        rig.s.setLineOpen(false);
        rig.s.bytesReceived(kC);
        EXPECT_FALSE(rig.s.transferring());
    }
    {
        SenderRig rig(256);
        rig.s.clearQueue();
        rig.s.bytesReceived(kC);
        EXPECT_FALSE(rig.s.transferring());
    }
    {
        // An ACK or NAK before anything was sent is nobody's answer.
        SenderRig rig(256);
        rig.s.bytesReceived(kAck);
        rig.s.bytesReceived(kNak);
        EXPECT_TRUE(rig.sent.isEmpty());
        EXPECT_EQ(rig.s.queue().front().Status, xmsUnExecuted);
    }
}

// One ACK has moved past block 1 before the image is replaced.
TEST(XModemSender, NewImageDuringATransferReplacesTheRemainingEntries) {
    SenderRig rig(1000);
    ASSERT_TRUE(rig.begin());
    rig.s.bytesReceived(kAck);
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.progress, QList<int>{12});

    // 256 new bytes give two blocks plus the EOT, so the queue holds 3 entries and the progress
    // resets to 0. The next write is block number 1 of the new data, sent later by the
    // still-running transmit step.
    const QByteArray other(256, 'x');
    rig.s.setImage(other);
    EXPECT_EQ(rig.s.queue().size(), 3u);
    EXPECT_EQ(rig.s.progress(), 0);
    ASSERT_TRUE(rig.waitSent(3)) << "the transmit step still runs";
    EXPECT_EQ(uint8_t(rig.sent[2][1]), 1);
    EXPECT_EQ(rig.sent[2].mid(3, 128), other.left(128));
}

// ---- the loader dialogue ----

namespace {

// With a block gap of 0 each bytesReceived chunk is handled as a whole block at once. That lets
// tests check answers right after feeding the bytes.
struct DialogRig {
    TLoaderDialog d;
    QList<QByteArray> sent;
    QStringList log;
    QList<QByteArray> transfer;
    DialogRig() {
        d.setBlockGapMs(0);
        QObject::connect(&d, &TLoaderDialog::writeRequested, [this](const QByteArray& b) { sent << b; });
        QObject::connect(&d, &TLoaderDialog::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&d, &TLoaderDialog::transferRequested,
                         [this](const QByteArray& b) { transfer << b; });
    }
};

// From the cases below, only a whole menu line with its line end gets an "F". A confirmation gets
// a "Y" only when the ">" follows it.
const QByteArray kMenu("\r\nLoader\r\n'F': update firmware\r\n'R': run\r\n>");
const QByteArray kConfirm("Sure to update, 'Y' or 'N'\r\n>");

}  // namespace

// Prompting sends "H" on each tick of a 20 ms timer and logs a hint for each one. None goes out
// before the first tick.
TEST(LoaderDialog, PromptsUntilTheMenuThenAnswersItAndTheConfirmation) {
    DialogRig rig;
    rig.d.setPromptIntervalMs(20);
    rig.d.start();
    EXPECT_EQ(rig.d.mode(), lmLoaderMenu);
    EXPECT_TRUE(rig.sent.isEmpty()) << "the first H goes out at the first tick";
    ASSERT_TRUE(WaitUntil([&] { return rig.sent.size() >= 3; }));
    for (const QByteArray& b : rig.sent) EXPECT_EQ(b, QByteArray("H"));
    EXPECT_EQ(rig.log.size(), rig.sent.size());
    for (const QString& l : rig.log) EXPECT_EQ(l, GetResString("restimerHint"));

    rig.sent.clear();
    rig.d.bytesReceived(kMenu);
    EXPECT_EQ(rig.sent, QList<QByteArray>{QByteArray("F")});
    EXPECT_EQ(rig.d.mode(), lmLoaderConfirm);
    // Answering the menu does not stop the timer at once. Its next tick sees the confirm mode and
    // ends the prompting without sending another "H".
    ASSERT_TRUE(WaitUntil([&] { return !rig.d.prompting(); })) << "the next tick ends the prompting";
    EXPECT_EQ(rig.sent, QList<QByteArray>{QByteArray("F")}) << "no H after the menu was answered";

    rig.d.bytesReceived(kConfirm);
    EXPECT_EQ(rig.sent.last(), QByteArray("Y"));
    // The lone "C" is handed on to the transfer unchanged. After that the dialogue answers no
    // prompt, so sent keeps only "F" and "Y".
    rig.d.bytesReceived(kC);
    EXPECT_EQ(rig.d.mode(), lmXModem);
    EXPECT_EQ(rig.transfer, QList<QByteArray>{kC});
    // From now on the bytes belong to the transfer.
    rig.d.bytesReceived(kMenu);
    EXPECT_EQ(rig.sent.size(), 2);
}

TEST(LoaderDialog, EachBlockAnsweredByItsPrompt) {
    struct Case {
        const char* what;
        TLinkMode mode;
        QByteArray block;
        QByteArray answer;  // empty: none
        TLinkMode after;
    };
    // A block holding both prompts gets only "F". A confirmation before any menu gets "Y" but
    // leaves the mode unchanged. Only a block that is exactly one "C" switches to XModem and
    // requests the transfer.
    const Case cases[] = {
        {"menu", lmLoaderMenu, kMenu, "F", lmLoaderConfirm},
        {"menu again while confirming", lmLoaderConfirm, kMenu, "F", lmLoaderConfirm},
        {"confirmation", lmLoaderConfirm, kConfirm, "Y", lmLoaderConfirm},
        {"confirmation before the menu", lmLoaderMenu, kConfirm, "Y", lmLoaderMenu},
        {"menu and confirmation in one block", lmLoaderMenu, kMenu + kConfirm, "F", lmLoaderConfirm},
        {"lone C", lmLoaderMenu, "C", "", lmXModem},
        {"lone C while confirming", lmLoaderConfirm, "C", "", lmXModem},
        {"C with a line end", lmLoaderMenu, "C\r\n", "", lmLoaderMenu},
        {"two Cs", lmLoaderConfirm, "CC", "", lmLoaderConfirm},
        {"menu line without its line end", lmLoaderMenu, "'F': update firmware", "", lmLoaderMenu},
        {"confirmation without the caret", lmLoaderConfirm, "Sure to update, 'Y' or 'N'\r\n", "",
         lmLoaderConfirm},
        {"other text", lmLoaderMenu, "hello\r\n", "", lmLoaderMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig rig;
        // start(false) begins without the "H" prompts, so sent holds only the answers to the fed
        // blocks.
        rig.d.start(false);
        // Confirm mode is reached by answering a menu first. Its "F" is then cleared so that only
        // the case's answer is compared.
        if (c.mode == lmLoaderConfirm) {
            rig.d.handleBlock(kMenu);
            rig.sent.clear();
        }
        ASSERT_EQ(rig.d.mode(), c.mode);
        // handleBlock takes the bytes as one finished block, without waiting for the gap.
        rig.d.handleBlock(c.block);
        EXPECT_EQ(rig.sent, c.answer.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{c.answer});
        EXPECT_EQ(rig.d.mode(), c.after);
        EXPECT_EQ(rig.transfer.size(), c.after == lmXModem ? 1 : 0);
    }
}

// A module whose loader already waits for a transfer asks with "C" before any
// menu: prompting stops there, no "H" lands in the middle of the blocks.
TEST(LoaderDialog, PromptingStopsOnceTheTransferStarts) {
    // The prompting stops at the lone "C", not at the next tick.
    DialogRig rig;
    rig.d.setPromptIntervalMs(20);
    rig.d.start();
    ASSERT_TRUE(WaitUntil([&] { return !rig.sent.isEmpty(); }));
    rig.d.bytesReceived(kC);
    EXPECT_EQ(rig.d.mode(), lmXModem);
    EXPECT_FALSE(rig.d.prompting());
}

TEST(LoaderDialog, BlocksEndAtAPause) {
    // Two pieces within the pause are one block ...
    {
        DialogRig rig;
        // With a 40 ms gap, chunks that arrive within the gap are joined. The answer comes only
        // after the pause, from the event loop.
        rig.d.setBlockGapMs(40);
        rig.d.start(false);
        rig.d.bytesReceived("'F': update ");
        rig.d.bytesReceived("firmware\r\n");
        EXPECT_TRUE(rig.sent.isEmpty()) << "nothing before the pause";
        ASSERT_TRUE(WaitUntil([&] { return !rig.sent.isEmpty(); }));
        EXPECT_EQ(rig.sent, QList<QByteArray>{QByteArray("F")});
    }
    // ... without a pause length every piece stands alone.
    {
        DialogRig rig;
        rig.d.start(false);
        rig.d.bytesReceived("'F': update ");
        rig.d.bytesReceived("firmware\r\n");
        EXPECT_TRUE(rig.sent.isEmpty());
        // A "C" with more bytes behind it within the pause is not the request:
        // the block is read as a whole (and here holds the menu).
        rig.d.setBlockGapMs(40);
        rig.d.bytesReceived("C");
        rig.d.bytesReceived("\r\n" + kMenu);
        ASSERT_TRUE(WaitUntil([&] { return !rig.sent.isEmpty(); }));
        EXPECT_EQ(rig.sent, QList<QByteArray>{QByteArray("F")});
        EXPECT_EQ(rig.d.mode(), lmLoaderConfirm);
        EXPECT_TRUE(rig.transfer.isEmpty());
    }
}

// ---- the whole upgrade over a scripted loader ----

namespace {

// A loader that answers from the event loop: the menu on "H", the confirmation
// on "F", "C" on "Y", then an XModem receiver that ACKs good blocks and keeps
// their data. nakEvery > 0 NAKs every block for ever.
class ScriptedLoader : public QObject {
public:
    // Each write is answered from a zero-delay timer, so the reply reaches up after its write
    // signal returns, as from a real line, instead of re-entering it. With nakAll every data block
    // is refused.
    explicit ScriptedLoader(TFwUpgrade& up, bool nakAll = false) : up_(up), nakAll_(nakAll) {
        connect(&up, &TFwUpgrade::writeRequested, this, [this](const QByteArray& b) {
            written << b;
            QTimer::singleShot(0, this, [this, b] { answer(b); });
        });
    }
    QByteArray received;
    QList<QByteArray> written;

private:
    void reply(const QByteArray& b) { up_.bytesReceived(b); }
    void answer(const QByteArray& b) {
        if (b == "H") return reply(kMenu);
        if (b == "F") return reply(kConfirm);
        if (b == "Y") return reply(kC);
        if (b == kEot) return reply(kAck);
        // 133 bytes is an XModem-CRC frame: 3 header bytes, 128 data bytes and a 2-byte CRC. The
        // data is kept with no check of the number or the CRC.
        if (b.size() == 133) {
            if (nakAll_) return reply(kNak);
            received += b.mid(3, 128);
            return reply(kAck);
        }
    }
    TFwUpgrade& up_;
    bool nakAll_;
};

}  // namespace

// A 20 ms prompt interval makes the scripted loader see an "H" quickly. A gap of 0 makes each
// reply a block of its own.
TEST(FwUpgrade, WholeUpgradeWithStatesInOrder) {
    TFwUpgrade up;
    up.dialog()->setPromptIntervalMs(20);
    up.dialog()->setBlockGapMs(0);
    ScriptedLoader loader(up);
    QList<TeStatus> states;
    QStringList texts;
    QObject::connect(&up, &TFwUpgrade::statusChanged, [&](TeStatus s, const QString& t) {
        states << s;
        texts << t;
    });
    QSignalSpy finished(&up, &TFwUpgrade::finished);
    QSignalSpy started(&up, &TFwUpgrade::transferStarted);

    EXPECT_EQ(up.status(), sNoStart);
    EXPECT_EQ(up.statusText(), GetResString("resStart"));
    const QByteArray img = image(1000);
    up.setImage(img);
    up.start();
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(started.size(), 1);
    // The loader keeps whole blocks, so the 1000 bytes arrive followed by the 24 fill bytes of the
    // last block.
    EXPECT_EQ(loader.received, img + QByteArray(24, char(0x1A)));
    EXPECT_EQ(up.progress(), 100);
    // The statuses follow the dialogue: asking for repower while prompting, waiting during the
    // transfer, then success.
    const QList<TeStatus> expected{sRetry, sWait, sSucceed};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(texts, (QStringList{GetResString("resRepower"), GetResString("resPlsWait"),
                                  GetResString("resSuccess")}));
    EXPECT_EQ(texts.last(), QStringLiteral("Update success and repower"));
    // The dialogue: at least one H, then F and Y, then the blocks.
    const int f = int(loader.written.indexOf(QByteArray("F")));
    // f > 0 proves that at least one "H" went out before the menu was answered.
    ASSERT_GT(f, 0);
    EXPECT_EQ(loader.written[f + 1], QByteArray("Y"));
    EXPECT_EQ(loader.written.mid(f + 2).count(QByteArray("H")), 0);
    EXPECT_EQ(loader.written.last(), kEot);

    // Starting again sends the whole image again from memory.
    loader.received.clear();
    finished.clear();
    // The image stays in memory after the first run. A fed "C" without prompting starts a complete
    // second transfer.
    up.start(false);
    up.bytesReceived(kC);
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(loader.received, img + QByteArray(24, char(0x1A)));
}

TEST(FwUpgrade, RefusedForEverEndsInFailure) {
    TFwUpgrade up;
    up.dialog()->setBlockGapMs(0);
    // 300 bytes make 3 blocks. Since every block is refused, block 1 is written 3 times, once per
    // allowed attempt, before the cancel.
    up.sender()->setMaxAttempts(3);
    ScriptedLoader loader(up, true);
    QStringList log;
    QObject::connect(&up, &TFwUpgrade::logLine, [&](const QString& l) { log << l; });
    QSignalSpy finished(&up, &TFwUpgrade::finished);
    up.setImage(image(300));
    up.start(false);
    up.bytesReceived(kC);
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(up.status(), sFail);
    EXPECT_EQ(up.statusText(), QStringLiteral("升级失败"));
    EXPECT_EQ(loader.written.last(), kCanCan);
    // start(false) sends no "H", so written[0] is the first data block.
    EXPECT_EQ(loader.written.count(loader.written[0]), 3);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains(QStringLiteral("block 1 of 3"))) << log.last().toStdString();
}

// Each status set through SetStatus has one fixed text, which statusText returns until the next
// change.
TEST(FwUpgrade, FixedStatusTexts) {
    const struct {
        TeStatus s;
        const char* text;
    } cases[] = {{sNoStart, "未开始"},   {sWait, "请耐心等待"},  {sCommErr, "串口打开失败"},
                 {sRetry, "请重新上电"}, {sSucceed, "升级成功"}, {sFail, "升级失败"}};
    TFwUpgrade up;
    for (const auto& c : cases) {
        up.SetStatus(c.s);
        EXPECT_EQ(up.status(), c.s);
        EXPECT_EQ(up.statusText(), QString::fromUtf8(c.text));
    }
}

// A failed load returns false with an error text. It also drops the image loaded before and
// empties the sender queue. A folder and an empty path fail as well.
TEST(FwUpgrade, UnreadableFileLeavesNoImage) {
    TFwUpgrade up;
    up.setImage(image(500));
    QString error;
    EXPECT_FALSE(up.LoadFile(QStringLiteral("/nonexistent/dir/fw.bin"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(up.hasImage());
    EXPECT_TRUE(up.sender()->queue().empty());
    EXPECT_FALSE(up.LoadFile(QStringLiteral("/tmp"), &error)) << "a folder is no image";
    EXPECT_FALSE(up.LoadFile(QString(), &error));
}
