// The module lists a job takes: id lists and hosts files.

#include <gtest/gtest.h>

#include "jobs/JobTargets.h"

using namespace kvtio;

// Ranges expand in order and an id given again keeps only its first place: "7,3-4,3" gives 7, 3,
// 4. Ids run from 1 to 253; empty text, either end out of range, a reversed or double range,
// letters, an empty item and a leading dash are each refused.
TEST(JobTargets, IdListsTakeRangesOnceEachAndRefuseWhatIsNoId) {
    EXPECT_EQ(ParseIdList(QStringLiteral("1,2,5-9")), (QList<int>{1, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ParseIdList(QStringLiteral("7,3-4,3")), (QList<int>{7, 3, 4}));
    EXPECT_EQ(ParseIdList(QStringLiteral("253")), (QList<int>{253}));
    for (const char* bad : {"", "0", "254", "5-3", "1-2-3", "a", "1,,2", "-4"}) EXPECT_FALSE(ParseIdList(QLatin1String(bad))) << bad;
}

TEST(JobTargets, AHostsLineIsKnownFieldByField) {
    // The second argument is the port for lines that give none. After the host, the first number
    // is the device id and a second one the model, which may also be given by name; transducer
    // lists are upper-cased, and a MAC with dashes or no separators becomes colon-separated upper
    // case.
    const TTargetList l = ParseHostsText(QStringLiteral("# site A\n"
                                                        "10.0.0.5:502 3 BETAT-NET V,V,-,-   # hall\n"
                                                        "\n"
                                                        "10.0.0.6\n"
                                                        "[fe80::1]:600 9 15 aa-bb-cc-dd-ee-0f\n"
                                                        "host.example 12 a,-,v,-\n"
                                                        "/dev/ttyUSB1 7 13 02000a633f05\n"),
                                         28899);
    ASSERT_EQ(l.Error, QString());
    ASSERT_EQ(l.Targets.size(), 5);
    const TJobTarget& a = l.Targets[0];
    EXPECT_EQ(a.Host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(a.Port, 502);
    EXPECT_EQ(a.DeviceId, 3);
    // The model given by name on the first line gives the same number as the serial line's plain
    // 13.
    EXPECT_EQ(a.Model, 13);
    EXPECT_EQ(a.Sensors, QStringLiteral("V,V,-,-"));
    EXPECT_EQ(a.label(), QStringLiteral("10.0.0.5:502 id 3"));
    EXPECT_EQ(l.Targets[1].Port, 28899);
    // A line with only a host takes the default port, device id 1 and model 0, and its label is
    // host and port alone.
    EXPECT_EQ(l.Targets[1].DeviceId, 1);
    EXPECT_EQ(l.Targets[1].Model, 0);
    EXPECT_EQ(l.Targets[1].label(), QStringLiteral("10.0.0.6:28899"));
    EXPECT_EQ(l.Targets[2].Host, QStringLiteral("fe80::1"));
    EXPECT_EQ(l.Targets[2].Model, 15);
    EXPECT_EQ(l.Targets[2].DeviceId, 9);
    EXPECT_EQ(l.Targets[2].Mac, QStringLiteral("AA:BB:CC:DD:EE:0F"));
    // The IPv6 host is stored without brackets, while the label puts them back before the port.
    EXPECT_EQ(l.Targets[2].label(), QStringLiteral("[fe80::1]:600 id 9"));
    EXPECT_EQ(l.Targets[3].Sensors, QStringLiteral("A,-,V,-"));
    // A serial line, and a MAC written without separators.
    const TJobTarget& s = l.Targets[4];
    // A device path lands in Line rather than Host, so the target is not TCP.
    EXPECT_FALSE(s.isTcp());
    EXPECT_EQ(s.Line, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(s.DeviceId, 7);
    EXPECT_EQ(s.Model, 13);
    EXPECT_EQ(s.Mac, QStringLiteral("02:00:0A:63:3F:05"));
}

TEST(JobTargets, ABadHostsLineIsNamedAndNothingIsTaken) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"10.0.0.5 300", "line 1: 300: the device id must be a number from 1 to 253"},
        {"10.0.0.5 3 99", "line 1: 99: no such model"},
        {"10.0.0.5 3 13 14", "line 1: 14: the model is given twice"},
        {"ok.host\n10.0.0.5:0", "line 2: 10.0.0.5:0: the port must be a number from 1 to 65535"},
        {"10.0.0.5 hall-3", "line 1: hall-3: not a device id, model, transducer list (such as V,V,-,-) or MAC"},
        {"10.0.0.5 2\n10.0.0.5:28899 2", "line 2: 10.0.0.5:28899 id 2 is listed twice"},
        {"# only a comment\n", "the list names no module"},
    };
    for (const auto& c : cases) {
        const TTargetList l = ParseHostsText(QString::fromUtf8(c.text), 28899);
        EXPECT_EQ(l.Error, QString::fromUtf8(c.error)) << c.text;
        EXPECT_TRUE(l.Targets.isEmpty()) << c.text;
    }
    // A file that cannot be read gives an error that starts with its path.
    EXPECT_TRUE(ReadHostsFile(QStringLiteral("/nonexistent/hosts"), 28899).Error.startsWith(QStringLiteral("/nonexistent/hosts: ")));
}

// Targets share a lane when they share a link, the same serial device or the same host and port,
// whatever their device ids; a serial label has no port.
TEST(JobTargets, ModulesOnOneLinkShareALane) {
    const TJobTarget s1 = TJobTarget::serial(QStringLiteral("/dev/ttyUSB0"), 1);
    const TJobTarget s2 = TJobTarget::serial(QStringLiteral("/dev/ttyUSB0"), 2);
    const TJobTarget s3 = TJobTarget::serial(QStringLiteral("/dev/ttyUSB1"), 1);
    const TJobTarget t1 = TJobTarget::tcp(QStringLiteral("10.0.0.5"), 502, 1);
    const TJobTarget t2 = TJobTarget::tcp(QStringLiteral("10.0.0.5"), 502, 2);
    const TJobTarget t3 = TJobTarget::tcp(QStringLiteral("10.0.0.5"), 503, 1);
    EXPECT_EQ(s1.lane(), s2.lane());
    EXPECT_NE(s1.lane(), s3.lane());
    EXPECT_EQ(t1.lane(), t2.lane());
    EXPECT_NE(t1.lane(), t3.lane());
    EXPECT_EQ(s2.label(), QStringLiteral("/dev/ttyUSB0 id 2"));
}
