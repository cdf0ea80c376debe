/*
 * Builds each model's factory register map in a RegisterStore, and converts text to and from
 * registers. defineModelMap picks one of two header routines: the EPSILON one, or the shared one
 * that branches on the model number. It then always adds the I/O and report blocks. keyAddresses
 * gives the rest of the simulator the addresses it needs for each of the two families.
 */
#include "ModelMap.h"

#include <initializer_list>

namespace kvtio::sim {

namespace {

// The simulator's own register profile of each model.
struct ModelLayout {
    int code;
    RegisterLayout layout;
};
// Per model code: I/O channels, analog channels, whether DIs exist, and whether the Ethernet
// module's addresses apply; registerLayout searches this list in order.
const ModelLayout kLayouts[] = {
    {ptAlphaNet, {8, 0, true, false}},   {ptAlphaCell, {8, 0, true, false}}, {ptBetaNet, {4, 2, true, false}},
    {ptBetaCell, {4, 2, true, false}},   {ptGammaNet, {16, 0, false, false}}, {ptGammaCell, {16, 0, false, false}},
    {ptDeltaCell, {4, 4, true, false}},  {ptDeltaRf, {4, 4, true, false}},   {ptDeltaRfC, {4, 4, true, false}},
    {ptEpsilon, {8, 2, true, true}},
};

bool inList(int model, std::initializer_list<int> list) {
    for (int m : list)
        if (m == model) return true;
    return false;
}

// Four octets packed into two registers, high byte first: a, b, c, d become (a << 8 | b) and (c <<
// 8 | d); the octets are not range checked.
std::vector<uint16_t> ip(int a, int b, int c, int d) {
    return {uint16_t((a << 8) | b), uint16_t((c << 8) | d)};
}

std::vector<uint16_t> one(uint16_t v) {
    return {v};
}

// 9600 baud, 8 data bits, 1 stop bit, no parity.
std::vector<uint16_t> serialDefault() {
    return {0x0025, 0x8003};
}

// Self-calibration: slope, offset.
std::vector<uint16_t> calibration() {
    return {1000, 0};
}

void holding(RegisterStore& s, uint16_t addr, const std::vector<uint16_t>& v) {
    s.define(Table::Holding, addr, v);
}
void readOnly(RegisterStore& s, uint16_t addr, const std::vector<uint16_t>& v) {
    s.define(Table::Holding, addr, v, false);
}
// n holding registers set to zero, e.g. zeros(s, 235, 22) covers 235 to 256.
void zeros(RegisterStore& s, uint16_t addr, int n) {
    holding(s, addr, std::vector<uint16_t>(size_t(n), 0));
}

// Modbus mode, tcp client, registration packet and the other rows shared by
// the models 11 to 19.
void defineCommonRows(RegisterStore& s, const DeviceProfile& p) {
    const int m = p.model;
    // The device name takes 16 registers, at most 32 UTF-8 bytes.
    holding(s, 4232, textRegisters(p.name, 16));
    holding(s, 174, serialDefault());
    holding(s, 176, one(2));  // RS485 slave
    holding(s, 182, one(3));  // outputs are not kept over a restart
    holding(s, 177, one(p.id));
    // Models 11 to 17 get the server and registration rows. Models 11, 13 and 15 add the network
    // rows, and 12, 14, 16 and 17 the three 11-register text rows. Models 18 and 19 have their own
    // rows from 10240.
    if (inList(m, {11, 12, 13, 14, 15, 16, 17})) {
        holding(s, 4163, one(4));  // registration packet off
        holding(s, 4302, one(1));
        holding(s, 4282, textRegisters(QString(), 20));
        holding(s, 4181, textRegisters(QStringLiteral("192.168.1.100"), 32));
        holding(s, 4213, one(8080));
        holding(s, 178, one(1));  // Modbus mode
    }
    if (inList(m, {11, 13, 15})) {
        holding(s, 4214, one(p.tcpPort));
        holding(s, 4216, textRegisters(QStringLiteral("admin"), 8));
        holding(s, 4224, textRegisters(QStringLiteral("admin"), 8));
        holding(s, 4129, one(1));  // AP
        holding(s, 4130, textRegisters(QStringLiteral("IO-MODULE-AP"), 16));
        holding(s, 4146, textRegisters(QStringLiteral("12345678"), 16));
        holding(s, 4250, textRegisters(QString(), 16));
        holding(s, 4266, textRegisters(QString(), 16));
        holding(s, 4162, one(1));  // WAN
        holding(s, 4170, one(2));  // static address
        holding(s, 4171, ip(192, 168, 1, 20));
        holding(s, 4173, ip(255, 255, 255, 0));
        holding(s, 4175, ip(192, 168, 1, 1));
        holding(s, 4164, ip(192, 168, 2, 1));
        holding(s, 4166, ip(255, 255, 255, 0));
        holding(s, 4177, ip(114, 114, 114, 114));
    }
    if (inList(m, {12, 14, 16, 17})) {
        holding(s, 4096, textRegisters(QStringLiteral("CMNET"), 11));
        holding(s, 4107, textRegisters(QString(), 11));
        holding(s, 4118, textRegisters(QString(), 11));
    }
    if (m == 18) {
        holding(s, 10240, one(1));
        holding(s, 10242, one(1));
        holding(s, 10245, one(1));
        holding(s, 10254, one(2));
        holding(s, 10255, one(23));
    }
    if (m == 18 || m == 19) {
        holding(s, 10241, one(5));
        holding(s, 10243, one(23));
        holding(s, 10244, one(20));
    }
    if (m == 19) {
        holding(s, 10256, textRegisters(QStringLiteral("00000001"), 4));
        holding(s, 10260, textRegisters(QStringLiteral("00000002"), 4));
    }
    if (m == 13 || m == 14) holding(s, 183, calibration());
    if (inList(m, {13, 14, 17, 18, 19})) {
        // Each analog channel c gets two calibration registers per fitted transducer, voltage at
        // 199 + 2c and current at 215 + 2c, so channel 3 uses 205 and 221.
        const int n = p.analogChannels();
        for (int c = 0; c < n; ++c) {
            if (p.voltage(c)) holding(s, uint16_t(199 + 2 * c), calibration());
            if (p.current(c)) holding(s, uint16_t(215 + 2 * c), calibration());
        }
    }

    // Header blocks, clock, command register, logic instructions.
    readOnly(s, 180, one(p.softwareVersion));
    readOnly(s, 181, one(p.hardwareVersion));
    zeros(s, ClockAddr, 4);
    zeros(s, 179, 1);
    // Models 15 and 16 get no logic instruction block.
    if (m != 15 && m != 16) zeros(s, 142, 32);
}

void defineIoAndReports(RegisterStore& s, const DeviceProfile& p) {
    const int m = p.model;
    const int n = p.ioChannels();
    // Model 20 puts DIs at 1024 and coils at 1280, the starts keyAddresses gives for EPSILON. Each
    // of its report registers is added only when one of the first two channels has that
    // transducer, and the return skips everything below.
    if (m == 20) {
        s.defineBits(Table::DiscreteInputs, 1024, n, false);
        s.defineBits(Table::Coils, 1280, n);
        readOnly(s, 25069, one(0));
        if (p.voltage(0) || p.voltage(1)) readOnly(s, 25073, one(0));
        if (p.current(0) || p.current(1)) readOnly(s, 25077, one(0));
        return;
    }
    // Coils always start at 0; DIs at 32 exist only when the profile says the model has them.
    if (p.hasDi()) s.defineBits(Table::DiscreteInputs, 32, n, false);
    s.defineBits(Table::Coils, 0, n);
    if (m >= 11 && m <= 16) zeros(s, 235, 1);
    if (m == 11 || m == 12) zeros(s, 236, 1);
    if (m == 13 || m == 14) {
        zeros(s, 235, 22);  // 235 .. 256
        readOnly(s, 80, std::vector<uint16_t>(8, 0));
        // These eight-register report blocks need both of the first two channels fitted with the
        // same transducer.
        if (p.current(0) && p.current(1)) readOnly(s, 96, std::vector<uint16_t>(8, 0));
        if (p.voltage(0) && p.voltage(1)) readOnly(s, 88, std::vector<uint16_t>(8, 0));
    }
    // Models 17 to 19 get one report register per channel and transducer: current at 96 + c,
    // voltage at 88 + c.
    if (m >= 17 && m <= 19) {
        for (int c = 0; c < 4; ++c) {
            if (p.current(c)) readOnly(s, uint16_t(96 + c), one(0));
            if (p.voltage(c)) readOnly(s, uint16_t(88 + c), one(0));
        }
    }
    if (m == 17 || m == 19) {
        zeros(s, 1280, 2);
        zeros(s, 1283, 1);
        zeros(s, 1312, 4);
        // Four channel blocks 24 registers apart, each with two three-register rows: channel 1
        // uses 1520 to 1525, and channel 4 uses 1592 to 1597.
        for (int c = 1; c <= 4; ++c) {
            zeros(s, uint16_t(1496 + 24 * c), 3);
            zeros(s, uint16_t(1499 + 24 * c), 3);
        }
        zeros(s, 1728, 4);
        zeros(s, 1744, 4);
        zeros(s, 1776, 4);
        zeros(s, 1792, 4);
    }
}

void defineEpsilon(RegisterStore& s, const DeviceProfile& p) {
    holding(s, 25052, textRegisters(p.name, 16));
    holding(s, 20035, serialDefault());
    holding(s, 25002, one(0));
    holding(s, 25003, one(3));
    holding(s, 25001, one(p.id));
    holding(s, 20000, one(2));
    holding(s, 20001, ip(192, 168, 1, 20));
    holding(s, 20003, ip(255, 255, 255, 0));
    holding(s, 20005, ip(192, 168, 1, 1));
    holding(s, 20007, ip(114, 114, 114, 114));
    holding(s, 25004, calibration());
    if (p.voltage(0)) holding(s, 25020, calibration());
    if (p.current(0)) holding(s, 25036, calibration());
    holding(s, 20038, textRegisters(QStringLiteral("192.168.1.100"), 32));
    holding(s, 20071, one(8080));
    holding(s, 20070, one(p.tcpPort));
    holding(s, 20107, one(4));
    holding(s, 20109, one(1));
    holding(s, 20127, textRegisters(QString(), 32));
    holding(s, 20016, textRegisters(QStringLiteral("admin"), 8));
    holding(s, 20024, textRegisters(QStringLiteral("admin"), 8));
    holding(s, 20015, one(80));
    zeros(s, 25068, 1);

    // Input registers from 30000: software version, hardware version, then the MAC in three
    // registers.
    std::vector<uint16_t> in{p.softwareVersion, p.hardwareVersion};
    // The MAC is cut or zero padded to exactly 6 bytes, so the three registers below can always be
    // read from it.
    const QByteArray mac = p.mac.leftJustified(6, '\0', true);
    for (int i = 0; i < 6; i += 2) in.push_back(uint16_t((uint8_t(mac[i]) << 8) | uint8_t(mac[i + 1])));
    s.define(Table::Input, 30000, in, false);
}

}  // namespace

const RegisterLayout& registerLayout(int model) {
    // An unknown model gets this static all-zero layout, so the returned reference stays valid.
    static const RegisterLayout none;
    for (const ModelLayout& m : kLayouts)
        if (m.code == model) return m.layout;
    return none;
}

KeyAddresses keyAddresses(const DeviceProfile& p) {
    // Fields in KeyAddresses order: name, device id, command, output hold, serial, clock, first
    // coil, first DI.
    if (p.isEpsilon()) return {25052, 25001, 25068, 25003, 20035, false, 1280, 1024};
    return {4232, 177, 179, 182, 174, true, 0, 32};
}

void defineModelMap(RegisterStore& store, const DeviceProfile& p) {
    if (p.isEpsilon())
        defineEpsilon(store, p);
    else
        defineCommonRows(store, p);
    // Runs for every model, after either header routine.
    defineIoAndReports(store, p);
}

std::vector<uint16_t> textRegisters(const QString& text, int n) {
    // The cut counts bytes, so a multi-byte UTF-8 character can be split at the end. Padding fills
    // with zeros to exactly n registers: "admin" in 8 registers gives 0x6164 first, and 5 text
    // bytes plus 11 zeros in all.
    QByteArray bytes = text.toUtf8().left(n * 2);
    bytes.append(QByteArray(n * 2 - bytes.size(), '\0'));
    std::vector<uint16_t> regs;
    for (int i = 0; i < n; ++i)
        regs.push_back(uint16_t((uint8_t(bytes[2 * i]) << 8) | uint8_t(bytes[2 * i + 1])));
    return regs;
}

QString registersText(const std::vector<uint16_t>& regs) {
    QByteArray bytes;
    for (uint16_t r : regs) {
        bytes.append(char(r >> 8));
        bytes.append(char(r & 0xFF));
    }
    // Text ends at the first zero byte, even in the middle of a register; with no zero byte, all
    // bytes are used.
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

}  // namespace kvtio::sim
