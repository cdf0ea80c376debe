// Screenshots of the two upgrade windows in a light and a dark palette, in
// English and in Chinese, as they look in the middle of an upgrade:
//   build/bin/fwwin_screenshots docs/screenshots
// Runs offscreen unless a platform is chosen.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>

#include "i18n/ResStrings.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/upgrade/FrmDevFwUp.h"
#include "ui/upgrade/FrmFwUp.h"
#include "upgrade/FwUpSvr.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

// Passing false publishes nullptr, which main also does at the end. Passing true builds a snapshot
// that maps each resource string's name to its Chinese text and publishes it. Each window in main
// is built after this call, so it is created with the texts published here.
void useChinese(bool on) {
    if (!on) {
        PublishResStringTexts(nullptr);
        return;
    }
    auto snap = std::make_shared<TResTextSnapshot>();
    snap->LocaleId = 2052;
    for (const TResString& r : ResourceStrings())
        snap->Texts.insert(QString::fromLatin1(r.Name), QString::fromUtf8(r.Chinese));
    PublishResStringTexts(snap);
}

// Grabs what the widget draws, not the screen, into a PNG. It prints "wrote" or "FAILED" with the
// path and returns whether the save succeeded.
bool save(QWidget& w, const QString& path) {
    w.show();
    // No field selected on the picture: the start button has the focus.
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isDefault()) b->setFocus();
    // The size is fitted to the content only after show and the focus change, so the grab has the
    // final geometry.
    w.adjustSize();
    // Lets pending layout and paint events run before any selection is cleared and the widget is
    // grabbed.
    QApplication::processEvents();
    for (QLineEdit* e : w.findChildren<QLineEdit*>()) e->deselect();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outDir);
    // Removed with its contents when main returns, taking the firmware file with it.
    QTemporaryDir tmp;
    const QString fw = tmp.filePath(QStringLiteral("EPSILON_V2.1.0.bin"));
    {
        // The file only has to exist so both windows can select it: a 4-byte prefix followed by
        // 70000 copies of one filler byte. The scope closes it before it is selected.
        QFile f(fw);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("K1\x07\x01", 4) + QByteArray(70000, '\x5A'));
    }
    // One server shared by every network window the loops build.
    auto server = std::make_shared<TFwUpSvr>(TFwUpPorts{47109, 47109, 47167, 47168, 47169});
    // Each save is written as save(...) && ok, so save runs first and every picture is attempted
    // even after a failure.
    bool ok = true;
    // Two palettes, two languages and two windows make eight files. For example, dark and chinese
    // give the suffix "dark_zh.png" and the files fw_serial_dark_zh.png and fw_net_dark_zh.png.
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
        for (bool chinese : {false, true}) {
            useChinese(chinese);
            const QString suffix =
                QStringLiteral("%1_%2.png").arg(dark ? "dark" : "light", chinese ? "zh" : "en");
            {
                // Scoped so each window is destroyed before the next one is built.
                TFrmFwUp w;
                w.findChild<QComboBox*>(QStringLiteral("cxComboBoxComNo"))
                    ->setEditText(QStringLiteral("/dev/ttyUSB0"));
                w.SelectFile(fw);
                w.AddLog(QStringLiteral("/dev/ttyUSB0 (115200,None,_8,_1,31) Opend "));
                for (int i = 0; i < 2; ++i) w.AddLog(GetResString("restimerHint"));
                w.SetStatus(GetResString("resPlsWait"));
                w.findChild<QProgressBar*>(QStringLiteral("RzProgressStatus1"))->setValue(42);
                ok = save(w, outDir + QStringLiteral("/fw_serial_") + suffix) && ok;
            }
            {
                // Declared before w, so it is destroyed after the window that is given its
                // address.
                TIniFwUp ini;
                ini.setFwUpChkMac(false);
                TFrmDevFwUp w(server, &ini);
                w.ParamInit(fw, QStringLiteral("02000A632902"), QStringLiteral("192.168.1.20"), QString(),
                            -1);
                w.findChild<QComboBox*>(QStringLiteral("cxComboBoxLoIp"))
                    ->setEditText(QStringLiteral("192.168.1.2"));
                w.procedure()->SetStepText(0, GetResString("resSuccess"), false);
                // The text is built from "%1%2s,%3": the resOutTime text, then "30s,", then the
                // resFailure text.
                w.procedure()->SetStepText(1,
                                           QStringLiteral("%1%2s,%3")
                                               .arg(GetResString("resOutTime"))
                                               .arg(30)
                                               .arg(GetResString("resFailure")),
                                           true);
                ok = save(w, outDir + QStringLiteral("/fw_net_") + suffix) && ok;
            }
        }
    }
    // Leaves no Chinese snapshot published once the pictures are done.
    useChinese(false);
    return ok ? 0 : 1;
}
