/*
 * Checks that IO keys and the main window's control names map both ways, and names each IO panel's
 * container. Lamps and outputs map by channel number. Voltages 1–4 map to meters 1–4 and currents
 * 1–4 to meters 5–8. Temperatures 1 and 2 map in reverse order to thermometers 4 and 3. Keys
 * outside those ranges give an empty name, and names outside the map give no key.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "device/DeviceState.h"
#include "ui/mainwindow/ControlNames.h"

using namespace kvtio;

TEST(ControlNames, IoKeysAndTheirControls) {
    struct Case {
        TIoKey key;
        const char* control;
    };
    const Case cases[] = {
        {TIoKey::lamp(1), "AbLED1"},           {TIoKey::lamp(8), "AbLED8"},
        {TIoKey::output(3), "AbToggleSwitch3"}, {TIoKey::output(16), "AbToggleSwitch16"},
        {TIoKey::voltage(1), "Ab120Meter1"},   {TIoKey::voltage(4), "Ab120Meter4"},
        {TIoKey::current(1), "Ab120Meter5"},   {TIoKey::current(4), "Ab120Meter8"},
        {TIoKey::temperature(1), "AbThermometer4"}, {TIoKey::temperature(2), "AbThermometer3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(IoControlName(c.key), QLatin1String(c.control));
        EXPECT_EQ(IoKeyOfControl(QLatin1String(c.control)), c.key);
    }
    // Keys no control shows, and names that are no IO control.
    for (const TIoKey k : {TIoKey::lamp(0), TIoKey::lamp(9), TIoKey::output(17), TIoKey::voltage(5),
                           TIoKey::current(0), TIoKey::temperature(3)})
        EXPECT_TRUE(IoControlName(k).isEmpty()) << int(k.Kind) << ' ' << k.Channel;
    for (const char* n : {"AbLED9", "Ab120Meter9", "AbThermometer1", "cxLabel3", ""})
        EXPECT_FALSE(IoKeyOfControl(QLatin1String(n))) << n;
    // Every analog reading has a control of its own.
    QSet<QString> names;
    // Equal set and array sizes mean no two analog keys share a control name; the next check rules
    // out an empty name among them.
    for (const TIoKey& k : AllAnalogKeys) names.insert(IoControlName(k));
    EXPECT_EQ(names.size(), int(std::size(AllAnalogKeys)));
    EXPECT_FALSE(names.contains(QString()));

    EXPECT_EQ(PanelControlName(TIoPanel::Lamps), QStringLiteral("RzPanel1"));
    EXPECT_EQ(PanelControlName(TIoPanel::Thermometers), QStringLiteral("RzPanel2"));
    EXPECT_EQ(PanelControlName(TIoPanel::SwitchesLow), QStringLiteral("RzPanel3"));
    EXPECT_EQ(PanelControlName(TIoPanel::AnalogLow), QStringLiteral("RzPanel4"));
    EXPECT_EQ(PanelControlName(TIoPanel::SwitchesHigh), QStringLiteral("RzPanel5"));
    EXPECT_EQ(PanelControlName(TIoPanel::AnalogHigh), QStringLiteral("RzPanel6"));
}
