// Pictures of the parameter page's command row above the grid, with a write
// that did not land marked, for the documentation:
// KVTIO_SCREENSHOTS=DIR ./test_param_page --gtest_filter=Screenshots.*

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>

#include "EmbedFixture.h"
#include "WindowFixture.h"
#include "app/AppSettings.h"
#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"
#include "ui/language/CaptionApplier.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/FrmMain.h"

using namespace kvtio;
using namespace kvtio::test;

// Renders one picture per model (11, 20), language (2052, 1033) and palette (light, dark), eight
// files in all. For example, model 20 in 1033 with the dark palette is saved as
// embed-param-commands-20-en-dark.png. Without KVTIO_SCREENSHOTS the test is skipped rather than
// failed.
TEST(Screenshots, CommandRowAndMarkedWrite) {
    const QString dir = qEnvironmentVariable("KVTIO_SCREENSHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "KVTIO_SCREENSHOTS names no folder for the pictures";
    // The Fusion style is set so the pictures do not depend on the platform's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette from before any change is kept for each light pass and for restoring it at the
    // end.
    const QPalette light = QApplication::palette();
    for (const int model : {11, 20}) {
        for (const int lang : {2052, 1033}) {
            for (const bool dark : {false, true}) {
                QApplication::setPalette(dark ? DarkPalette() : light);
                UseBuiltInLanguage(lang);
                // A fresh session and page on each pass, so nothing from the previous language or
                // palette carries over into the picture.
                TDeviceSession session;
                ASSERT_TRUE(session.setupModel(model, TSensorFlags::FromLetters(QStringLiteral("V,-,-,-"))));
                ParamPage p;
                p.build(&session, model);
                // Captions are applied for the language just chosen, and the file buttons are
                // retranslated separately.
                ApplyCaptions(p.page.get(), model);
                p.files->retranslate();
                // Only model 11 shows the web page button and a marked row: modbus-address holds
                // 70000 and is marked failed directly, with no write sent.
                if (model == 11) {
                    p.maint->webPageButton()->show();
                    p.grid->setValue(QStringLiteral("device-name"), 0,
                                     QStringLiteral("IO-MODULE"));
                    p.grid->setValue(QStringLiteral("modbus-address"), 0,
                                     QStringLiteral("70000"));
                    p.grid->setFailed(QStringLiteral("modbus-address"), 0);
                }
                // The fixed size keeps every picture the same size, and processing events lets the
                // layout settle before the grab.
                p.page->resize(1000, 420);
                QApplication::processEvents();
                const QString name = QStringLiteral("embed-param-commands-%1-%2%3.png")
                                         .arg(model)
                                         .arg(lang == 2052 ? QStringLiteral("zh") : QStringLiteral("en"))
                                         .arg(dark ? QStringLiteral("-dark") : QString());
                EXPECT_TRUE(p.page->grab().save(QDir(dir).filePath(name))) << name.toStdString();
            }
        }
    }
    // Restores the light palette and English so later tests in the same process start from the
    // defaults.
    QApplication::setPalette(light);
    UseBuiltInLanguage(1033);
}

namespace {
class WindowShots : public kvtio::test::WindowTest {};
}  // namespace

// Two pictures of the whole main window on its parameter tab, light and dark, for product type 11.
TEST_F(WindowShots, ParameterPageOfTheMainWindow) {
    const QString dir = qEnvironmentVariable("KVTIO_SCREENSHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "KVTIO_SCREENSHOTS names no folder for the pictures";
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? DarkPalette() : light);
        // The product type is set in the settings before the window is constructed.
        AppSettings().IniOpt.Session.ProductType = 11;
        TFrmMain w;
        ASSERT_TRUE(w.FormShow());
        w.show();
        w.actionTab2Execute();
        QApplication::processEvents();
        const QString name =
            QStringLiteral("embed-window-param-11%1.png").arg(dark ? QStringLiteral("-dark") : QString());
        EXPECT_TRUE(w.grab().save(QDir(dir).filePath(name))) << name.toStdString();
    }
    QApplication::setPalette(light);
}
