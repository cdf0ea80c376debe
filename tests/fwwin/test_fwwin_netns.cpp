// Two network upgrade windows upgrading two simulated modules at once, with
// real broadcasts on high ports: the test thread (and the upgrade server's
// thread it starts) lives in a "PC" network namespace made for the test, each
// module's boot loader (kvtio-sim --netboot) in a namespace of its own joined
// to it by a veth pair. Nothing is sent from the machine's own namespace.
// Needs root; skips otherwise.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "ChildProcess.h"
#include "FwUpTestUtil.h"
#include "FwWinTestUtil.h"
#include "NetnsLab.h"
#include "log/MemoryLogPane.h"
#include "ui/upgrade/FrmDevFwUp.h"
#include "ui/upgrade/RefillComboBox.h"
#include "util/TextUtils.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

const TFwUpPorts kPorts{47009, 47009, 47067, 47068, 47069};

struct Module {
    QString ns, itf, pcIp, ip, mac;
};

TEST(NetWindowNetns, TwoWindowsUpgradeTwoSimulatedModulesAtOnce) {
    if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NetnsLab lab;
    const QString pc = lab.addNs(QStringLiteral("fwpc"));
    ASSERT_FALSE(pc.isEmpty()) << lab.error().toStdString();
    QList<Module> modules = {
        {lab.addNs(QStringLiteral("fwa")),
         {},
         QStringLiteral("10.99.51.1"),
         QStringLiteral("10.99.51.2"),
         QStringLiteral("02000A633302")},
        {lab.addNs(QStringLiteral("fwb")),
         {},
         QStringLiteral("10.99.52.1"),
         QStringLiteral("10.99.52.2"),
         QStringLiteral("02000A633402")},
    };
    for (Module& m : modules) {
        ASSERT_FALSE(m.ns.isEmpty()) << lab.error().toStdString();
        const QString pcIf = lab.link(pc, m.pcIp + "/24", m.ns, m.ip + "/24");
        ASSERT_FALSE(pcIf.isEmpty()) << lab.error().toStdString();
        m.itf = pcIf.left(pcIf.size() - 2) + "b" + pcIf.right(1);  // the module's end of the pair
        QString out;
        ASSERT_TRUE(
            NetnsLab::run({"ip", "-n", m.ns, "route", "add", "255.255.255.255/32", "dev", m.itf}, &out))
            << out.toStdString();
    }

    QByteArray firmware[2] = {QByteArray("W1\x05\x01", 4) + randomBytes(150 * 1024 + 3, 21),
                              QByteArray("W2\x05\x02", 4) + randomBytes(90 * 1024, 22)};
    ChildProcess sims[2];
    for (int i = 0; i < 2; ++i) {
        const QString fw = dir.filePath(QStringLiteral("fw%1.bin").arg(i));
        ASSERT_TRUE(writeFile(fw, firmware[i]));
        ASSERT_TRUE(sims[i].start(NetnsLab::exec(modules[i].ns) +
                                  QStringList{QStringLiteral(KVTIO_BIN_DIR "/kvtio-sim"), "--netboot",
                                              "--mac", modules[i].mac, "--firmware-tag",
                                              QString::fromLatin1(firmware[i].left(4).toHex()),
                                              "--netboot-ports", "47009,47067,47068,47069", "--firmware-out",
                                              dir.filePath(QStringLiteral("received%1.bin").arg(i))}));
        ASSERT_TRUE(sims[i].waitForOutput(QStringLiteral("ready"), 10000)) << sims[i].output().toStdString();
    }

    // From here on this thread, and the server's thread it starts, are in the PC's namespace.
    NetnsLab::Enter inPc(pc);
    ASSERT_TRUE(inPc.ok());
    ASSERT_TRUE(waitFor([] { return GetLocalIpList().size() == 2; }, 5000)) << "veths not up";

    QWidget mainWindow;
    MemoryLogPane pane;
    TIniFwUp ini;
    TDevFwUpHost host;
    host.window = &mainWindow;
    host.logPane = &pane;
    host.ini = &ini;
    host.ports = kPorts;
    host.firewallOn = [] { return false; };

    QPointer<TFrmDevFwUp> windows[2];
    for (int i = 0; i < 2; ++i) {
        windows[i] = TFrmDevFwUp::OpenFromMain(host);
        ASSERT_TRUE(windows[i]);
        TFrmDevFwUp& w = *windows[i];
        w.findChild<QLineEdit*>(QStringLiteral("cxButtonEditFile"))
            ->setText(dir.filePath(QStringLiteral("fw%1.bin").arg(i)));
        w.findChild<QLineEdit*>(QStringLiteral("cxTextEditDevMac"))->setText(modules[i].mac);
        w.findChild<QLineEdit*>(QStringLiteral("cxTextEditDevIp"))->setText(modules[i].ip);
        w.findChild<QCheckBox*>(QStringLiteral("cxCheckBoxNoChkMac"))->setChecked(false);
        auto* lo = w.findChild<TRefillComboBox*>(QStringLiteral("cxComboBoxLoIp"));
        lo->refill();  // as a press on the box does
        lo->setCurrentIndex(lo->findText(modules[i].pcIp));
        ASSERT_EQ(lo->currentText(), modules[i].pcIp);
        w.findChild<QPushButton*>(QStringLiteral("cxButtonStartUp"))->click();
        ASSERT_FALSE(w.findChild<QPushButton*>(QStringLiteral("cxButtonStartUp"))->isEnabled())
            << pane.lines().join('\n').toStdString();
    }

    const QString done = QStringLiteral("3. Transfer the file(Update success and repower)");
    const bool ended = waitFor(
        [&] {
            for (auto& w : windows)
                if (w->stepError(0) || w->stepError(1) || w->stepError(2) || w->stepCaption(2) == done)
                    continue;
                else
                    return false;
            return true;
        },
        60000);
    QString diagnostics = pane.lines().join('\n');
    for (auto& s : sims) diagnostics += QStringLiteral("\n--- sim:\n") + s.output();
    ASSERT_TRUE(ended) << diagnostics.toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i]->stepCaption(0),
                  QStringLiteral("1. Enter upgrade state(Update success and repower)"));
        EXPECT_EQ(windows[i]->stepCaption(1),
                  QStringLiteral("2. Verify upgrade info(Update success and repower)"));
        EXPECT_EQ(windows[i]->stepCaption(2), done) << diagnostics.toStdString();
        EXPECT_TRUE(windows[i]->findChild<QPushButton*>(QStringLiteral("cxButtonStartUp"))->isEnabled());
        const QString out = dir.filePath(QStringLiteral("received%1.bin").arg(i));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(out); }, 5000)) << diagnostics.toStdString();
        EXPECT_EQ(sha256(readFile(out)), sha256(firmware[i].mid(4)));
    }
    // Each module's reply left on the address its request came in on.
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("[Tx ->][10.99.51.1:47067 -> 255.255.255.255:47068]")));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("[Tx ->][10.99.52.1:47067 -> 255.255.255.255:47068]")));
    // The windows, then the server, go before the namespace is left.
    for (auto& w : windows) delete w.data();
    host.server.reset();
}

}  // namespace
