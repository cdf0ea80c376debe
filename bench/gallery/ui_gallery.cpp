// Renders every instrument and the parameter grid in a light and a dark
// palette to PNG files, so their looks can be checked by eye without a
// module: disabled looks, values, focus ring, failed-write mark and masked
// passwords. --hidpi also renders them at pixel ratio 2 (NAME@2x.png).
//
//   kvtio_gallery [--hidpi] [OUTDIR]     (default: docs/screenshots)
//
// Runs offscreen when no display is set.

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cstdio>

#include "device/RegisterMap.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/instruments/Led.h"
#include "ui/instruments/Meter120.h"
#include "ui/grid/ParamGrid.h"
#include "ui/grid/ParamGridLayout.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/ToggleSwitch.h"

using namespace kvtio;

namespace {

// The box takes the layout through setLayout. The box has no parent until a caller adds it to a
// layout.
QGroupBox* group(const QString& title, QLayout* lay) {
    auto* g = new QGroupBox(title);
    g->setLayout(lay);
    return g;
}

// The IO panel of a BETAT-NET with a voltage transducer, plus the current
// meters of a current model, values as a reply would set them.
QWidget* buildGallery() {
    // Every widget below ends up under w through its layouts, so the single delete in main frees
    // them all.
    auto* w = new QWidget;
    auto* top = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    // Stretch 3 here against 4 for the grid's group gives this column 3/7 of any spare width.
    top->addLayout(left, 3);

    auto* lamps = new QHBoxLayout;
    for (int k = 1; k <= 8; ++k) {
        auto* l = new Led;
        l->setObjectName(QStringLiteral("AbLED%1").arg(k));
        l->setCaption(QStringLiteral("DI-%1").arg(k));
        // DI-1 and DI-3 are on and DI-5 to DI-8 have the disabled look. Lamps 2 and 4 show the
        // enabled off look, and 1 and 3 the enabled on look.
        l->setOn(k == 1 || k == 3);
        l->setDisabledLook(k > 4);
        lamps->addWidget(l);
    }
    left->addWidget(group(QStringLiteral("DI"), lamps));

    auto* switches = new QHBoxLayout;
    for (int k = 1; k <= 8; ++k) {
        auto* s = new ToggleSwitch;
        s->setObjectName(QStringLiteral("AbToggleSwitch%1").arg(k));
        s->setTag(k);
        s->setCaption(QStringLiteral("DO-%1").arg(k));
        // DO-2 and DO-3 are on, and DO-5 to DO-8 have the disabled look.
        s->setOn(k == 2 || k == 3);
        s->setDisabledLook(k > 4);
        switches->addWidget(s);
        if (k == 1) s->setFocus();
    }
    left->addWidget(group(QStringLiteral("DO"), switches));

    auto* meters = new QGridLayout;
    const char* titles[] = {"电压1（V）", "电压2（V）", "电流1（mA）", "电流2（mA）"};
    const int raws[] = {2500, 9876, 4000, 20000};
    for (int i = 0; i < 4; ++i) {
        auto* m = new Meter120;
        // i < 2 gives the names 1 and 2, while i + 3 for i = 2 and 3 gives 5 and 6. The four
        // meters are Ab120Meter1, 2, 5 and 6.
        m->setObjectName(QStringLiteral("Ab120Meter%1").arg(i < 2 ? i + 1 : i + 3));
        // The two current meters switch scale before their caption and raw value are set.
        if (i >= 2) m->setCurrentScale();
        m->setCaption(QString::fromUtf8(titles[i]));
        m->setRaw(raws[i]);
        // The second meter of each kind has the disabled look.
        m->setDisabledLook(i == 1 || i == 3);
        meters->addWidget(m, 0, i);
    }
    auto* thermo = new Thermometer;
    thermo->setObjectName(QStringLiteral("AbThermometer4"));
    thermo->setCaption(QStringLiteral("温度(℃)"));
    thermo->setRaw(12550);
    auto* thermo3 = new Thermometer;
    thermo3->setObjectName(QStringLiteral("AbThermometer3"));
    thermo3->setCaption(QStringLiteral("温度(℃)"));
    // No raw value is set; this thermometer only shows the disabled look.
    thermo3->setDisabledLook(true);
    meters->addWidget(thermo, 0, 4);
    meters->addWidget(thermo3, 0, 5);
    left->addWidget(group(QStringLiteral("AI"), meters));

    // A big meter: the drawing and its text grow together.
    auto* big = new QHBoxLayout;
    auto* bigMeter = new Meter120;
    bigMeter->setCaption(QStringLiteral("电压3（V）"));
    bigMeter->setRaw(7321);
    // Grown to 1.8 times its preferred size to show drawing and text scaling together.
    bigMeter->setMinimumSize(bigMeter->sizeHint() * 1.8);
    auto* small = new Meter120;
    small->setCurrentScale();
    small->setCaption(QStringLiteral("电流4（mA）"));
    small->setRaw(65535);  // beyond the scale: the text tells, the pointer stops
    // Fixed at its minimum size hint, the smallest it is meant to draw.
    small->setFixedSize(small->minimumSizeHint());
    auto* thermoSmall = new Thermometer;
    thermoSmall->setCaption(QStringLiteral("温度(℃)"));
    thermoSmall->setRaw(1500);
    thermoSmall->setFixedSize(thermoSmall->minimumSizeHint());
    auto* bigThermo = new Thermometer;
    bigThermo->setCaption(QStringLiteral("温度(℃)"));
    bigThermo->setRaw(2345);
    // It takes the big meter's minimum height so the two stand at the same height, with 1.4 times
    // its preferred width.
    bigThermo->setMinimumSize(bigThermo->sizeHint().width() * 1.4, bigMeter->minimumHeight());
    big->addWidget(bigMeter);
    big->addWidget(bigThermo);
    // The small ones align to the bottom of the row rather than centring against the tall ones.
    big->addWidget(small, 0, Qt::AlignBottom);
    big->addWidget(thermoSmall, 0, Qt::AlignBottom);
    big->addStretch();
    left->addWidget(group(QStringLiteral("Sizes"), big));
    left->addStretch();

    auto* grid = new ParamGrid;
    grid->setObjectName(QStringLiteral("cxVerticalGridParams"));
    // Rows are filled first. Visibility then comes from the register map built for ptBetaNet with
    // only voltage sensors 1 and 2 set.
    PopulateParamGrid(*grid);
    TSensorFlags sensors;
    sensors.Voltage = {true, true, false, false};
    const auto map = BuildRegisterMap(ptBetaNet, sensors);
    ApplyGridVisibility(*grid, *map);
    grid->setValue("device-name", 0, QStringLiteral("泵房 IO-3"));
    // The rs485 row holds four values, set in columns 0 to 3.
    grid->setValue("rs485", 0, "115200");
    grid->setValue("rs485", 1, "EVEN");
    grid->setValue("rs485", 2, "8");
    grid->setValue("rs485", 3, "1");
    grid->setValue("rs485-mode", 0, "2");
    grid->setValue("output-hold", 0, "1");
    grid->setValue("modbus-address", 0, "1");
    // ap-password keeps the grid's default look while sta-password is revealed below, so the
    // picture shows both.
    grid->setValue("ap-password", 0, "secret-pass");
    grid->setValue("sta-password", 0, "another-one");
    grid->setPasswordRevealed("sta-password", true);
    grid->setValue("ap-ssid", 0, "KVT-AP");
    grid->setValue("wan-ip", 0, "192.168.1.300");
    // Column 0 of wan-ip gets the failed-write mark over the value just set.
    grid->setFailed("wan-ip", 0);
    grid->setValue("temperature-calibration", 0, "1000");
    grid->setValue("temperature-calibration", 1, "0");
    grid->setCategoryExpanded("cxVerticalGridPCatRowTCPC", false);
    grid->setMinimumWidth(560);
    // The lambda is called at once to build the group's layout inline. Stretch 4 gives the grid
    // 4/7 of the spare width.
    top->addWidget(group(QStringLiteral("参数配置"),
                         [&] {
                             auto* l = new QVBoxLayout;
                             l->addWidget(grid);
                             return l;
                         }()),
                   4);
    return w;
}

bool render(QWidget* w, qreal dpr, const QString& path) {
    // The image is the widget's size times dpr: 1500×860 at 2.0 gives 3000×1720. The pixel ratio
    // set next lets the widget paint in its own coordinates and still fill the image.
    QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // Filled with the window colour first, so any area the widget leaves unpainted shows that
    // colour rather than the image's uninitialised pixels.
    img.fill(w->palette().color(QPalette::Window));
    w->render(&img);
    const bool ok = img.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is chosen only when neither a platform nor a display is given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString out = QStringLiteral("docs/screenshots");
    bool hidpi = false;
    // Any argument other than --hidpi is taken as the output directory, and the last one wins.
    for (const QString& a : QApplication::arguments().mid(1)) {
        if (a == QLatin1String("--hidpi"))
            hidpi = true;
        else
            out = a;
    }
    QDir().mkpath(out);
    bool ok = true;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
        // A new gallery is built after each palette change and deleted once rendered.
        QWidget* w = buildGallery();
        w->resize(1500, 860);
        w->show();
        // Lets layout and resize events settle before rendering.
        QApplication::processEvents();
        const QString name = dark ? QStringLiteral("instruments-dark") : QStringLiteral("instruments-light");
        // ok &= keeps a failure recorded while the remaining renders still run.
        ok &= render(w, 1.0, out + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (hidpi) ok &= render(w, 2.0, out + QLatin1Char('/') + name + QStringLiteral("@2x.png"));
        delete w;
    }
    return ok ? 0 : 1;
}
