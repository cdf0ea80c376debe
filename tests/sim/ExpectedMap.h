/*
 * Lists, for each product model and sensor fitting, the register blocks that the simulator tests
 * expect the tool to read or write. Two static tables describe the map. Grid rows give a setting's
 * address on models 11..19 and on model 20. IO and report blocks are keyed by model lists, and
 * entries in either table may depend on a sensor condition. expectedBlocks walks both tables for
 * one model and adds the fixed header blocks. expectedAddresses then flattens the result into one
 * address set per read function code, ready for comparison.
 */
#pragma once
// The register map every model must answer, written out from the product's
// register tables (grid rows, header blocks, IO and report blocks) for the
// simulator tests. Kept apart from the simulator's own store on purpose.

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace kvtio::simtest {

// Records what is fitted to each of the four channels; by default every channel has a voltage
// sensor.
struct Sensors {
    // Per channel: 'A' current, 'V' voltage, '-' none.
    std::array<char, 4> kind{'V', 'V', 'V', 'V'};
    // E and V take channel numbers 1..4 and index kind from 0, so channel 1 reads kind[0].
    bool E(int ch) const { return kind[size_t(ch - 1)] == 'A'; }  // ch 1..4
    bool V(int ch) const { return kind[size_t(ch - 1)] == 'V'; }
    // Joins the four kinds with commas, e.g. {'A','V','-','V'} gives "A,V,-,V", the same form that
    // of() reads.
    QString arg() const {
        QStringList l;
        for (char c : kind) l << QString(QChar(c));
        return l.join(QLatin1Char(','));
    }
    // Reads every second character, so "A,V,-,V" gives A, V, - and V. The string must hold at
    // least 7 characters.
    static Sensors of(const char* s) {
        Sensors r;
        for (int i = 0; i < 4; ++i) r.kind[size_t(i)] = s[2 * i];
        return r;
    }
};

// One expected run of registers or bits under one function code; what names the block for test
// output.
struct Block {
    int fc;  // read function code
    int start;
    int len;     // registers or bits
    bool write;  // written with function code 16 (registers) / 5 (coils)
    QString what;
};

namespace detail {

// Sensor conditions that a row or block depends on. An A condition needs a current sensor on that
// channel, and a V condition needs a voltage sensor.
enum Cond { Always, V1, V2, V3, V4, A1, A2, A3, A4, A1andA2, V1andV2, V1orV2, A1orA2 };

// Maps each condition to the Sensors checks. A value outside the enum falls through the switch and
// yields false.
inline bool holds(Cond c, const Sensors& s) {
    switch (c) {
        case Always:
            return true;
        case V1:
            return s.V(1);
        case V2:
            return s.V(2);
        case V3:
            return s.V(3);
        case V4:
            return s.V(4);
        case A1:
            return s.E(1);
        case A2:
            return s.E(2);
        case A3:
            return s.E(3);
        case A4:
            return s.E(4);
        case A1andA2:
            return s.E(1) && s.E(2);
        case V1andV2:
            return s.V(1) && s.V(2);
        case V1orV2:
            return s.V(1) || s.V(2);
        case A1orA2:
            return s.E(1) || s.E(2);
    }
    return false;
}

// "all" = 11..19, "a-b" a range, otherwise a comma list.
inline bool modelIn(int model, const QString& models) {
    // An empty list, used by rows that exist only on model 20, matches no model.
    if (models.isEmpty()) return false;
    // "all" stops at 19, so model 20 never matches it and its blocks name it explicitly.
    if (models == QLatin1String("all")) return model >= 11 && model <= 19;
    for (const QString& part : models.split(QLatin1Char(','))) {
        if (part.contains(QLatin1Char('-'))) {
            const QStringList ab = part.split(QLatin1Char('-'));
            // For example, modelIn(16, "11-17") splits the part into 11 and 17 and returns true; a
            // list like "17,18,19" is tested one number at a time.
            if (model >= ab[0].toInt() && model <= ab[1].toInt()) return true;
        } else if (part.toInt() == model) {
            return true;
        }
    }
    return false;
}

// Grid rows: address on models 11..19 (with the models that have it), address on EPSILON.
struct Row {
    // addr -1 means the row is absent on models 11..19, and epsAddr -1 means it is absent on model
    // 20; len counts registers.
    const char* caption;
    int addr;
    const char* models;
    int epsAddr;
    int len;
    Cond cond;
};

inline const std::vector<Row>& gridRows() {
    // Built once on first use and shared by every later call.
    static const std::vector<Row> rows = {
        {"Devname", 4232, "all", 25052, 16, Always},
        {"485ParamEps", -1, "", 20035, 2, Always},
        {"485Param", 174, "all", -1, 2, Always},
        {"485mode", 176, "all", -1, 1, Always},
        {"FwUpEnable", -1, "", 25002, 1, Always},
        {"OutStick", 182, "all", 25003, 1, Always},
        {"modbusaddr", 177, "all", 25001, 1, Always},
        {"CloudRegisterIMEI", 4163, "12,14,16,17", -1, 1, Always},
        {"CloudRegister", 4163, "11,13,15", -1, 1, Always},
        {"RegisterSend", 4302, "11-17", -1, 1, Always},
        {"RegisterUser", 4282, "11-17", -1, 20, Always},
        {"tcpcIP", 4181, "11-17", -1, 32, Always},
        {"tcpcPort", 4213, "11-17", -1, 1, Always},
        {"tcpMonitor", 4214, "11,13,15", -1, 1, Always},
        {"loramode", 10240, "18", -1, 1, Always},
        {"loraSPD", 10241, "18,19", -1, 1, Always},
        {"loraAddr", 10242, "18", -1, 1, Always},
        {"loraChannel", 10243, "18,19", -1, 1, Always},
        {"loraPower", 10244, "18,19", -1, 1, Always},
        {"loraCorrect", 10245, "18", -1, 1, Always},
        {"lorapointAddr", 10254, "18", -1, 1, Always},
        {"lorapointChannel", 10255, "18", -1, 1, Always},
        {"loraNID", 10256, "19", -1, 4, Always},
        {"loraAID", 10260, "19", -1, 4, Always},
        {"username", 4216, "11,13,15", -1, 8, Always},
        {"password", 4224, "11,13,15", -1, 8, Always},
        {"wifiSta", 4129, "11,13,15", -1, 1, Always},
        {"wifissid", 4130, "11,13,15", -1, 16, Always},
        {"wifipwd", 4146, "11,13,15", -1, 16, Always},
        {"stassid", 4250, "11,13,15", -1, 16, Always},
        {"stapwd", 4266, "11,13,15", -1, 16, Always},
        {"WanLan", 4162, "11,13,15", -1, 1, Always},
        {"WanIPMode", 4170, "11,13,15", 20000, 1, Always},
        {"WanIP", 4171, "11,13,15", 20001, 2, Always},
        {"WanN", 4173, "11,13,15", 20003, 2, Always},
        {"WanG", 4175, "11,13,15", 20005, 2, Always},
        {"LanIP", 4164, "11,13,15", -1, 2, Always},
        {"Lannetmask", 4166, "11,13,15", -1, 2, Always},
        {"Dns1", 4177, "11,13,15", 20007, 2, Always},
        {"APNaddr", 4096, "12,14,16,17", -1, 11, Always},
        {"APNuser", 4107, "12,14,16,17", -1, 11, Always},
        {"APNcode", 4118, "12,14,16,17", -1, 11, Always},
        {"temperatureCalibration", 183, "13,14", 25004, 2, Always},
        {"CalibrationV1", 199, "13,14,17,18,19", 25020, 2, V1},
        {"CalibrationA1", 215, "13,14,17,18,19", 25036, 2, A1},
        {"CalibrationA2", 217, "13,14,17,18,19", -1, 2, A2},
        {"CalibrationV2", 201, "13,14,17,18,19", -1, 2, V2},
        {"CalibrationA3", 219, "17,18,19", -1, 2, A3},
        {"CalibrationV3", 203, "17,18,19", -1, 2, V3},
        {"CalibrationV4", 205, "17,18,19", -1, 2, V4},
        {"CalibrationA4", 221, "17,18,19", -1, 2, A4},
        {"workmodem", 178, "11-17", -1, 1, Always},
        {"SocketAURL", -1, "", 20038, 32, Always},
        {"SocketARemoteport", -1, "", 20071, 1, Always},
        {"SocketALocalport", -1, "", 20070, 1, Always},
        {"SocketARegisterChoice", -1, "", 20107, 1, Always},
        {"SocketARegisterSend", -1, "", 20109, 1, Always},
        {"SocketAUserRegister", -1, "", 20127, 32, Always},
        {"WebUsername", -1, "", 20016, 8, Always},
        {"WebPassword", -1, "", 20024, 8, Always},
        {"Webport", -1, "", 20015, 1, Always},
    };
    return rows;
}

// IO and report blocks.
struct IoBlock {
    const char* models;
    int fc;
    // Each entry in starts becomes its own block of len, e.g. {239} with len 3 covers 239..241,
    // and {236, 237, 248} with len 1 gives three one-register blocks.
    std::vector<int> starts;
    int len;
    bool write;
    Cond cond;
    const char* what;
};

inline const std::vector<IoBlock>& ioBlocks() {
    static const std::vector<IoBlock> blocks = {
        {"11,12", 2, {32}, 8, false, Always, "DI"},
        {"11,12", 1, {0}, 8, true, Always, "DO"},
        {"11,12", 3, {236}, 1, true, Always, "report"},
        {"13,14", 2, {32}, 4, false, Always, "DI"},
        {"13,14", 1, {0}, 4, true, Always, "DO"},
        {"13,14", 3, {80}, 8, false, Always, "temperature"},
        {"13,14", 3, {236, 237, 248}, 1, true, Always, "report"},
        {"13,14", 3, {239}, 3, true, Always, "report"},
        {"13,14", 3, {251, 254, 238, 249}, 1, true, Always, "report"},
        {"13,14", 3, {242}, 3, true, Always, "report"},
        {"13,14", 3, {252, 255, 250}, 1, true, Always, "report"},
        {"13,14", 3, {245}, 3, true, Always, "report"},
        {"13,14", 3, {253, 256}, 1, true, Always, "report"},
        {"13,14", 3, {96}, 8, false, A1andA2, "currents"},
        {"13,14", 3, {88}, 8, false, V1andV2, "voltages"},
        {"15,16", 1, {0}, 16, true, Always, "DO"},
        {"11-16", 3, {235}, 1, true, Always, "report"},
        {"17,18,19", 2, {32}, 4, false, Always, "DI"},
        {"17,18,19", 1, {0}, 4, true, Always, "DO"},
        {"17,19", 3, {1280, 1281, 1283}, 1, true, Always, "report"},
        {"17,19", 3, {1312, 1313, 1314, 1315}, 1, true, Always, "report"},
        {"17,19", 3, {1520, 1523, 1544, 1547, 1568, 1571, 1592, 1595}, 3, true, Always, "report"},
        {"17,19",
         3,
         {1728, 1729, 1730, 1731, 1744, 1745, 1746, 1747, 1776, 1777, 1778, 1779, 1792, 1793, 1794, 1795},
         1,
         true,
         Always,
         "report"},
        {"17,18,19", 3, {96}, 1, false, A1, "current 1"},
        {"17,18,19", 3, {97}, 1, false, A2, "current 2"},
        {"17,18,19", 3, {98}, 1, false, A3, "current 3"},
        {"17,18,19", 3, {99}, 1, false, A4, "current 4"},
        {"17,18,19", 3, {88}, 1, false, V1, "voltage 1"},
        {"17,18,19", 3, {89}, 1, false, V2, "voltage 2"},
        {"17,18,19", 3, {90}, 1, false, V3, "voltage 3"},
        {"17,18,19", 3, {91}, 1, false, V4, "voltage 4"},
        {"20", 2, {1024}, 8, false, Always, "DI"},
        {"20", 1, {1280}, 8, true, Always, "DO"},
        {"20", 3, {25069}, 1, false, Always, "temperature"},
        {"20", 3, {25073}, 1, false, V1orV2, "voltage"},
        {"20", 3, {25077}, 1, false, A1orA2, "current"},
    };
    return blocks;
}

}  // namespace detail

// Every block the tool may read from the model fitted with these sensors.
inline std::vector<Block> expectedBlocks(int model, const Sensors& s) {
    using namespace detail;
    std::vector<Block> out;
    // Model 20 is the EPSILON layout. Its rows use epsAddr and ignore the models list, e.g.
    // Devname yields {3, 25052, 16, true}.
    const bool eps = model == 20;
    for (const Row& r : gridRows()) {
        // The condition is checked first, so a calibration row for a channel without the matching
        // sensor is left out on every model.
        if (!holds(r.cond, s)) continue;
        if (eps && r.epsAddr >= 0) out.push_back({3, r.epsAddr, r.len, true, QString::fromLatin1(r.caption)});
        if (!eps && r.addr >= 0 && modelIn(model, QString::fromLatin1(r.models)))
            out.push_back({3, r.addr, r.len, true, QString::fromLatin1(r.caption)});
    }
    if (eps) {
        // The name label is listed again, read-only, at the Devname row's address; the duplicate
        // addresses merge in expectedAddresses.
        out.push_back({3, 25052, 16, false, QStringLiteral("name label")});
        out.push_back({4, 30000, 1, false, QStringLiteral("software version")});
        out.push_back({4, 30001, 1, false, QStringLiteral("hardware version")});
        out.push_back({4, 30002, 3, false, QStringLiteral("MAC")});
        out.push_back({3, 25068, 1, false, QStringLiteral("command")});
    } else {
        out.push_back({3, 4232, 16, false, QStringLiteral("name label")});
        out.push_back({3, 180, 1, false, QStringLiteral("software version")});
        out.push_back({3, 181, 1, false, QStringLiteral("hardware version")});
        out.push_back({3, 106, 4, true, QStringLiteral("clock")});
        out.push_back({3, 179, 1, false, QStringLiteral("command")});
        // Adds eight 4-register logic blocks at 142, 146, ... 170, covering 142..173, on every
        // model except 15 and 16.
        if (model != 15 && model != 16)
            for (int i = 0; i < 8; ++i)
                out.push_back({3, 142 + 4 * i, 4, true, QStringLiteral("logic %1").arg(i + 1)});
    }
    for (const IoBlock& b : ioBlocks()) {
        // Both the model list and the sensor condition must match. For example, model 14 fitted
        // "A,A,V,V" gets "currents" at 96 but not "voltages" at 88, because V1andV2 fails.
        if (!modelIn(model, QString::fromLatin1(b.models)) || !holds(b.cond, s)) continue;
        for (int start : b.starts) out.push_back({b.fc, start, b.len, b.write, QString::fromLatin1(b.what)});
    }
    return out;
}

// Addresses per read function code (1 coils, 2 discrete inputs, 3 holding, 4 input).
inline std::map<int, std::set<int>> expectedAddresses(const std::vector<Block>& blocks) {
    std::map<int, std::set<int>> m;
    // Each block adds start..start+len-1 under its function code, and overlapping blocks merge.
    // For example, {3, 106, 4} adds 106, 107, 108 and 109 to the set for code 3.
    for (const Block& b : blocks)
        for (int a = b.start; a < b.start + b.len; ++a) m[b.fc].insert(a);
    return m;
}

}  // namespace kvtio::simtest
