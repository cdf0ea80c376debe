// Pictures of the report area and the logic rows for the documentation:
// KVTIO_SCREENSHOTS=DIR ./test_report_logic_areas --gtest_filter=Screenshots.*
// writes them into DIR (docs/screenshots in the source tree).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPalette>
#include <QScrollArea>
#include <QStyleFactory>

#include "device/DeviceSession.h"
#include "ui/params/ConfigArea.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/params/LogicCmdRows.h"
#include "ui/params/ReportArea.h"

using namespace kvtio;

namespace {

// Spaces are removed before decoding, so the byte lists below can be written as "00 FF" and still
// give the two bytes 0x00 0xFF.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// adjustSize fits the widget to its size hint, and processEvents then runs the pending layout and
// paint events so the grab shows the settled widget. A failed save fails the test and reports the
// file name.
void save(QWidget* w, const QString& dir, const QString& name) {
    w->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name))) << name.toStdString();
}

}  // namespace

TEST(Screenshots, ReportAreaAndLogicRows) {
    const QString dir = qEnvironmentVariable("KVTIO_SCREENSHOTS");
    // Without a target folder the test is skipped rather than writing pictures to the working
    // directory.
    if (dir.isEmpty()) GTEST_SKIP() << "KVTIO_SCREENSHOTS names no folder for the pictures";
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette in force before either pass is kept, so the light pass after a dark one, and the
    // end of the test, can put it back.
    const QPalette light = QApplication::palette();
    // Each picture is taken twice: once plainly named and once with a "-dark" suffix under the
    // dark palette, all in the Fusion style so both look the same apart from colours.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? DarkPalette() : light);
        const QString sfx = dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
        {
            TDeviceSession session;
            const auto sensors = TSensorFlags::FromLetters(QStringLiteral("A,A,-,-"));
            TParamConfigArea area(&session, 13, sensors);
            TReportArea* r = area.reportArea();
            // Each pair is a register address and the bytes given to the report area for it, in
            // the order listed.
            for (const auto& [a, v] : {std::pair{237, "FF FF"},
                                       {238, "00 FF"},
                                       {239, "00 01 1F 0E 46 50"},
                                       {248, "00 02"},
                                       {249, "00 01"},
                                       {250, "00 02"},
                                       {251, "3A CA"},
                                       {252, "00 FA"},
                                       {245, "00 02 0F A0 4E 20"}})
                r->ShowReport(quint16(a), hex(v));
            TLogicCmdArea* l = area.logicArea();
            l->ShowLogicCmd(142, {0x59, 1, 2, 3, 0x157C, 0});
            l->ShowLogicCmd(146, {0x50, 0, 1, 4, 0, 0});
            l->ShowLogicCmd(150, {0x32, 3, 3, 0xFF, 0, 0});
            l->ShowLogicCmd(154, {0x21, 2, 1, 1, 0, 0});
            save(r->widget(), dir, QStringLiteral("cfgwin-report-13") + sfx);
            area.cxCheckBoxCondition()->click();
            // The page gets a fixed width of 980 and the height its size hint asks for, so the
            // page picture always has the same width.
            area.resize(980, area.sizeHint().height());
            QApplication::processEvents();
            EXPECT_TRUE(area.grab().save(QDir(dir).filePath(QStringLiteral("cfgwin-page-13") + sfx)));
        }
        {
            TDeviceSession session;
            TParamConfigArea area(&session, 17, TSensorFlags::FromLetters(QStringLiteral("A,A,V,V")));
            TReportArea* r = area.reportArea();
            r->ShowReportDeltaAI(1283, hex("08 03"));
            r->ShowReportDeltaAI(1312, hex("00 02"));
            r->ShowReportDeltaAI(1313, hex("00 02"));
            r->ShowReportDeltaAI(1315, hex("00 01"));
            r->ShowReportDeltaAI(1523, hex("00 01 00 00 4E 20"));
            r->ShowReportDeltaAI(1547, hex("00 02 0F A0 4E 20"));
            r->ShowReportDeltaAI(1731, hex("01 F4"));
            save(r->widget(), dir, QStringLiteral("cfgwin-report-17") + sfx);
        }
    }
    // Leaves the application with the palette it had, so later tests in the same process do not
    // inherit the dark one.
    QApplication::setPalette(light);
}
