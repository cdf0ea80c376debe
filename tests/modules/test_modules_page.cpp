// The Modules page driven as a user would, offscreen, against kvtio-sim over
// TCP on 127.0.0.1: a configuration file applied to five modules (one silent,
// one refusing the row the file changes) through the difference dialog, a
// cancelled one-at-a-time job, the colours against both palettes, and the
// page in the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QToolBar>
#include <cmath>
#include <tuple>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "device/RegisterMap.h"
#include "i18n/LanguageChooser.h"
#include "i18n/TranslationStore.h"
#include "jobs/JobRunner.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/modules/ModulesPage.h"
#include "ui/modules/ModulesText.h"
#include "ui/modules/SweepDialog.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Link options shared by every page in these tests: model 13 by default, no pause before sending,
// and a 300 ms request timeout, so the module that never answers ends its job within the 30 s
// waits below.
TModuleLinkOptions fastLink() {
    TModuleLinkOptions o;
    o.DefaultModel = 13;
    o.DelaySendMs = 0;
    o.RequestTimeoutMs = 300;
    o.ConnectWaitMs = 3000;
    return o;
}

// Runs the command-line tool and reports success only when it exited normally with code 0; a run
// still going after 60 s counts as failure and leaves out untouched.
bool runCli(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(KVTIO_BIN_DIR "/kvtio-cli"), args);
    if (!p.waitForFinished(60000)) return false;
    // Standard output and error are joined so a failed assertion can print whatever the tool said.
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString writeHosts(const QTemporaryDir& dir, const QList<quint16>& ports) {
    const QString path = dir.filePath("hosts.txt");
    QFile f(path);
    // EXPECT rather than ASSERT because ASSERT only works in functions returning void; a failed
    // open still returns the path and the later openHostsFile call fails instead.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# the site\n");
    for (quint16 p : ports) f.write(QStringLiteral("127.0.0.1:%1 1 BETAT-NET\n").arg(p).toUtf8());
    return path;
}

// Contrast ratio from WCAG relative luminance, always at least 1 whatever the argument order;
// white against black gives (1.0 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
        // Turns a gamma-encoded channel in 0..1 into linear light: a straight division below the
        // 0.03928 knee, the power curve above it.
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    // The 0.05 added to each side keeps the ratio finite when one colour is pure black.
    const double x = lum(a) + 0.05, y = lum(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// One word per row in table order, with "-" for a row whose job has not set an outcome, so a whole
// run can be compared with one list.
QStringList outcomes(const TModulesPage& page) {
    QStringList out;
    for (int i = 0; i < page.rowCount(); ++i)
        out << (page.row(i).Outcome ? JobOutcomeWord(*page.row(i).Outcome) : QStringLiteral("-"));
    return out;
}

class ModulesPageTest : public WindowTest {};

}  // namespace

TEST_F(ModulesPageTest, ApplyFileShowsTheDifferencesThenRestoresWithSilentAndRefusingModules) {
    UseBuiltInLanguage(1033);
    // Holding-register address of the gateway row for model 13; the refusing module is told to
    // reject exactly this address.
    const int gateway = FindGridRow("wan-gateway")->addressFor(13);
    ASSERT_GT(gateway, 0);

    // The file: a module whose gateway differs from the others'.
    SimProcess source;
    // Port 0 lets the system choose, read back with tcpPort(); this module only serves to produce
    // the configuration file and is stopped once it has been saved.
    ASSERT_TRUE(source.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << source.error().toStdString();
    const QStringList carrier = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(source.tcpPort()), "--model", "13",
                                 "--delay-ms", "0"};
    QString out;
    // Gives the source a gateway the five modules do not have, so the saved file differs from each
    // of them in that row.
    ASSERT_TRUE(runCli(QStringList(carrier) << "write" << "wan-gateway=10.7.7.7", &out)) << out.toStdString();
    const QString file = path("site.json");
    ASSERT_TRUE(runCli(QStringList(carrier) << "save" << file, &out)) << out.toStdString();
    source.stop();

    // Indices into the five simulated modules: module 2 never replies and module 3 answers reads
    // and writes of the gateway address with an exception.
    constexpr int kSilent = 2, kRefusing = 3;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<quint16> ports;
    for (int k = 0; k < 5; ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        // Each module gets its own name M0..M4; the later checks read these names back into the
        // rows.
        QStringList args = {"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--name", QStringLiteral("M%1").arg(k)};
        if (k == kSilent) args << "--fault-noreply" << "1";
        if (k == kRefusing) args << "--fault-exception" << QString::number(gateway);
        ASSERT_TRUE(sims.back()->start(args)) << sims.back()->error().toStdString();
        ports << sims.back()->tcpPort();
    }
    QTemporaryDir dir;

    TModulesPage page;
    // fastLink is passed as a function, so the page takes its options from the call rather than
    // from a stored copy.
    page.setLinkOptions(fastLink);
    page.resize(900, 500);
    page.show();
    QString why;
    // Reading the same hosts again must not add duplicates: the count stays at 5.
    ASSERT_TRUE(page.openHostsFile(writeHosts(dir, ports), &why)) << why.toStdString();
    ASSERT_EQ(page.rowCount(), 5);
    // The same list again adds nothing.
    EXPECT_TRUE(page.openHostsFile(writeHosts(dir, ports), &why));
    EXPECT_EQ(page.rowCount(), 5);

    // Ctrl+A in the list selects every module.
    page.table()->setFocus();
    QTest::keyClick(page.table(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(page.selectedRows(), (QList<int>{0, 1, 2, 3, 4}));

    QSignalSpy ended(&page, &TModulesPage::jobFinished);
    // applyFile only starts the comparison; the page reports running at once and jobFinished marks
    // its end.
    ASSERT_TRUE(page.applyFile(file, &why)) << why.toStdString();
    EXPECT_TRUE(page.isRunning());
    // Nothing else starts while the comparison runs.
    EXPECT_FALSE(page.findChild<QPushButton*>("modulesApplyFile")->isEnabled());
    EXPECT_TRUE(page.findChild<QPushButton*>("modulesCancel")->isEnabled());
    ASSERT_TRUE(ended.wait(30000));

    // The dialog lists the gateway row of the three modules that answered.
    QDialog* dlg = page.diffDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    auto* table = dlg->findChild<QTableWidget*>("modulesDiffTable");
    ASSERT_NE(table, nullptr);
    // Three rows: module 2 gave no answer and module 3 refused the gateway row, so only modules 0,
    // 1 and 4 can be compared.
    ASSERT_EQ(table->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(table->item(r, 2)->text(), "wan-gateway");
        EXPECT_EQ(table->item(r, 3)->text(), "10.7.7.7");
        EXPECT_NE(table->item(r, 4)->text(), "10.7.7.7");
    }
    // Rows follow module order: the first is module 0 and the last is module 4, since modules 2
    // and 3 have no row.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("127.0.0.1:%1").arg(ports[0]));
    EXPECT_EQ(table->item(2, 0)->text(), QStringLiteral("127.0.0.1:%1").arg(ports[4]));
    // Nothing written before the answer.
    EXPECT_NE(SimProcess::holding(sims[0]->dump(), gateway), 0x0A07);

    // Clicking Write starts the restore, a second job, so jobFinished is waited for again.
    dlg->findChild<QPushButton*>("modulesDiffWrite")->click();
    ASSERT_TRUE(ended.wait(30000));
    // The silent module is reported unreachable and the refusing one refused; the other three
    // succeed.
    EXPECT_EQ(outcomes(page), (QStringList{"ok", "ok", "unreachable", "refused", "ok"}));
    for (int k : {0, 1, 4}) {
        EXPECT_EQ(SimProcess::holding(sims[size_t(k)]->dump(), gateway), 0x0A07) << k;
        EXPECT_EQ(page.row(k).Operation, "restore");
        EXPECT_EQ(page.row(k).Name.Text, QStringLiteral("M%1").arg(k));
    }
    // The silent module's operation stays "diff": it never reached the restore.
    EXPECT_EQ(page.row(kSilent).Operation, "diff");
    EXPECT_TRUE(page.summary().contains("3 ok, 0 failed, 1 unreachable, 1 refused, 0 skipped"))
        << page.summary().toStdString();

    // A failure never looks like success: the result cells carry the outcome
    // and its colour; the silent module's model (listed, not read) is stale.
    auto* model = qobject_cast<QStandardItemModel*>(page.table()->model());
    // Column 5 carries the outcome word in UserRole + 1 as well as its text and colour, so a
    // failure cannot be mistaken for success by text alone.
    EXPECT_EQ(model->item(kSilent, 5)->data(Qt::UserRole + 1).toString(), "unreachable");
    EXPECT_FALSE(model->item(kSilent, 5)->text().contains(ModulesOutcomeText(TJobOutcome::Ok) + " "));
    EXPECT_EQ(model->item(kSilent, 5)->foreground().color(),
              TModulesPage::OutcomeColor(TJobOutcome::Unreachable, page.table()->palette()));
    // Column 3 of the silent module is flagged stale and still shows the model from the hosts
    // file, "BETAT-NET · …", since it was never read from the module.
    EXPECT_TRUE(model->item(kSilent, 3)->data(Qt::UserRole + 1).toBool());
    EXPECT_TRUE(model->item(kSilent, 3)->text().startsWith("BETAT-NET · "));
    // Module 0 answered, so its column 2 is not flagged stale.
    EXPECT_FALSE(model->item(0, 2)->data(Qt::UserRole + 1).toBool());

    // The report of the whole apply and the list, as CSV.
    ASSERT_TRUE(page.exportReport(dir.filePath("report.csv"), &why)) << why.toStdString();
    QFile csv(dir.filePath("report.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    // Six non-empty lines for five modules.
    EXPECT_EQ(lines.size(), 6);
    ASSERT_TRUE(page.exportList(dir.filePath("list.csv"), &why)) << why.toStdString();

    // Delete removes the selected modules.
    page.selectRows({kSilent});
    // The table needs focus for the Delete key to reach it.
    page.table()->setFocus();
    QTest::keyClick(page.table(), Qt::Key_Delete);
    EXPECT_EQ(page.rowCount(), 4);
}

// With one job at a time, cancelling during the second module leaves it and every module after it
// skipped.
TEST_F(ModulesPageTest, CancelInTheMiddleOfAOneAtATimeJobLeavesTheRestSkipped) {
    UseBuiltInLanguage(1033);
    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<TJobTarget> targets;
    for (int k = 0; k < 5; ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        // Slow answers keep each module under way for a while.
        ASSERT_TRUE(sims.back()->start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "40"}));
        // Unit id 1 at each module's own port.
        targets << TJobTarget::tcp("127.0.0.1", sims.back()->tcpPort(), 1);
    }
    TModulesPage page;
    page.setLinkOptions(fastLink);
    page.show();
    ASSERT_EQ(page.addTargets(targets), 5);
    // One module at a time; moduleProgress then reaches index 1 only after module 0 has finished.
    page.setJobs(1);
    page.selectRows({0, 1, 2, 3, 4});
    QSignalSpy ended(&page, &TModulesPage::jobFinished);
    page.readVersions();
    ASSERT_NE(page.runner(), nullptr);
    // Cancel once the second module has had its first answer.
    QObject::connect(page.runner(), &TJobRunner::moduleProgress, &page, [&page](int index, int) {
        if (index == 1) page.findChild<QPushButton*>("modulesCancel")->click();
    });
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(outcomes(page), (QStringList{"ok", "skipped", "skipped", "skipped", "skipped"}));
    EXPECT_TRUE(page.summary().contains("1 ok, 0 failed, 0 unreachable, 0 refused, 4 skipped"))
        << page.summary().toStdString();
    // Nothing more started after the cancel.
    EXPECT_FALSE(page.isRunning());
    // Module 2 never started, and its reason says the job was interrupted.
    EXPECT_EQ(page.runner()->report().Results[2].Reason, "not started: interrupted");
}

// Checks every outcome colour, and the grey of stale cells, against plain and alternate row
// backgrounds in the light Fusion palette and the dark one.
TEST(ModulesPageColours, LegibleOnTheLightAndTheDarkPalette) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    // Two palettes times two backgrounds gives four combinations, each holding every check below.
    for (const QPalette& p : {light, DarkPalette()}) {
        for (QPalette::ColorRole bg : {QPalette::Base, QPalette::AlternateBase}) {
            const QColor back = p.color(bg);
            for (TJobOutcome o : {TJobOutcome::Ok, TJobOutcome::Failed, TJobOutcome::Refused, TJobOutcome::Unreachable})
                EXPECT_GE(contrast(TModulesPage::OutcomeColor(o, p), back), 4.5)
                    << JobOutcomeWord(o).toStdString() << " on " << back.name().toStdString();
            // Grey, yet readable, and told apart from the normal text.
            EXPECT_GE(contrast(TModulesPage::StaleColor(p), back), 3.0) << back.name().toStdString();
            // A ratio of at least 1.5 against normal text keeps stale cells visibly different from
            // fresh ones.
            EXPECT_GE(contrast(TModulesPage::StaleColor(p), p.color(QPalette::Text)), 1.5);
        }
    }
}

TEST_F(ModulesPageTest, ThePageInTheMainWindowFollowsTheLanguage) {
    // The product type is set before the window is built and shown.
    AppSettings().IniOpt.Session.ProductType = 13;
    TFrmMain w;
    ASSERT_TRUE(w.FormShow());
    w.show();
    auto* pages = w.findChild<QTabWidget*>("cxPageControl1");
    ASSERT_NE(pages, nullptr);
    auto* modules = w.modulesPage();
    ASSERT_NE(modules, nullptr);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Ctrl+3 opens the page; the page switch then leads back to the IO page.
    QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
    // The page sits inside a tab rather than being the tab itself, hence isAncestorOf.
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(modules));
    auto* change = w.findChild<QToolButton*>("cxButtonchangepage");
    ASSERT_NE(change, nullptr);
    // The change-page button returns to tab 0, and the page button then brings the Modules page
    // back.
    change->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    w.findChild<QToolButton*>("modulesPageButton")->click();
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(modules));

    // The search's list feeds the page.
    w.addNetworkDevice(QStringLiteral("127.0.0.1"), 3, QStringLiteral("NORTH"), QStringLiteral("0A1B2C3D4E5F"));
    // The row takes its id, name and MAC from the search list; the bare MAC is shown in
    // colon-separated pairs.
    modules->findChild<QPushButton*>("modulesFromSearch")->click();
    ASSERT_EQ(modules->rowCount(), 1);
    EXPECT_EQ(modules->row(0).Target.DeviceId, 3);
    EXPECT_EQ(modules->row(0).Name.Text, "NORTH");
    EXPECT_EQ(modules->row(0).Mac.Text, "0A:1B:2C:3D:4E:5F");

    for (const auto& [lcid, caption, readVersions] :
         {std::tuple{2052, "模块", "读取版本"}, std::tuple{1033, "Modules", "Read versions"}}) {
        // -1 chooses English; any other language is chosen by its index among the available
        // locales.
        w.language()->ChooseLanguage(lcid == 1033 ? -1 : w.language()->FindLanguageByLocale(lcid));
        EXPECT_EQ(w.findChild<QToolButton*>("modulesPageButton")->text(), QString::fromUtf8(caption));
        EXPECT_EQ(modules->findChild<QPushButton*>("modulesReadVersions")->text(), QString::fromUtf8(readVersions));
    }
}

// Pictures of the page in the main window at 1024 x 768, light and dark,
// English and Chinese, for the documentation:
// KVTIO_SCREENSHOTS=DIR ./test_modules_page --gtest_filter=*Screenshots*
TEST_F(ModulesPageTest, Screenshots) {
    // Runs only when KVTIO_SCREENSHOTS names a folder; otherwise it is skipped and writes nothing.
    const QString dir = qEnvironmentVariable("KVTIO_SCREENSHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "KVTIO_SCREENSHOTS names no folder for the pictures";
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<TJobTarget> targets;
    const QStringList names = {"PUMP-HOUSE", "TANK-NORTH", "TANK-SOUTH", "GATE-2", "BOILER"};
    // Finds the address of the first TLabel3 register in model 13's dictionary that has no Row, or
    // -1 if there is none; the refusing module rejects that address.
    const int name = [] {
        TDeviceSession s;
        s.setupModel(13, TSensorFlags{});
        for (const auto& [addr, bound] : s.registerMap()->FDataDictionary)
            if (bound->DataType == TDtaType::TLabel3 && !bound->Row) return int(bound->StartAddr);
        return -1;
    }();
    for (int k = 0; k < names.size(); ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        QStringList args = {"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--name", names[k]};
        // As in the first test, the third module never replies and the fourth refuses one address,
        // so the pictures show failed rows as well as good ones.
        if (k == 2) args << "--fault-noreply" << "1";
        if (k == 3) args << "--fault-exception" << QString::number(name);
        ASSERT_TRUE(sims.back()->start(args));
        TJobTarget t = TJobTarget::tcp("127.0.0.1", sims.back()->tcpPort(), 1);
        t.Model = 13;
        targets << t;
    }
    AppSettings().IniOpt.Session.ProductType = 13;
    TFrmMain w;
    ASSERT_TRUE(w.FormShow());
    w.show();
    // Switches to the Modules tab, the same action that Ctrl+3 triggers.
    w.actionTab3Execute();
    TModulesPage* page = w.modulesPage();
    page->setLinkOptions(fastLink);
    page->addTargets(targets);
    QSignalSpy ended(page, &TModulesPage::jobFinished);
    page->selectRows({0, 1, 2, 3, 4});
    page->readVersions();
    ASSERT_TRUE(ended.wait(30000));
    // Clocks are set on the first three only, so some rows show a second operation and the others
    // keep the version read.
    page->selectRows({0, 1, 2});
    page->setClocks();
    ASSERT_TRUE(ended.wait(30000));
    // One selected row shows the selection colour in the pictures.
    page->selectRows({1});
    for (const bool dark : {false, true}) {
        for (const int lang : {2052, 1033}) {
            QApplication::setPalette(dark ? DarkPalette() : light);
            w.language()->ChooseLanguage(lang == 1033 ? -1 : w.language()->FindLanguageByLocale(lang));
            w.resize(1024, 768);
            // Lets the new palette and language repaint before grab() takes the picture.
            QApplication::processEvents();
            const QString file = QStringLiteral("modules-%1-%2.png")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(lang == 2052 ? QStringLiteral("zh") : QStringLiteral("en"));
            EXPECT_TRUE(w.grab().save(QDir(dir).filePath(file))) << file.toStdString();
        }
    }
    // Back to English and the light palette so later tests do not start from the last combination.
    w.language()->ChooseLanguage(-1);
    QApplication::setPalette(light);
}

TEST_F(ModulesPageTest, SetAddressOfASerialModuleFollowsItToTheNewId) {
    UseBuiltInLanguage(1033);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--pty", "--frozen", "--id", "5"})) << sim.error().toStdString();
    TModulesPage page;
    page.setLinkOptions(fastLink);
    page.show();
    TJobTarget t = TJobTarget::serial(sim.ptyPath(), 5);
    t.Model = 13;
    // The second target, a TCP module, is added only for the selection checks and is never
    // contacted.
    ASSERT_EQ(page.addTargets({t, TJobTarget::tcp("127.0.0.1", 1, 1)}), 2);
    // Only one module on a serial line at a time.
    page.selectRows({0, 1});
    // Set Address is enabled only when exactly one serial module is selected: two rows, or just
    // the TCP row, leave it disabled.
    EXPECT_FALSE(page.findChild<QPushButton*>("modulesSetAddress")->isEnabled());
    page.selectRows({1});
    EXPECT_FALSE(page.findChild<QPushButton*>("modulesSetAddress")->isEnabled());
    page.selectRows({0});
    EXPECT_TRUE(page.findChild<QPushButton*>("modulesSetAddress")->isEnabled());

    QSignalSpy ended(&page, &TModulesPage::jobFinished);
    // Moves module 0 from id 5 to id 9; afterwards the row's target follows the new id and the
    // simulator reports id 9.
    page.setAddress(0, 9);
    EXPECT_TRUE(page.isRunning());
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_TRUE(page.row(0).Outcome.has_value());
    EXPECT_EQ(JobOutcomeWord(*page.row(0).Outcome), "ok") << page.row(0).Reason.toStdString();
    EXPECT_EQ(page.row(0).Target.DeviceId, 9);
    EXPECT_EQ(sim.dump()["id"].toInt(), 9);

    // The module answers at its new id: reading its versions works there.
    page.selectRows({0});
    // Succeeds only if the page now talks to id 9, since the module no longer answers at 5.
    page.readVersions();
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(JobOutcomeWord(*page.row(0).Outcome), "ok") << page.row(0).Reason.toStdString();
}

TEST_F(ModulesPageTest, SweepFindsTheModulesOfTheSerialLineAndListsThem) {
    UseBuiltInLanguage(1033);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--pty", "--frozen", "--id", "4", "--name", "ON-THE-LINE"}))
        << sim.error().toStdString();
    TModulesPage page;
    page.setLinkOptions(fastLink);
    QStandardItemModel scan;
    // The scan list and a function that returns the serial line's path; the sweep dialog probes
    // that line.
    page.setScanList(&scan, [&sim] { return sim.ptyPath(); });
    page.show();
    TSweepDialog* d = page.openSweep();
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>("sweepBauds")->setText("9600");
    d->findChild<QLineEdit*>("sweepParities")->setText("none");
    // One baud rate, one parity and ids 1 to 6 make six probes; only id 4 answers.
    d->findChild<QLineEdit*>("sweepIds")->setText("1-6");
    QSignalSpy ended(d, &TSweepDialog::sweepEnded);
    d->findChild<QPushButton*>("sweepStart")->click();
    EXPECT_TRUE(d->isRunning());
    ASSERT_TRUE(ended.wait(30000));
    // The bar reaches 100 once every probe is done, and the one module found is added to the page
    // with its line, id and name.
    EXPECT_EQ(d->findChild<QProgressBar*>("sweepProgress")->value(), 100);
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.row(0).Target.Line, sim.ptyPath());
    EXPECT_EQ(page.row(0).Target.DeviceId, 4);
    EXPECT_EQ(page.row(0).Name.Text, "ON-THE-LINE");

    // A wrong list starts nothing.
    d->findChild<QLineEdit*>("sweepIds")->setText("0-900");
    // startSweep refuses the id range 0-900 and returns false without starting.
    EXPECT_FALSE(d->startSweep());
    EXPECT_FALSE(d->isRunning());
}
