// kvtio: the desktop program.
//
// Start: settings loaded before any window; the main window (which counts the
// running copies last) and the product selection window; the show sequence;
// the event loop. End: the main window's close (language file and layout by a
// sole copy), the windows destroyed, the settings saved by every copy.
// SIGINT and SIGTERM close the main window through that same path.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/AppLifecycle.h"
#include "app/AppSettings.h"
#include "app/DemoMode.h"
#include "device/ModelProfile.h"
#include "platform/ChildProcess.h"
#include "settings/AppPaths.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/FrmSelect.h"
#include "Version.h"

using namespace kvtio;

namespace {

// The models' codes and first and last names come from their profiles.
std::string usage() {
    const auto models = ModelProfiles();
    const QString model = QStringLiteral("  --model     %1 or a model name (%2 ... %3); default: the stored model\n")
                              .arg(ModelCodeRange(QStringLiteral("..")), QLatin1String(models.front()->Name),
                                   QLatin1String(models.back()->Name));
    return "Usage: kvtio [--demo [--model CODE|NAME] [--sensors S1,S2,S3,S4]]\n"
           "  --demo      run against a simulated module (kvtio-sim beside this program)\n" +
           model.toStdString() +
           "  --sensors   transducer per analog channel: A current, V voltage, - none (A,V,-,V)\n"
           "  --version   the program's version\n"
           "  -h, --help  this text\n";
}


}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--help" || a == "-h") {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs("kvtio " KVTIO_VERSION_TEXT "\n", stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvtio"));
    // Under a Chinese locale fontconfig puts the CJK font first, and the
    // WenQuanYi font draws "℃" as an empty glyph: Latin text and symbols come
    // from DejaVu Sans when it is there, Han characters from the CJK font.
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))) {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("DejaVu Sans"), font.family()});
        QApplication::setFont(font);
    }
    // KVTIO_PALETTE=dark or light picks a palette where the desktop offers none
    // (the instruments follow whichever is in force).
    const QString palette = qEnvironmentVariable("KVTIO_PALETTE").toLower();
    if (palette == QLatin1String("dark") || palette == QLatin1String("light")) {
        ApplyPaletteStyle(palette == QLatin1String("dark"));
    }

    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    TDemoOptions demo;
    QString error;
    if (!ParseDemoOptions(args, demo, &error)) {
        std::fprintf(stderr, "kvtio: %s\n%s", error.toUtf8().constData(), usage().c_str());
        return 2;
    }

    // Settings before any window.
    LoadAllSettings();
    TSessionContext& settings = AppSettings().IniOpt.Session;
    const TStoredDeviceChoice stored = TStoredDeviceChoice::capture(settings);

    TTerminationSignals termination;
    TDemoSimulator simulator;
    QStringList restartArgs;
    bool restart = false;
    {
        TFrmMain frmMain;
        TFrmSelect frmSelect(&frmMain);
        frmMain.setFrmSelect(&frmSelect);
        frmMain.setRestartArguments(args);

        // A termination request ends whatever runs: the selection window as
        // its "关闭" does, the main window through its close.
        QObject::connect(&termination, &TTerminationSignals::terminationRequested, &frmMain, [&] {
            if (frmSelect.isVisible()) frmSelect.cxButtonCloseClick();
            else frmMain.close();
        });

        bool run = true;
        if (demo.Enabled) {
            int model = demo.Model;
            std::array<bool, 4> eletric{}, voltage{true, true, true, true};
            if (model == 0 && !demo.Select && IsValidProductType(settings.ProductType)) {
                model = settings.ProductType;
                eletric = settings.IsEletric;
                voltage = settings.IsVoltage;
            }
            if (model == 0) {
                model = frmSelect.execSelect();
                eletric = frmSelect.flags().Eletric;
                voltage = frmSelect.flags().Voltage;
            }
            if (!demo.Sensors.isEmpty()) ParseSensorLetters(demo.Sensors, eletric, voltage);
            if (model == 0) {
                run = false;
            } else if (!simulator.start(model, SensorLetters(eletric, voltage))) {
                std::fprintf(stderr, "kvtio: %s\n", simulator.error().toUtf8().constData());
                QMessageBox::critical(nullptr, QStringLiteral("kvtio"), simulator.error());
                run = false;
            } else {
                // This run's model; the stored one is put back before saving.
                frmMain.setDemo(model, eletric, voltage,
                    {simulator.ptyPath(), simulator.tcpHost(), simulator.tcpPort(), simulator.deviceId()});
            }
        }

        if (run && frmMain.FormShow()) {
            frmMain.show();
            if (demo.Enabled) {
                std::printf("kvtio demo: %s on %s, tcp %s:%u, device id %d\n",
                            qPrintable(ProductName(frmMain.productType())), qPrintable(simulator.ptyPath()),
                            qPrintable(simulator.tcpHost()), unsigned(simulator.tcpPort()), simulator.deviceId());
                std::fflush(stdout);
            }
            app.exec();
        }
        restart = frmMain.restartRequested();
        restartArgs = frmMain.restartArguments();
    }  // the windows are destroyed here: a sole copy's layout is written

    simulator.stop();
    if (demo.Enabled) {
        // The demo never changes the stored device choice.
        stored.restoreInto(settings);
    }
    SaveAllSettings();
    if (restart) StartOwnExecutable(restartArgs);
    return 0;
}
