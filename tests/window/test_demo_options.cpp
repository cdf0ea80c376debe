// The demo's command line.

#include <gtest/gtest.h>

#include "app/DemoMode.h"

using namespace kvtio;

// Each case runs one argument list through ParseDemoOptions and first checks the returned flag.
// Only when the parse succeeds does it go on to check the enabled flag, the model code and the
// sensor string the parse produced.
TEST(DemoOptions, ParsesModelAndSensors) {
    struct Case {
        QStringList args;
        bool ok;
        bool demo;
        int model;
        QString sensors;
    };
    // A model may be given as a number, as a name in any case ("betat-net" gives 13), or with "=".
    // Sensor letters come back upper-cased. Rejected: model 10, an unknown name, a missing value,
    // two sensor entries instead of four, the letter X, --model without --demo, and an unknown
    // option.
    const Case cases[] = {
        {{}, true, false, 0, {}},
        {{"--demo"}, true, true, 0, {}},
        {{"--demo", "--model", "13"}, true, true, 13, {}},
        {{"--demo", "--model", "betat-net", "--sensors", "a,a,-,-"}, true, true, 13, "A,A,-,-"},
        {{"--demo", "--model=BETA-CELL"}, true, true, 14, {}},
        {{"--demo", "--model", "EPSILON", "--sensors=V,-,-,-"}, true, true, 20, "V,-,-,-"},
        {{"--demo", "--model", "10"}, false, false, 0, {}},
        {{"--demo", "--model", "ZETA"}, false, false, 0, {}},
        {{"--demo", "--model"}, false, false, 0, {}},
        {{"--demo", "--sensors", "A,V"}, false, false, 0, {}},
        {{"--demo", "--sensors", "A,X,-,-"}, false, false, 0, {}},
        {{"--model", "13"}, false, false, 0, {}},
        {{"--frobnicate"}, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TDemoOptions o;
        QString error;
        EXPECT_EQ(ParseDemoOptions(c.args, o, &error), c.ok);
        // A failed parse must explain itself in error; the fields of o are not checked then.
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(o.Enabled, c.demo);
        EXPECT_EQ(o.Model, c.model);
        EXPECT_EQ(o.Sensors, c.sensors);
    }
}

// Each entry sets e for A and v for V, and "-" sets neither; SensorLetters rebuilds the same text
// from the two arrays.
TEST(DemoOptions, SensorLettersRoundTrip) {
    std::array<bool, 4> e{}, v{};
    ASSERT_TRUE(ParseSensorLetters(QStringLiteral("A,V,-,V"), e, v));
    EXPECT_EQ(e, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(v, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(SensorLetters(e, v), QStringLiteral("A,V,-,V"));
}
