/*
 * Checks the maintenance commands and the per-model feature flags. encodeMaintenance builds one
 * write request per button and model, or none where the model lacks that button. Each shown
 * button's register must exist as a template in that model's register map. encodeClock writes the
 * time as BCD bytes with a weekday, and WebPageUrl accepts only a dotted IPv4 address. Each model
 * profile is checked for which maintenance, header, upgrade, logic and report parts it shows.
 * Requests go through EncodeRtuRequest and are compared as spaced hex, so a failure shows the
 * differing byte.
 */
#include <gtest/gtest.h>

#include "config/Logic.h"
#include "config/Maintenance.h"
#include "config/Report.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"

using namespace kvtio;

namespace {
// Both sides of each comparison are rendered with toHex(' '), so a mismatch points at a single
// byte.
QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}
// The frame of a request, as the modbus layer makes it.
QByteArray frameOf(const TRtuRequest& r) {
    return EncodeRtuRequest(r);
}
// The registers a write writes, as bytes.
QByteArray dataOf(const TRtuRequest& r) {
    // The written register words alone, without the frame header; each word comes out high byte
    // first, as the expected clock bytes show.
    return BytesFromWords(r.Values);
}
// A local QDateTime built from calendar fields, so the clock cases read as wall-clock times.
QDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
}  // namespace

TEST(Maintenance, CommandFrames) {
    struct Case {
        const char* what;
        TMaintCmd cmd;
        int model;
        uint8_t id;
        const char* frame;  // nullptr: the model has no such button
    };
    // The id byte leads each frame and function 06 writes one register. EPSILON restarts with 0001
    // and factory-resets with 5555, both at 61EC. The other models use 00B3, with 0001 for restart
    // and 0002 for restore defaults.
    const Case cases[] = {
        {"restart on EPSILON", TMaintCmd::Restart, ptEpsilon, 1, "010661EC0001"},
        {"factory reset on EPSILON", TMaintCmd::FactoryReset, ptEpsilon, 2, "020661EC5555"},
        {"restore defaults on an 8-channel model", TMaintCmd::RestoreDefaults, ptAlphaNet, 1, "010600B30002"},
        {"restart on DELTA-RF", TMaintCmd::Restart, ptDeltaRf, 9, "090600B30001"},
        {"no factory reset but on EPSILON", TMaintCmd::FactoryReset, ptBetaNet, 1, nullptr},
        {"no restore defaults on EPSILON", TMaintCmd::RestoreDefaults, ptEpsilon, 1, nullptr},
        {"no clock on EPSILON", TMaintCmd::SyncClock, ptEpsilon, 1, nullptr},
        {"nothing without a model", TMaintCmd::Restart, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = encodeMaintenance(c.cmd, c.model, c.id);
        // Presence is asserted first, so a missing request stops the case before *f is read.
        ASSERT_EQ(f.has_value(), c.frame != nullptr);
        if (c.frame) {
            EXPECT_EQ(frameOf(*f).toHex(' '), H(c.frame).toHex(' '));
        }
    }
}

// Every command a model shows must name an entry of that model's data dictionary through
// MaintenanceRegister. The clock entry is written with function 16 and the others with function 6.
TEST(Maintenance, TheRegistersAreTemplatesOfTheMap) {
    for (int model = ptAlphaNet; model <= ptEpsilon; ++model) {
        SCOPED_TRACE(model);
        const auto map = BuildRegisterMap(model, TSensorFlags());
        for (const TMaintCmd cmd : {TMaintCmd::RestoreDefaults, TMaintCmd::FactoryReset, TMaintCmd::Restart,
                                    TMaintCmd::SyncClock}) {
            // Hidden commands are skipped, so a model without a button needs no template for it.
            if (!MaintenanceShown(cmd, model)) continue;
            const TDataBind* tpl = map->FDataDictionary.value(MaintenanceRegister(cmd, model));
            ASSERT_NE(tpl, nullptr);
            EXPECT_EQ(tpl->FunCodeW, cmd == TMaintCmd::SyncClock ? 16 : 6);
        }
    }
}

// The clock frame is function 10 to register 006A: four registers and eight data bytes. They hold
// the year within the century, month, day, hour, minute and second as BCD, then 00 and the
// weekday, here Wednesday as 03.
TEST(Maintenance, ClockAsBcdWithTheWeekday) {
    // Wednesday 4 December 2019, 09:56:45.
    EXPECT_EQ(frameOf(encodeClock(1, at(2019, 12, 4, 9, 56, 45))).toHex(' '), H("0110006A000408191204095645"
                                                                       "0003")
                                                                         .toHex(' '));
    // A Sunday ends in 07; midnight and the year 2000 give zeros.
    EXPECT_EQ(dataOf(encodeClock(1, at(2019, 12, 8, 0, 0, 0))).toHex(' '), H("1912080000000007").toHex(' '));
    // 3 January 2000 is a Monday and gives 01, so weekdays run from Monday as 1 to Sunday as 7;
    // the slave id changes only the header.
    EXPECT_EQ(dataOf(encodeClock(3, at(2000, 1, 3, 23, 59, 59))).toHex(' '), H("0001032359590001").toHex(' '));
    // Given a time, the SyncClock path must produce the same request as encodeClock.
    EXPECT_EQ(encodeMaintenance(TMaintCmd::SyncClock, ptBetaNet, 1, at(2019, 12, 4, 9, 56, 45)),
              encodeClock(1, at(2019, 12, 4, 9, 56, 45)));

    const auto parsed = ParseClockText(QStringLiteral("2024-02-29 13:05:09"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(dataOf(encodeClock(1, *parsed)).toHex(' '), H("2402291305090004").toHex(' '));
    // A day that does not exist, since 2023 is no leap year, gives no value, and so does a time
    // without a date.
    EXPECT_FALSE(ParseClockText(QStringLiteral("2023-02-29 13:05:09")));
    EXPECT_FALSE(ParseClockText(QStringLiteral("13:05:09")));
}

TEST(Maintenance, WebPageOnlyForAnIpv4Address) {
    EXPECT_EQ(WebPageUrl(QStringLiteral("192.168.1.20")).value_or(QString()),
              QStringLiteral("http://192.168.1.20"));
    EXPECT_FALSE(WebPageUrl(QString()));
    EXPECT_FALSE(WebPageUrl(QStringLiteral("192.168.1.20/admin")));
    EXPECT_FALSE(WebPageUrl(QStringLiteral("evil.example@192.168.1.20")));
    EXPECT_FALSE(WebPageUrl(QStringLiteral("192.168.1.256")));
}

// What each model offers besides its grid rows, as the window and the command
// line take it: the maintenance commands, the header's MAC and clock, the
// upgrade path, the logic and report areas.
TEST(Maintenance, VisibilityPerModel) {
    struct Case {
        int model;
        bool restore, reset, timing, mac, logic, report, reportDi, reportTemp;
    };
    // Models 11 to 19 here all restore defaults, sync the clock and upgrade over serial, and
    // differ only in their logic and report parts. Model 20 alone factory-resets, shows its MAC,
    // upgrades over the network and is searched by host name.
    const Case cases[] = {
        {11, true, false, true, false, true, true, true, false},
        {13, true, false, true, false, true, true, true, true},
        {15, true, false, true, false, false, true, false, false},
        {16, true, false, true, false, false, true, false, false},
        {17, true, false, true, false, true, true, true, false},
        {18, true, false, true, false, true, false, false, false},
        {19, true, false, true, false, true, true, true, false},
        {20, false, true, false, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const TModelProfile* m = ModelProfileFor(c.model);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(MaintenanceShown(TMaintCmd::RestoreDefaults, c.model), c.restore);
        EXPECT_EQ(MaintenanceShown(TMaintCmd::FactoryReset, c.model), c.reset);
        // Every listed model offers restart, so it has no column in the table.
        EXPECT_TRUE(MaintenanceShown(TMaintCmd::Restart, c.model));
        EXPECT_EQ(MaintenanceShown(TMaintCmd::SyncClock, c.model), c.timing);
        EXPECT_EQ(m->hasClock(), c.timing);
        EXPECT_EQ(m->showsMac(), c.mac);
        EXPECT_EQ(m->Upgrade == TUpgradePath::Serial, c.model != 20);
        EXPECT_EQ(m->Upgrade == TUpgradePath::Network, c.model == 20);
        EXPECT_EQ(m->SearchByHostName, c.model == 20);
        EXPECT_EQ(HasLogic(c.model), c.logic);
        EXPECT_EQ(HasReport(c.model), c.report);
        EXPECT_EQ(HasReportDI(c.model), c.reportDi);
        EXPECT_EQ(HasReportTemperature(c.model), c.reportTemp);
    }
    // Model 0 offers no restart and maps that command to register 0.
    EXPECT_FALSE(MaintenanceShown(TMaintCmd::Restart, 0));
    EXPECT_EQ(MaintenanceRegister(TMaintCmd::Restart, 0), 0);
}
