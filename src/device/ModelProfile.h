#pragma once
// One profile per module model: everything the program knows about a model in
// one place. Its blocks without a grid row (header, IO, report and logic
// blocks, in the order a read-all sends them, with the transducers each one
// needs), where its grid rows sit, which IO panels it shows, which analog
// readings each analog block carries, its command, clock and DO addresses, its
// report registers and its logic instruction addresses. The register map, the
// session and the report and logic codecs all ask the profile.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "device/DataBind.h"
#include "device/DeviceState.h"
#include "device/IoLayout.h"
#include "device/RegisterMap.h"

namespace kvtio {

// One block of the model that has no grid row.
struct TBlockDef {
    uint16_t Addr = 0;
    uint8_t FunCodeR = 0;
    uint8_t FunCodeW = 0;
    TDtaType Kind = TDtaType::Tdata;
    uint16_t Len = 0;
    bool Refresh = false;
    TSensorCond Cond = TSensorCond::None;  // the transducers the block needs
    QList<TIoKey> Shows;                    // analog blocks: the reading of each register, in order
};

// The instruction rows sit four registers apart from the first one.
inline constexpr uint16_t LogicFirstAddress = 142;
inline constexpr uint16_t LogicRowStride = 4;
inline constexpr int LogicRows = 8;

// The report registers of a model; -1 where it has none. Channel arrays hold
// analog channels 1 to 4.
struct TReportRegisters {
    int Do = -1;            // the DO report enable
    int Di = -1;            // the DI report enable
    int TempEnable = -1;    // the temperature report enable
    int TempType = -1;      // its report type
    int TempRange = -1;     // its range rule (three registers)
    int TempChange = -1;    // its change value
    int AnalogEnable = -1;  // the analog enable (one word for all channels)
    int Channels = 0;       // analog channels with report settings
    std::array<int, 4> Type{-1, -1, -1, -1};
    std::array<int, 4> VoltageRange{-1, -1, -1, -1};
    std::array<int, 4> CurrentRange{-1, -1, -1, -1};
    std::array<int, 4> VoltageChange{-1, -1, -1, -1};
    std::array<int, 4> CurrentChange{-1, -1, -1, -1};
};

struct TModelProfile {
    int ProductType = 0;
    const char* Name = "";  // "BETAT-NET"
    int Channels = 0;       // IO channels: 8, 4 or 16
    // EPSILON: the header blocks come before the grid rows, its rows sit at
    // their own addresses, its name, command, DI and DO registers elsewhere.
    bool Epsilon = false;
    uint16_t NameAddr = 0;     // the device name (also the scan's probe)
    uint16_t CommandAddr = 0;  // the command register
    uint16_t DoAddr = 0;       // the first coil
    std::vector<TBlockDef> HeaderBlocks;  // name, versions, clock or MAC, command, logic
    std::vector<TBlockDef> IoBlocks;      // IO and report blocks
    QList<uint16_t> LogicAddrs;           // the instruction rows, empty when none
    TReportRegisters Report;
    QList<TIoPanel> Panels;     // the IO panels shown
    QSet<TIoKey> Greyed;        // elements with the disabled look whatever is fitted
    bool MetersBySensors = false;  // meters with no transducer fitted look disabled

    // The address of a grid row on this model, or -1 when the model lacks it
    // (the transducers aside).
    int rowAddress(const TGridRowDef& row) const;
    // The blocks without a grid row that exist with these transducers, in the
    // order a read-all sends them (header blocks before or after the rows).
    std::vector<const TBlockDef*> headerBlocks(const TSensorFlags& sensors) const;
    std::vector<const TBlockDef*> ioBlocks(const TSensorFlags& sensors) const;
    TIoLayout ioLayout(const TSensorFlags& sensors) const;
    // The readings an analog reply of the block at startAddr carries: (key,
    // raw); a second register only when the reply holds one.
    QList<QPair<TIoKey, uint16_t>> analogReadings(uint16_t startAddr, const QByteArray& v) const;
    bool hasLogic() const { return !LogicAddrs.isEmpty(); }
    bool hasReport() const { return Report.Do >= 0; }
};

// The profile of a model, or none for an unknown code.
const TModelProfile* ModelProfileFor(int productType);

}  // namespace kvtio
