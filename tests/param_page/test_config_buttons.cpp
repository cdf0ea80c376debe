// The configuration-file buttons of the parameter page: their captions follow
// the language, and each opens its own dialog (the real file dialog first).

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

#include "EmbedFixture.h"
#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"

using namespace kvtio;
using namespace kvtio::test;

TEST(ConfigFileButtons, CaptionsFollowTheLanguage) {
    TDeviceSession session;
    ASSERT_TRUE(session.setupModel(11, TSensorFlags::FromLetters(QStringLiteral("-,-,-,-"))));
    ParamPage p;
    UseBuiltInLanguage(2052);
    p.build(&session, 11);
    EXPECT_EQ(p.files->saveButton()->text(), QStringLiteral("保存配置…"));
    EXPECT_EQ(p.files->loadButton()->text(), QStringLiteral("载入配置…"));
    EXPECT_EQ(p.files->compareButton()->text(), QStringLiteral("比较…"));
    UseBuiltInLanguage(1033);
    p.files->retranslate();
    EXPECT_EQ(p.files->saveButton()->text(), QStringLiteral("Save configuration…"));
    EXPECT_EQ(p.files->loadButton()->text(), QStringLiteral("Load configuration…"));
    EXPECT_EQ(p.files->compareButton()->text(), QStringLiteral("Compare…"));
    // The command row holds both groups, on one line above the grid.
    auto* bar = p.page->findChild<QWidget*>(QStringLiteral("RzToolbarParamCmd"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(p.files->saveButton()->parentWidget(), bar);
    EXPECT_EQ(p.maint->button(TMaintCmd::Restart)->parentWidget(), bar);
    EXPECT_LT(p.maint->button(TMaintCmd::Restart)->x(), p.files->saveButton()->x());
}

TEST(ConfigFileButtons, EachOpensItsDialog) {
    START_PAGE(p, 11);
    UseBuiltInLanguage(1033);
    p.files->retranslate();
    struct TCase {
        QPushButton* button;
        QString title;
    };
    const TCase cases[] = {{p.files->saveButton(), QStringLiteral("Save configuration…")},
                           {p.files->loadButton(), QStringLiteral("Load configuration…")},
                           {p.files->compareButton(), QStringLiteral("Compare…")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        QString seen;
        bool fileDialog = false;
        // The dialog is modal: look at it from inside its own loop, then cancel.
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                seen = w->windowTitle();
                fileDialog = qobject_cast<QFileDialog*>(w) != nullptr;
                qobject_cast<QDialog*>(w)->reject();
                probe.stop();
            }
        });
        probe.start();
        c.button->click();
        probe.stop();
        EXPECT_TRUE(fileDialog);
        EXPECT_EQ(seen, c.title);
    }
    // Nothing was written or read by cancelled dialogs.
    EXPECT_TRUE(p.ended.isEmpty());
}
