// The configuration-file dialog over a session on the simulator: the
// difference table before writing, the identity check box, the write and its
// summary.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "EngineSim.h"
#include "i18n/TranslationStore.h"
#include "ui/ConfigFileDialogs.h"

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

}  // namespace

TEST(ConfigFileDialog, ShowsTheDifferencesWritesThemAndSummarises) {
    UseBuiltInLanguage(2052);
    EngineSim e;
    ASSERT_TRUE(e.start(13, QStringLiteral("V,V,V,V"), Link::Tcp)) << e.error.toStdString();
    const TConfigRead now = ReadConfiguration(*e.session, false);
    ASSERT_TRUE(now.Answered);
    TConfigFile file = now.Config;
    setRow(file, "wan-gateway", {"10.4.4.4"});
    setRow(file, "wan-ip", {"10.4.4.40"});
    file.Logic[0] = QStringLiteral("1 on above voltage2 DO-2 close 5.5 0");
    for (QString& line : file.Report)
        if (line.startsWith("do=")) line = QStringLiteral("do=on");

    TConfigDiffDialog dlg(*e.session, file, QStringLiteral("line.json"), TConfigDiffDialog::Purpose::Restore);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("载入配置 — line.json"));
    ASSERT_TRUE(dlg.refresh());
    EXPECT_EQ(keys(dlg.table()), (QStringList{"WAN-gateway (wan-gateway)", "do", "1"}));
    EXPECT_EQ(dlg.table()->item(0, 2)->text(), "10.4.4.4");
    EXPECT_EQ(dlg.summary(), QStringLiteral("3 处不同。"));
    EXPECT_FALSE(dlg.secretsBox()->isEnabled());  // the file holds no passwords

    dlg.identityBox()->setChecked(true);  // compares again
    EXPECT_EQ(dlg.table()->rowCount(), 4);
    EXPECT_TRUE(dlg.writeButton()->isEnabled());
    dlg.identityBox()->setChecked(false);

    const TRestoreResult r = dlg.writeNow();
    EXPECT_EQ(r.Status, TRestoreStatus::Restored);
    EXPECT_EQ(r.Written, 3);
    EXPECT_EQ(dlg.summary(), QStringLiteral("已写入 3 次，读回全部一致。"));
    EXPECT_EQ(dlg.table()->rowCount(), 0);
    EXPECT_FALSE(dlg.writeButton()->isEnabled());
    const QJsonObject regs = e.sim.dump()["holding"].toObject();
    EXPECT_EQ(regs[QString::number(FindGridRow("wan-gateway")->addressFor(13))].toInt(), 0x0A04);
    EXPECT_NE(regs[QString::number(FindGridRow("wan-ip")->addressFor(13) + 1)].toInt(), 0x0428);
    ASSERT_TRUE(dlg.refresh());
    EXPECT_EQ(dlg.summary(), QStringLiteral("模块的参数与文件一致。"));
}
