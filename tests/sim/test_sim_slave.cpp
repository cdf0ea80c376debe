// The simulated module as a Modbus slave over TCP: exceptions, writes and
// their echoes, the device id, the clock, the command register, and bytes that
// are no request at all.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>
#include <QThread>
#include <random>

#include "RtuTestLink.h"
#include "SimProcess.h"

using namespace kvtio;
using namespace kvtio::simtest;

namespace {

class SimSlave : public testing::Test {
protected:
    void start(QStringList extra, int model = 11) {
        QStringList args{"--model", QString::number(model), "--tcp", "127.0.0.1:0", "--turnaround-ms", "0"};
        args += extra;
        ASSERT_TRUE(sim.start(args)) << sim.error().toStdString();
        ASSERT_TRUE(link.connectTo(sim.tcpPort()));
    }
    QByteArray ask(const QByteArray& req) { return hex(link.transact(req)); }
    static QByteArray reply(const QByteArray& withoutCrc) { return hex(AppendCrc16(withoutCrc)); }
    static QByteArray reply(const char* hexBytes) { return reply(QByteArray::fromHex(hexBytes)); }
    std::vector<int> regs(int id, int start, int count) {
        const QByteArray r = link.transact(readRequest(id, 3, start, count));
        std::vector<int> out;
        if (r.size() != 5 + 2 * count) return out;
        for (int i = 0; i < count; ++i) out.push_back((uint8_t(r[3 + 2 * i]) << 8) | uint8_t(r[4 + 2 * i]));
        return out;
    }

    test::SimProcess sim;
    TcpRtuLink link;
};

TEST_F(SimSlave, ExceptionRepliesTellWhatWasWrong) {
    start({"--frozen"});
    struct Case {
        const char* what;
        QByteArray request;
        const char* expected;  // without CRC
    };
    const Case cases[] = {
        {"unknown function 7", QByteArray::fromHex("0107"), "018701"},
        {"unknown function 0x2B", QByteArray::fromHex("012B0E0100"), "01AB01"},
        {"function 0x83 is no request", readRequest(1, 0x83, 177, 1), "018301"},
        {"read 0 registers", readRequest(1, 3, 177, 0), "018303"},
        {"read 126 registers", readRequest(1, 3, 142, 126), "018303"},
        {"read 0 coils", readRequest(1, 1, 0, 0), "018103"},
        {"read 2001 coils", readRequest(1, 1, 0, 2001), "018103"},
        {"coil value neither on nor off", writeSingle(1, 5, 0, 0x1234), "018503"},
        {"write count and byte count disagree", QByteArray::fromHex("0110008E000202AAAA"), "019003"},
        {"write 124 registers", QByteArray::fromHex("0110008E007CF8") + QByteArray(248, '\0'), "019003"},
        {"holding register 0 is not mapped", readRequest(1, 3, 0, 1), "018302"},
        {"a block plus one unmapped register", readRequest(1, 3, 4232, 17), "018302"},
        {"coil 8 of an 8-channel model", readRequest(1, 1, 8, 1), "018102"},
        {"DI below the block", readRequest(1, 2, 31, 2), "018202"},
        {"input registers on a non-EPSILON model", readRequest(1, 4, 30000, 1), "018402"},
        {"write to the software version", writeSingle(1, 6, 180, 1), "018602"},
        {"write to an unmapped register", writeSingle(1, 6, 4248, 1), "018602"},
        {"coil write outside the DO block", writeSingle(1, 5, 8, 0xFF00), "018502"},
        {"module address 0", writeSingle(1, 6, 177, 0), "018603"},
        {"module address 254", writeSingle(1, 6, 177, 254), "018603"},
        {"unknown command", writeSingle(1, 6, 179, 3), "018603"},
        {"clock month 13", writeMultiple(1, 106, {0x1913, 0x0409, 0x5645, 0x0003}), "019003"},
        {"clock not BCD", writeMultiple(1, 106, {0x191A, 0x0409, 0x5645, 0x0003}), "019003"},
        {"clock 30 February", writeMultiple(1, 106, {0x2002, 0x3009, 0x5645, 0x0001}), "019003"},
        {"clock weekday 8", writeMultiple(1, 106, {0x1912, 0x0409, 0x5645, 0x0008}), "019003"},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.request), reply(c.expected)) << c.what;
    // Refused writes changed nothing.
    const QJsonObject d = sim.dump();
    EXPECT_EQ(test::SimProcess::holding(d, 177), 1);
    EXPECT_EQ(test::SimProcess::holding(d, 106), 0x1912);
}

TEST_F(SimSlave, FactoryContentsAreBelievable) {
    start({"--frozen", "--id", "9"}, 13);
    EXPECT_EQ(ask(readRequest(9, 3, 180, 2)), reply("0903040123"
                                                    "0210"));
    // Name: UTF-8, zero padded to 32 bytes.
    QByteArray name = QByteArray("IO-MODULE").leftJustified(32, '\0');
    EXPECT_EQ(ask(readRequest(9, 3, 4232, 16)), reply(QByteArray::fromHex("090320") + name));
    EXPECT_EQ(ask(readRequest(9, 3, 174, 4)), reply("0903080025800300020009"));
    EXPECT_EQ(ask(readRequest(9, 3, 4214, 1)), reply(QByteArray::fromHex("090302") + be16(sim.tcpPort())));
    // The frozen clock: Wednesday 4 December 2019, 09:56:45.
    EXPECT_EQ(ask(readRequest(9, 3, 106, 4)), reply("09030819120409564500"
                                                    "03"));
    // Analog values in range and in place: temperature 25.50 degC, voltages 2.5 V and 5 V.
    EXPECT_EQ(regs(9, 80, 2), (std::vector<int>{12550, 12550}));
    EXPECT_EQ(regs(9, 88, 2), (std::vector<int>{2500, 5000}));
    // DI-1 and DI-3 on, the outputs off.
    EXPECT_EQ(ask(readRequest(9, 2, 32, 4)), reply("09020105"));
    EXPECT_EQ(ask(readRequest(9, 1, 0, 4)), reply("09010100"));
}

TEST_F(SimSlave, EpsilonVersionsMacAndDefaults) {
    start({"--frozen", "--mac", "02:AB:CD:EF:01:23", "--sensors", "-,A,-,-"}, 20);
    EXPECT_EQ(ask(readRequest(1, 4, 30000, 5)), reply("01040A0123021002ABCDEF0123"));
    EXPECT_EQ(ask(readRequest(1, 3, 20035, 2)), reply("0103040025"
                                                      "8003"));
    EXPECT_EQ(ask(readRequest(1, 3, 25001, 1)), reply("0103020001"));
    EXPECT_EQ(regs(1, 25077, 1), (std::vector<int>{8000}));      // channel 2 carries the current transducer
    EXPECT_EQ(ask(readRequest(1, 3, 106, 4)), reply("018302"));  // no clock on this model
}

TEST_F(SimSlave, WritesAreEchoedAndKept) {
    start({"--frozen"});
    // A new device name.
    std::vector<int> name(16, 0);
    name[0] = ('K' << 8) | 'V';
    name[1] = ('T' << 8) | '1';
    const QByteArray w = writeMultiple(1, 4232, name);
    EXPECT_EQ(ask(w), reply(w.left(6)));
    EXPECT_EQ(regs(1, 4232, 2), (std::vector<int>{name[0], name[1]}));
    // A logic instruction and a report setting keep what is written.
    const QByteArray logic = writeMultiple(1, 142, {0x5901, 0x0203, 0x157C, 0x0000});
    EXPECT_EQ(ask(logic), reply(logic.left(6)));
    EXPECT_EQ(regs(1, 142, 4), (std::vector<int>{0x5901, 0x0203, 0x157C, 0}));
    EXPECT_EQ(ask(writeSingle(1, 6, 236, 0xFFFF)), reply(writeSingle(1, 6, 236, 0xFFFF)));
    // Coils follow function code 5 and 15.
    EXPECT_EQ(ask(writeSingle(1, 5, 2, 0xFF00)), reply(writeSingle(1, 5, 2, 0xFF00)));
    EXPECT_EQ(ask(writeSingle(1, 5, 7, 0xFF00)), reply(writeSingle(1, 5, 7, 0xFF00)));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010184"));
    EXPECT_EQ(ask(writeSingle(1, 5, 7, 0x0000)), reply(writeSingle(1, 5, 7, 0x0000)));
    EXPECT_EQ(ask(QByteArray::fromHex("010F0000000401"
                                      "09")),
              reply("010F00000004"));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010109"));

    const QJsonObject d = sim.dump();
    EXPECT_EQ(d.value("name").toString(), QStringLiteral("KVT1"));
    EXPECT_EQ(test::SimProcess::holding(d, 143), 0x0203);
    EXPECT_EQ(test::SimProcess::coil(d, 3), 1);
    EXPECT_EQ(test::SimProcess::coil(d, 2), 0);
}

TEST_F(SimSlave, NewDeviceIdAppliesAfterTheEcho) {
    start({"--frozen"});
    // The echo still comes from id 1.
    EXPECT_EQ(ask(writeSingle(1, 6, 177, 7)), reply(writeSingle(1, 6, 177, 7)));
    // Id 1 is silent now, id 7 answers.
    ASSERT_TRUE(link.send(readRequest(1, 3, 177, 1)));
    EXPECT_EQ(ask(readRequest(7, 3, 177, 1)), reply("0703020007"));
    EXPECT_TRUE(link.buffer().isEmpty());
    // The same through a multiple-register write that also covers other rows.
    const QByteArray w = writeMultiple(7, 176, {1, 12});
    EXPECT_EQ(ask(w), reply(w.left(6)));
    EXPECT_EQ(ask(readRequest(12, 3, 176, 2)), reply("0C0304"
                                                     "0001000C"));
}

TEST_F(SimSlave, BroadcastWritesAreCarriedOutUnanswered) {
    start({"--frozen"});
    ASSERT_TRUE(link.send(writeSingle(0, 5, 1, 0xFF00)));
    ASSERT_TRUE(link.send(writeMultiple(0, 236, {0xFFFF})));
    ASSERT_TRUE(link.send(writeSingle(0, 6, 180, 5)));  // refused, but a broadcast gets no exception either
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010102"));
    EXPECT_EQ(regs(1, 236, 1), (std::vector<int>{0xFFFF}));
    EXPECT_TRUE(link.buffer().isEmpty());
}

TEST_F(SimSlave, ClockRunsFromWhatIsWritten) {
    start({});
    // Wednesday 15 January 2020, 13:45:30; a wrong weekday byte is put right from the date.
    const QByteArray w = writeMultiple(1, 106, {0x2001, 0x1513, 0x4530, 0x0007});
    EXPECT_EQ(ask(w), reply(w.left(6)));
    const std::vector<int> first = regs(1, 106, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], 0x2001);
    EXPECT_EQ(first[1], 0x1513);
    EXPECT_EQ(first[3], 0x0003);
    // It runs: wait for the seconds to move on.
    QDeadlineTimer deadline(5000);
    std::vector<int> later = first;
    while (later == first && !deadline.hasExpired()) {
        QThread::msleep(50);
        later = regs(1, 106, 4);
    }
    ASSERT_NE(later, first) << "the clock stands still";
    EXPECT_EQ(later[0], 0x2001);
    EXPECT_GE(later[2], 0x4531);
}

TEST_F(SimSlave, AnalogValuesDriftWithinTheirRanges) {
    start({"--sensors", "A,V,A,V", "--seed", "3"}, 17);
    auto sample = [&] {
        return std::vector<int>{regs(1, 96, 1).at(0), regs(1, 89, 1).at(0), regs(1, 98, 1).at(0),
                                regs(1, 91, 1).at(0)};
    };
    const std::vector<int> start = sample();
    std::vector<int> now = start;
    QDeadlineTimer deadline(5000);
    while (now == start && !deadline.hasExpired()) {
        QThread::msleep(50);
        now = sample();
    }
    EXPECT_NE(now, start) << "analog inputs never change";
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(now[size_t(i)], 0);
        EXPECT_LE(now[size_t(i)], i % 2 == 0 ? 20000 : 10000);
    }
}

TEST_F(SimSlave, CommandRegisterRestartsAndRestores) {
    start({"--frozen"});
    const QByteArray clock = writeMultiple(1, 106, {0x2001, 0x1513, 0x4530, 0x0003});
    EXPECT_EQ(ask(clock), reply(clock.left(6)));
    EXPECT_EQ(ask(writeSingle(1, 5, 0, 0xFF00)), reply(writeSingle(1, 5, 0, 0xFF00)));
    const QByteArray name = writeMultiple(1, 4232, std::vector<int>(16, 0x4141));
    EXPECT_EQ(ask(name), reply(name.left(6)));

    // Restart: the clock starts again from its power-on time, the outputs go off; settings stay.
    EXPECT_EQ(ask(writeSingle(1, 6, 179, 0x0001)), reply("010600B30001"));
    EXPECT_EQ(ask(readRequest(1, 3, 106, 4)), reply("01030819120409564500"
                                                    "03"));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010100"));
    EXPECT_EQ(regs(1, 4232, 1), (std::vector<int>{0x4141}));
    EXPECT_EQ(regs(1, 179, 1), (std::vector<int>{0}));

    // With the outputs kept over a restart (hold mode 2) they stay on.
    EXPECT_EQ(ask(writeSingle(1, 6, 182, 2)), reply(writeSingle(1, 6, 182, 2)));
    EXPECT_EQ(ask(writeSingle(1, 5, 5, 0xFF00)), reply(writeSingle(1, 5, 5, 0xFF00)));
    EXPECT_EQ(ask(writeSingle(1, 6, 179, 0x0001)), reply("010600B30001"));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010120"));

    // Restore defaults: the name, the hold mode and the id come back; the echo comes from the old id.
    EXPECT_EQ(ask(writeSingle(1, 6, 177, 3)), reply(writeSingle(1, 6, 177, 3)));
    EXPECT_EQ(ask(writeSingle(3, 6, 179, 0x0002)), reply("030600B30002"));
    EXPECT_EQ(regs(1, 4232, 5), (std::vector<int>{0x494F, 0x2D4D, 0x4F44, 0x554C, 0x4500}));
    EXPECT_EQ(regs(1, 182, 1), (std::vector<int>{3}));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010120"));  // outputs are no setting

    // Factory reset: defaults and a restart.
    EXPECT_EQ(ask(writeSingle(1, 6, 4213, 1234)), reply(writeSingle(1, 6, 4213, 1234)));
    EXPECT_EQ(ask(writeSingle(1, 6, 179, 0x5555)), reply("010600B35555"));
    EXPECT_EQ(regs(1, 4213, 1), (std::vector<int>{8080}));
    EXPECT_EQ(ask(readRequest(1, 1, 0, 8)), reply("01010100"));
}

TEST_F(SimSlave, EpsilonCommandRegister) {
    start({"--frozen"}, 20);
    EXPECT_EQ(ask(writeSingle(1, 5, 1283, 0xFF00)), reply("01050503FF00"));
    EXPECT_EQ(ask(writeSingle(1, 6, 25001, 2)), reply("010661A90002"));
    EXPECT_EQ(ask(writeSingle(2, 6, 25068, 0x5555)), reply("020661EC5555"));
    EXPECT_EQ(ask(readRequest(1, 1, 1280, 8)), reply("01010100"));
    EXPECT_EQ(ask(writeSingle(1, 6, 25068, 0x0001)), reply("010661EC0001"));
}

TEST_F(SimSlave, RequestsSplitOrJoinedInTcpReadsAreCut) {
    start({"--frozen"});
    // One request in three pieces.
    const QByteArray req = AppendCrc16(readRequest(1, 3, 177, 1));
    ASSERT_TRUE(link.writeRaw(req.left(3)));
    ASSERT_TRUE(link.writeRaw(req.mid(3, 2)));
    ASSERT_TRUE(link.writeRaw(req.mid(5)));
    EXPECT_EQ(hex(link.readReply()), reply("0103020001"));
    // Three requests, one of them a write with a byte count, in one write.
    QByteArray many = AppendCrc16(readRequest(1, 3, 180, 1)) + AppendCrc16(writeMultiple(1, 4213, {502})) +
                      AppendCrc16(readRequest(1, 3, 4213, 1));
    ASSERT_TRUE(link.writeRaw(many));
    EXPECT_EQ(hex(link.readReply()), reply("0103020123"));
    EXPECT_EQ(hex(link.readReply()), reply("0110107500"
                                           "01"));
    EXPECT_EQ(hex(link.readReply()), reply("01030201F6"));
}

TEST_F(SimSlave, GarbageIsSkippedAndValidFramesAfterItAreAnswered) {
    start({"--frozen"});
    const QByteArray valid = AppendCrc16(readRequest(1, 3, 177, 1));
    const QByteArray expected = reply("0103020001");
    // Garbage that looks like the start of a request, a frame with a wrong CRC, a lone byte.
    const QByteArray prefixes[] = {
        QByteArray::fromHex("0103"),
        QByteArray::fromHex("01030000000100"),
        QByteArray::fromHex("0110000000"),
        QByteArray::fromHex("FF"),
        AppendCrc16(readRequest(1, 3, 177, 1)).left(7) + char(0x55),
    };
    for (const QByteArray& p : prefixes) {
        ASSERT_TRUE(link.writeRaw(p + valid));
        EXPECT_EQ(hex(link.readReply()), expected) << hex(p).toStdString();
    }
    // A flood of random bytes in random pieces; afterwards the module still answers.
    std::mt19937 rng(20240607);
    for (int round = 0; round < 40; ++round) {
        QByteArray junk;
        const int n = int(rng() % 700) + 1;
        for (int i = 0; i < n; ++i) junk.append(char(rng() & 0xFF));
        ASSERT_TRUE(link.writeRaw(junk));
    }
    // Whatever the junk happened to form (a stray reply is skipped here), a valid request is answered.
    ASSERT_TRUE(link.writeRaw(valid));
    QByteArray r;
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        r = link.readReply(int(deadline.remainingTime()));
        if (hex(r) == expected || r.isEmpty()) break;
    }
    EXPECT_EQ(hex(r), expected);
    EXPECT_TRUE(sim.isRunning());
}

TEST_F(SimSlave, ClientsAreServedOneAfterAnother) {
    start({"--frozen"});
    TcpRtuLink second;
    ASSERT_TRUE(second.connectTo(sim.tcpPort()));
    ASSERT_TRUE(second.send(readRequest(1, 3, 180, 1)));
    EXPECT_EQ(ask(readRequest(1, 3, 177, 1)), reply("0103020001"));
    link.socket().disconnectFromHost();
    // The waiting client's request is answered once the first one has gone.
    EXPECT_EQ(hex(second.readReply()), reply("0103020123"));
}

}  // namespace
