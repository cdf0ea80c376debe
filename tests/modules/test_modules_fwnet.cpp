// The Modules page's firmware upgrade with real broadcasts, offscreen: the
// page runs in a "PC" network namespace made for the test, two simulated
// modules' boot loaders (kvtio-sim --netboot) in namespaces of their own
// joined to it by veth pairs; nothing leaves the machine's own network.
// Needs root; skips otherwise.

#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>
#include <optional>

#include "NetnsLab.h"
#include "SimProcess.h"
#include "WaitUntil.h"
#include "WindowFixture.h"
#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"
#include "jobs/JobRunner.h"
#include "ui/modules/ModulesPage.h"
#include "ui/modules/ModulesText.h"
#include "util/TextUtils.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

QString colons(const QString& mac) {
    QString c;
    for (int i = 0; i < 12; i += 2) c += (i ? ":" : "") + mac.mid(i, 2);
    return c;
}

QStringList outcomes(const TModulesPage& page) {
    QStringList out;
    for (int i = 0; i < page.rowCount(); ++i)
        out << (page.row(i).Outcome ? JobOutcomeWord(*page.row(i).Outcome) : QStringLiteral("-"));
    return out;
}

class ModulesFwNet : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        lab = std::make_unique<NetnsLab>();
        pc = lab->addNs("pc");
        mods[0] = lab->addNs("a");
        mods[1] = lab->addNs("b");
        ASSERT_FALSE(pc.isEmpty() || mods[0].isEmpty() || mods[1].isEmpty()) << lab->error().toStdString();
        for (int k = 0; k < 2; ++k) {
            const QString itf = lab->link(pc, QStringLiteral("10.99.7%1.2/24").arg(k + 1), mods[k],
                                          QStringLiteral("10.99.7%1.1/24").arg(k + 1));
            ASSERT_FALSE(itf.isEmpty()) << lab->error().toStdString();
            // The module's end carries its MAC and broadcasts out of it.
            const QString ifMod = QString(itf).replace(itf.lastIndexOf('a'), 1, 'b');
            for (const QStringList& s :
                 QList<QStringList>{{"ip", "-n", mods[k], "link", "set", ifMod, "address", colons(macs[k])},
                                    {"ip", "-n", mods[k], "route", "add", "255.255.255.255/32", "dev", ifMod}}) {
                QString out;
                ASSERT_TRUE(NetnsLab::run(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
            }
        }
        // The page, its upgrade server and its sockets live in the PC
        // namespace for the whole test; the local addresses there are exactly
        // the two veth ends, or we are not where we think and must not send.
        in.emplace(pc);
        ASSERT_TRUE(in->ok());
        QStringList ips = GetLocalIpList();
        ips.sort();
        ASSERT_EQ(ips, QStringList({"10.99.71.2", "10.99.72.2"}));
        UseBuiltInLanguage(1033);

        QByteArray image("K7\x01\x04", 4);
        for (int i = 0; i < 48 * 1024 + 5; ++i) image.append(char(QRandomGenerator::global()->bounded(256)));
        firmware = image;
        fw = dir.filePath("fw.bin");
        QFile f(fw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    void TearDown() override {
        for (SimProcess& s : sims) s.stop();
        in.reset();
        lab.reset();
        WindowTest::TearDown();
    }
    // The two modules in the page's list, selected.
    void listModules(TModulesPage& page) {
        QList<TJobTarget> targets;
        for (int k = 0; k < 2; ++k) {
            TJobTarget t = TJobTarget::tcp(QStringLiteral("10.99.7%1.1").arg(k + 1), 28899, 1);
            t.Mac = colons(macs[k]);
            targets << t;
        }
        ASSERT_EQ(page.addTargets(targets), 2);
        page.selectRows({0, 1});
    }

    std::unique_ptr<NetnsLab> lab;
    std::optional<NetnsLab::Enter> in;
    QString pc, mods[2];
    const QString macs[2] = {QStringLiteral("02000A634705"), QStringLiteral("02000A634805")};
    SimProcess sims[2];
    QTemporaryDir dir;
    QString fw;
    QByteArray firmware;
};

}  // namespace

// Both modules' boot loaders get the firmware without its tag, one after the
// other; each row shows the step under way with its countdown and ends ok;
// the report exports with the upgrade's rows.
TEST_F(ModulesFwNet, UpgradesTwoModulesAndTheRowsEndOk) {
    const QString tag = QString::fromLatin1(firmware.left(4).toHex());
    QString got[2];
    for (int k = 0; k < 2; ++k) {
        got[k] = dir.filePath(QStringLiteral("got%1.bin").arg(k));
        sims[k].setLauncher(NetnsLab::exec(mods[k]));
        ASSERT_TRUE(sims[k].start({"--netboot", "--mac", macs[k], "--firmware-tag", tag, "--firmware-out", got[k]}))
            << sims[k].error().toStdString();
    }
    TModulesPage page;
    page.resize(1000, 400);
    page.show();
    listModules(page);
    // A third row without a MAC is refused and does not stop the others.
    ASSERT_EQ(page.addTargets({TJobTarget::tcp("10.99.71.9", 28899, 1)}), 1);
    page.selectRows({0, 1, 2});
    EXPECT_TRUE(page.findChild<QPushButton*>("modulesFwUpgrade")->isEnabled());

    QMessageBox* ask = page.askFwUpgrade(fw);
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->text().contains("3 selected module(s)")) << ask->text().toStdString();
    EXPECT_TRUE(ask->text().contains(fw)) << ask->text().toStdString();
    // What each row showed while its module was under way.
    QStringList shown[3];
    auto* model = qobject_cast<QStandardItemModel*>(page.table()->model());
    QObject::connect(model, &QStandardItemModel::dataChanged, &page, [&](const QModelIndex& a, const QModelIndex&) {
        if (a.row() < 3 && page.row(a.row()).Now == TModuleRow::State::Running) shown[a.row()] << model->item(a.row(), 5)->text();
    });
    QSignalSpy ended(&page, &TModulesPage::jobFinished);
    ask->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(page.isRunning());
    ASSERT_TRUE(ended.wait(150000)) << sims[0].stderrText().toStdString() << sims[1].stderrText().toStdString();

    EXPECT_EQ(outcomes(page), (QStringList{"ok", "ok", "refused"}))
        << page.row(0).Reason.toStdString() << " | " << page.row(1).Reason.toStdString();
    EXPECT_EQ(page.row(2).Reason, "no MAC on its line");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(page.row(k).Operation, "fw-net");
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(got[k]); }, 5000)) << sims[k].stderrText().toStdString();
        QFile f(got[k]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), firmware.mid(4));
        // The first step and the transfer were in the row (the simulator
        // answers within a second: the countdown may not have ticked).
        const QString all = shown[k].join('\n');
        EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("^1\\. Enter upgrade state.* · 0 %"),
                                                    QRegularExpression::MultilineOption)))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("^3\\. .* · 66 %"), QRegularExpression::MultilineOption)))
            << all.toStdString();
    }
    EXPECT_TRUE(page.summary().contains("2 ok, 0 failed, 0 unreachable, 1 refused, 0 skipped")) << page.summary().toStdString();

    QString why;
    ASSERT_TRUE(page.exportReport(dir.filePath("report.csv"), &why)) << why.toStdString();
    QFile csv(dir.filePath("report.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains("10.99.71.1") && lines[1].contains(",ok,") && lines[1].contains("firmware")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].contains("refused")) << lines[3].toStdString();
}

// Another program holds the TFTP port: the server cannot start and each row
// says so, with the port and who holds it.
TEST_F(ModulesFwNet, RowsSayWhyTheServerCannotStart) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 69)) << holder.errorString().toStdString();
    TModulesPage page;
    page.show();
    listModules(page);
    QSignalSpy ended(&page, &TModulesPage::jobFinished);
    QString why;
    ASSERT_TRUE(page.upgradeFirmware(fw, {}, &why)) << why.toStdString();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_EQ(outcomes(page), (QStringList{"failed", "failed"}));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(page.row(k).Reason.startsWith("the upgrade server could not start: ")) << page.row(k).Reason.toStdString();
        EXPECT_TRUE(page.row(k).Reason.contains("69")) << page.row(k).Reason.toStdString();
        auto* model = qobject_cast<QStandardItemModel*>(page.table()->model());
        EXPECT_TRUE(model->item(k, 5)->text().contains("could not start")) << model->item(k, 5)->text().toStdString();
    }
}

// A file the modules cannot be given is refused before any module is touched.
TEST(ModulesFwNetFile, AShortFileStartsNothing) {
    UseBuiltInLanguage(1033);
    QTemporaryDir dir;
    const QString tiny = dir.filePath("tiny.bin");
    QFile f(tiny);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("K7\x01\x04");
    f.close();
    TModulesPage page;
    TJobTarget t = TJobTarget::tcp("203.0.113.5", 28899, 1);
    t.Mac = "02:00:0A:63:47:05";
    ASSERT_EQ(page.addTargets({t}), 1);
    page.selectRows({0});
    for (const QString& file : {tiny, dir.filePath("none.bin")}) {
        EXPECT_EQ(page.askFwUpgrade(file), nullptr);
        QString why;
        EXPECT_FALSE(page.upgradeFirmware(file, {}, &why));
        EXPECT_TRUE(why.contains("is no firmware file")) << why.toStdString();
        EXPECT_FALSE(page.isRunning());
        EXPECT_TRUE(page.summary().contains("is no firmware file")) << page.summary().toStdString();
    }
}
