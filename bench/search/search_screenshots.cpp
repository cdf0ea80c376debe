// Screenshots of the main window's network search and upgrade buttons in a
// light and a dark palette:
//   build/bin/search_screenshots docs/screenshots
// The list is filled with replies handed straight to the transceiver: nothing
// is sent. Runs offscreen unless a platform is chosen; the window's settings
// live in a temporary folder.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPalette>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>

#include "app/AppSettings.h"
#include "net/UdpTrx.h"
#include "settings/AppPaths.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/SearchPanel.h"

using namespace kvtio;

namespace {

// Prints the outcome of each file and passes it on, so main's exit code reflects every file.
bool save(const QPixmap& pm, const QString& path) {
    const bool ok = pm.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

bool shoot(int model, bool network, const QString& outDir, const QString& suffix) {
    // Settings are reset to defaults before each window, so one shot's model or mode does not
    // carry into the next.
    AppSettings() = TAppSettings{};
    AppSettings().IniSys.setSystemLocale(0);
    AppSettings().IniOpt.Session.ProductType = model;
    TFrmMain w;
    w.setRunningCopies(2);  // nothing of this run is stored
    // A false result from FormShow skips this shot and counts it as failed.
    if (!w.FormShow()) return false;
    w.show();
    bool ok = true;
    if (network) {
        w.findChild<QAction*>(QStringLiteral("ActionUseTcp"))->trigger();
        auto* panel = w.findChild<TSearchPanel*>(QStringLiteral("SearchPanel"));
        TUdpBinding b;
        b.IP = QStringLiteral("10.99.41.2");
        b.Port = 48899;
        b.Index = 0;
        const char* replies[] = {"10.99.41.1,02000A632901,EPSILON-HALL,12", "10.99.41.7,02000A632907,\"Pump, north\",7",
                                 "10.99.41.9,02000A632909,IO-MODULE,$1F"};
        for (const char* r : replies) {
            b.PeerIP = QString::fromLatin1(r).section(QLatin1Char(','), 0, 0);
            b.PeerPort = 48899;
            panel->trx()->PerformParseSearch(QString::fromLatin1(r), b);
        }
        w.findChild<QComboBox*>(QStringLiteral("cxLookupUDPSearch"))->setCurrentIndex(0);
        // Lets layout and repaint finish before the window is grabbed.
        QApplication::processEvents();
        ok &= save(w.grab(), QStringLiteral("%1/search-%2%3.png").arg(outDir).arg(model).arg(suffix));
        auto* button = w.findChild<QToolButton*>(QStringLiteral("cxButtonUDPSearch"));
        QMenu* menu = button->menu();
        // The menu is a separate top-level popup, so it is grabbed on its own after an event pass
        // lays it out. It is then hidden so that it is not left open.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QApplication::processEvents();
        ok &= save(menu->grab(), QStringLiteral("%1/search-menu-%2%3.png").arg(outDir).arg(model).arg(suffix));
        menu->hide();
    } else {
        QApplication::processEvents();
        ok &= save(w.grab(), QStringLiteral("%1/upgrade-button-%2%3.png").arg(outDir).arg(model).arg(suffix));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Made absolute before the working folder changes below, so a relative argument still refers
    // to the folder the program started in.
    const QString outDir =
        QDir().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots"));
    QDir().mkpath(outDir);
    QTemporaryDir tmp;
    // The working folder and the config path both point into the temporary folder, so whatever the
    // window stores lands there.
    QDir::setCurrent(tmp.path());
    SetConfigPathOverride(tmp.path());
    // The light palette is captured once, before any change, so the light shots do not depend on a
    // palette set by an earlier pass.
    const QPalette light = QApplication::palette();
    bool ok = true;
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? DarkPalette() : light);
        const QString suffix = dark ? QStringLiteral("-dark") : QString();
        // This gives, for example, search-20-dark.png and search-menu-20-dark.png for model 20,
        // and upgrade-button-13-dark.png for model 13.
        ok &= shoot(20, true, outDir, suffix);
        ok &= shoot(13, false, outDir, suffix);
    }
    return ok ? 0 : 1;
}
