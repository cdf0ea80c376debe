// The firmware loader's dialogue fed by a serial transport over a
// pseudo-terminal pair, wired as the upgrade window wires it: the test plays
// the module's loader on the master side.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "PtyPair.h"
#include "WaitUntil.h"
#include "log/MemoryLogPane.h"
#include "transport/SerialTransport.h"
#include "upgrade/FwUpgrade.h"
#include "upgrade/XModem.h"

using namespace kvtio;
using kvtio::test::PtyPair;
using kvtio::test::WaitUntil;

namespace {

const QByteArray kMenu("\r\n KVT boot loader\r\n'F': update firmware\r\n'R': run application\r\n>");
const QByteArray kSure("Sure to update, 'Y' or 'N'\r\n>");

class LoaderLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pty.isOpen()) GTEST_SKIP() << "no pseudo terminal: " << pty.error().toStdString();
        port.CreatLogCtrl(&pane);
        QObject::connect(&port, &TByteTransport::bytesArrived, &upgrade, &TFwUpgrade::bytesReceived);
        QObject::connect(&upgrade, &TFwUpgrade::writeRequested, &port,
                         [this](const QByteArray& b) { port.write(b); });
        upgrade.setImage(QByteArray(200, 'x'));
        ASSERT_TRUE(port.open(pty.slavePath(), 115200, TParity::None, TByteSize::_8, TStopBits::_1));
        upgrade.dialog()->setBlockGapMs(port.gapMs());
        upgrade.start(false);
        first = int(pane.entries().size());
    }
    // The message lines the log got since the open, with their heads.
    QStringList heads() const {
        QStringList out;
        const auto lines = pane.entries();
        for (int i = first; i < lines.size(); i += 2) out << lines[i].text;
        return out;
    }
    QStringList messages() const {
        QStringList out;
        const auto lines = pane.entries();
        for (int i = first + 1; i < lines.size(); i += 2) out << lines[i].text;
        return out;
    }

    PtyPair pty;
    MemoryLogPane pane;
    TSerialTransport port;
    TFwUpgrade upgrade;
    int first = 0;
};

}  // namespace

TEST_F(LoaderLine, MenuAndConfirmationAreAnsweredThenALoneCStartsTheBlocks) {
    ASSERT_TRUE(pty.writeMaster(kMenu));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    EXPECT_EQ(upgrade.mode(), lmLoaderConfirm);
    // The module shows its menu again: answered again.
    ASSERT_TRUE(pty.writeMaster(kMenu));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    ASSERT_TRUE(pty.writeMaster(kSure));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("Y"));
    EXPECT_EQ(upgrade.mode(), lmLoaderConfirm);
    // A "C" with a line end is not the receiver's request ...
    QSignalSpy transfer(&upgrade, &TFwUpgrade::transferStarted);
    ASSERT_TRUE(pty.writeMaster("C\r\n"));
    ASSERT_TRUE(pty.writeMaster(kSure));  // (answered, so that block is over)
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("Y"));
    EXPECT_EQ(transfer.count(), 0);
    // ... the lone one is: the first block goes out.
    ASSERT_TRUE(pty.writeMaster("C"));
    const QByteArray block = pty.readMaster(XModemBlockSize, 5000);
    ASSERT_EQ(block.size(), XModemBlockSize);
    EXPECT_EQ(uint8_t(block[0]), XmSOH);
    EXPECT_EQ(upgrade.mode(), lmXModem);
    EXPECT_EQ(transfer.count(), 1);

    // Only what was sent is logged, as sent lines of the port; the loader's
    // text is not.
    const QStringList h = heads();
    const QStringList m = messages();
    ASSERT_EQ(m.size(), 5);
    for (const QString& head : h)
        EXPECT_TRUE(head.startsWith(QStringLiteral(">[Tx ->][") + pty.slavePath())) << head.toStdString();
    EXPECT_EQ(m.mid(0, 4), QStringList({"46 ", "46 ", "59 ", "59 "}));
    EXPECT_TRUE(m[4].startsWith(QStringLiteral("01 01 FE ")));
}

TEST_F(LoaderLine, BothPromptsInOneBlockAreAnsweredWithFOnly) {
    ASSERT_TRUE(pty.writeMaster(kMenu + kSure));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("F"));
    // The next prompt alone is answered with "Y": nothing came in between.
    ASSERT_TRUE(pty.writeMaster(kSure));
    EXPECT_EQ(pty.readMaster(1, 5000), QByteArray("Y"));
    EXPECT_EQ(upgrade.mode(), lmLoaderConfirm);
}
