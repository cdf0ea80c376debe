// The command buttons above the parameter grid against kvtio-sim: each sends
// its exact frame, the two that wipe settings ask first, the clock carries
// the PC's date as BCD with the weekday 1 to 7, the buttons follow the model,
// and the web page button hands the browser only an IPv4 address.

#include <QPushButton>
#include <QSignalSpy>

#include "EmbedFixture.h"
#include "config/Maintenance.h"

using namespace kvtio;
using namespace kvtio::test;

TEST(MaintenanceButtons, ShownPerModel) {
    for (int model = 11; model <= 20; ++model) {
        SCOPED_TRACE(model);
        TDeviceSession session;
        ASSERT_TRUE(session.setupModel(model, TSensorFlags::FromLetters(QStringLiteral("V,V,V,V"))));
        ParamPage p;
        p.build(&session, model);
        const bool eps = model == 20;
        auto shown = [&](const char* name) {
            auto* w = p.page->findChild<QWidget*>(QLatin1String(name));
            EXPECT_NE(w, nullptr) << name;
            return w && w->isVisible();
        };
        EXPECT_EQ(shown("cxButtonRestore"), !eps);
        EXPECT_EQ(shown("cxButtonReset"), eps);
        EXPECT_EQ(shown("RzSpacer2"), eps);
        EXPECT_TRUE(shown("cxButtonRestart"));
        EXPECT_EQ(shown("cxButtonTiming"), !eps);
        EXPECT_FALSE(shown("cxBtnWebpage")) << "hidden until a network module is chosen";
        // The row sits above the grid.
        auto* bar = p.page->findChild<QWidget*>(QStringLiteral("RzToolbarParamCmd"));
        ASSERT_NE(bar, nullptr);
        EXPECT_LT(bar->geometry().bottom(), p.grid->mapTo(p.page.get(), QPoint(0, 0)).y());
    }
}

TEST(MaintenanceButtons, RestartRestoreAndClockOnAnEightChannelModel) {
    START_PAGE(p, 11);
    // Restart: function 6, 0001 to the command register 179.
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonRestart"))->click();
    ASSERT_TRUE(p.waitWrites(1));
    EXPECT_EQ(p.ended[0].Frame, Hex("01 06 00 B3 00 01"));
    EXPECT_EQ(p.ended[0].Outcome, TRequestOutcome::Answered);
    EXPECT_TRUE(p.questions.isEmpty()) << "a restart is not asked";

    // Restore defaults asks; declined, nothing goes out.
    p.typeOver(p.lineEditor("device-name"), QStringLiteral("CHANGED"));
    ASSERT_TRUE(p.waitWrites(2));
    ASSERT_EQ(p.holding(4232), 0x4348);
    p.answer = false;
    auto* restore = p.page->findChild<QPushButton*>(QStringLiteral("cxButtonRestore"));
    restore->click();
    ASSERT_EQ(p.questions.size(), 1);
    EXPECT_EQ(p.questions[0], TMaintenanceButtons::confirmText(TMaintCmd::RestoreDefaults));
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.ended.size(), 2);
    EXPECT_EQ(p.holding(4232), 0x4348);
    // Confirmed: 0002 to 179, and the module's settings are back.
    p.answer = true;
    restore->click();
    ASSERT_TRUE(p.waitWrites(3));
    EXPECT_EQ(p.ended[2].Frame, Hex("01 06 00 B3 00 02"));
    EXPECT_EQ(p.ended[2].Outcome, TRequestOutcome::Answered);
    EXPECT_EQ(p.holding(4232), 0x494F) << "IO-MODULE again";

    // The clock: function 16 to 106, BCD date and time of the PC, weekday.
    const QDateTime before = QDateTime::currentDateTime();
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonTiming"))->click();
    ASSERT_TRUE(p.waitWrites(4));
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray f = p.ended[3].Frame;
    EXPECT_EQ(p.ended[3].Outcome, TRequestOutcome::Answered);
    ASSERT_EQ(f.size(), 15);
    EXPECT_EQ(f.left(7), Hex("01 10 00 6A 00 04 08"));
    EXPECT_TRUE(f == EncodeRtuRequest(encodeClock(1, before)) || f == EncodeRtuRequest(encodeClock(1, after)))
        << f.toHex(' ').toStdString();
    const int weekday = uint8_t(f[14]);
    EXPECT_TRUE(weekday == before.date().dayOfWeek() || weekday == after.date().dayOfWeek());
    EXPECT_EQ(f[13], '\0');
    // The module holds it (YY MM, DD hh, mm ss as written).
    EXPECT_EQ(p.holding(106), (uint8_t(f[7]) << 8) | uint8_t(f[8]));
    EXPECT_EQ(p.holding(107), (uint8_t(f[9]) << 8) | uint8_t(f[10]));
}

TEST(MaintenanceButtons, EpsilonFactoryResetAndRestart) {
    START_PAGE(p, 20, QStringLiteral("V,-,-,-"));
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonRestart"))->click();
    ASSERT_TRUE(p.waitWrites(1));
    EXPECT_EQ(p.ended[0].Frame, Hex("01 06 61 EC 00 01"));

    auto* reset = p.page->findChild<QPushButton*>(QStringLiteral("cxButtonReset"));
    p.answer = false;
    reset->click();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.ended.size(), 1) << "declined";
    p.answer = true;
    reset->click();
    ASSERT_TRUE(p.waitWrites(2));
    EXPECT_EQ(p.ended[1].Frame, Hex("01 06 61 EC 55 55"));
    EXPECT_EQ(p.ended[1].Outcome, TRequestOutcome::Answered);
    ASSERT_EQ(p.questions.size(), 2);
    EXPECT_EQ(p.questions[1], TMaintenanceButtons::confirmText(TMaintCmd::FactoryReset));

    // The buttons EPSILON lacks are not reachable by a click handler either.
    EXPECT_EQ(p.maint->cxButtonRestoreClick(), nullptr);
    EXPECT_EQ(p.maint->cxButtonTimingClick(), nullptr);
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.ended.size(), 2);
}

TEST(MaintenanceButtons, NothingWithoutADeviceOrAnOpenPort) {
    START_PAGE(p, 11);
    p.e.session->link()->setCurDevId(0);
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonRestart"))->click();
    EXPECT_EQ(p.e.session->queueSize(), 0);
    p.e.session->link()->setCurDevId(1);
    p.e.session->closeSerial();
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonTiming"))->click();
    EXPECT_EQ(p.e.session->queueSize(), 0);
    EXPECT_GE(p.e.warnings().count(QStringLiteral("串口未打开")), 1);
    EXPECT_TRUE(p.ended.isEmpty());
}

TEST(MaintenanceButtons, WebPageOfTheChosenNetworkModule) {
    START_PAGE(p, 11, QString(), Link::Tcp);
    auto* web = p.page->findChild<QPushButton*>(QStringLiteral("cxBtnWebpage"));
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->isVisible());
    // Reading the chosen module connects to it; the button appears then.
    ASSERT_TRUE(p.e.readAll());
    EXPECT_TRUE(web->isVisible());
    p.page->findChild<QPushButton*>(QStringLiteral("cxButtonRestart"))->click();
    ASSERT_TRUE(p.waitWrites(1));
    EXPECT_EQ(p.ended[0].Frame, Hex("01 06 00 B3 00 01"));
    EXPECT_EQ(p.ended[0].Outcome, TRequestOutcome::Answered);
    EXPECT_TRUE(web->isVisible());
    web->click();
    EXPECT_EQ(p.opened, QStringList{QStringLiteral("http://127.0.0.1")});

    // Only an IPv4 address goes to the browser.
    for (const char* bad : {"192.168.1.300", "example.com/x", "127.0.0.1:80", ""}) {
        p.e.session->context().DevIp = QString::fromLatin1(bad);
        p.e.session->link()->setNetworkAddress(QString::fromLatin1(bad));
        EXPECT_FALSE(p.maint->cxBtnWebpageClick()) << bad;
    }
    EXPECT_EQ(p.opened.size(), 1);
}
