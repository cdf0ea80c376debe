// The configuration-file dialog over a session on the simulator: the
// difference table before writing, the identity check box, the write and its
// summary; reading and writing leave the dialog's event loop running.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

#include "EngineSim.h"
#include "TaskRun.h"
#include "i18n/TranslationStore.h"
#include "ui/configfiles/ConfigFileDialogs.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

void setRow(TConfigFile& f, const QString& row, const QStringList& values) {
    for (auto& [name, v] : f.Rows)
        if (name == row) v = values;
}

QStringList keys(const QTableWidget* t) {
    QStringList k;
    for (int i = 0; i < t->rowCount(); ++i) k << t->item(i, 1)->text();
    return k;
}

// Does what starts a comparison and waits for its end: whether the module answered.
template <typename Start>
std::optional<bool> compared(TConfigDiffDialog& dlg, Start start) {
    std::optional<bool> answered;
    const auto c = QObject::connect(&dlg, &TConfigDiffDialog::refreshed, [&](bool a) { answered = a; });
    start();
    (void)QTest::qWaitFor([&] { return answered.has_value(); }, 30000);
    QObject::disconnect(c);
    return answered;
}

std::optional<TRestoreResult> written(TConfigDiffDialog& dlg) {
    std::optional<TRestoreResult> result;
    const auto c =
        QObject::connect(&dlg, &TConfigDiffDialog::written, [&](const TRestoreResult& r) { result = r; });
    dlg.writeNow();
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
    QObject::disconnect(c);
    return result;
}

}  // namespace

TEST(ConfigFileDialog, ShowsTheDifferencesWritesThemAndSummarises) {
    UseBuiltInLanguage(2052);
    EngineSim e;
    ASSERT_TRUE(e.start(13, QStringLiteral("V,V,V,V"), Link::Tcp)) << e.error.toStdString();
    const TConfigRead now = RunTaskValue(ReadConfiguration(*e.session, false));
    ASSERT_TRUE(now.Answered);
    TConfigFile file = now.Config;
    setRow(file, "wan-gateway", {"10.4.4.4"});
    setRow(file, "wan-ip", {"10.4.4.40"});
    file.Logic[0] = QStringLiteral("1 on above voltage2 DO-2 close 5.5 0");
    for (QString& line : file.Report)
        if (line.startsWith("do=")) line = QStringLiteral("do=on");

    TConfigDiffDialog dlg(*e.session, file, QStringLiteral("line.json"), TConfigDiffDialog::Purpose::Restore);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("载入配置 — line.json"));
    ASSERT_EQ(compared(dlg, [&] { dlg.refresh(); }), true);
    EXPECT_EQ(keys(dlg.table()), (QStringList{"WAN-gateway (wan-gateway)", "do", "1"}));
    EXPECT_EQ(dlg.table()->item(0, 2)->text(), "10.4.4.4");
    EXPECT_EQ(dlg.summary(), QStringLiteral("3 处不同。"));
    EXPECT_FALSE(dlg.secretsBox()->isEnabled());  // the file holds no passwords

    ASSERT_EQ(compared(dlg, [&] { dlg.identityBox()->setChecked(true); }), true);  // compares again
    EXPECT_EQ(dlg.table()->rowCount(), 4);
    EXPECT_TRUE(dlg.writeButton()->isEnabled());
    ASSERT_EQ(compared(dlg, [&] { dlg.identityBox()->setChecked(false); }), true);

    const std::optional<TRestoreResult> r = written(dlg);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Status, TRestoreStatus::Restored);
    EXPECT_EQ(r->Written, 3);
    EXPECT_EQ(dlg.summary(), QStringLiteral("已写入 3 次，读回全部一致。"));
    EXPECT_EQ(dlg.table()->rowCount(), 0);
    EXPECT_FALSE(dlg.writeButton()->isEnabled());
    const QJsonObject regs = e.sim.dump()["holding"].toObject();
    EXPECT_EQ(regs[QString::number(FindGridRow("wan-gateway")->addressFor(13))].toInt(), 0x0A04);
    EXPECT_NE(regs[QString::number(FindGridRow("wan-ip")->addressFor(13) + 1)].toInt(), 0x0428);
    ASSERT_EQ(compared(dlg, [&] { dlg.refresh(); }), true);
    EXPECT_EQ(dlg.summary(), QStringLiteral("模块的参数与文件一致。"));
}

// The read runs while the dialog's loop goes on: refresh() returns at once
// with the dialog busy; closing the dialog meanwhile gives the read up and
// gives the cursor back.
TEST(ConfigFileDialog, ReadingLeavesTheDialogLiveAndClosingGivesItUp) {
    UseBuiltInLanguage(2052);
    EngineSim e;
    ASSERT_TRUE(e.start(13, QStringLiteral("V,V,V,V"), Link::Tcp)) << e.error.toStdString();
    const TConfigRead now = RunTaskValue(ReadConfiguration(*e.session, false));
    ASSERT_TRUE(now.Answered);

    auto dlg = std::make_unique<TConfigDiffDialog>(*e.session, now.Config, QStringLiteral("same.json"),
                                                   TConfigDiffDialog::Purpose::Compare);
    bool ended = false;
    QObject::connect(dlg.get(), &TConfigDiffDialog::refreshed, [&](bool) { ended = true; });
    dlg->refresh();
    EXPECT_FALSE(ended) << "the read must not run inside refresh()";
    EXPECT_TRUE(dlg->isBusy());
    EXPECT_EQ(dlg->summary(), QStringLiteral("正在读取模块…"));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // Timers keep firing in the one loop while the module is read.
    int level = -1;
    QTimer::singleShot(1, [&] { level = QThread::currentThread()->loopLevel(); });
    QEventLoop loop;
    QObject::connect(dlg.get(), &TConfigDiffDialog::refreshed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(ended);
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(dlg->isBusy());
    EXPECT_EQ(dlg->summary(), QStringLiteral("模块的参数与文件一致。"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Closed while reading: the read is given up, the cursor given back, and
    // the session's later replies find nobody waiting.
    dlg->refresh();
    ASSERT_TRUE(dlg->isBusy());
    dlg.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.session->queueSize() == 0; }, 30000));
    // The session reads on as before.
    EXPECT_TRUE(RunTaskValue(ReadConfiguration(*e.session, false)).Answered);
}
