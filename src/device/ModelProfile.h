#pragma once
// One profile per module model: everything the program knows about a model in
// one place. Its code and names, its family, what it offers (clock, factory
// reset, how firmware reaches it, how it answers the network search, how its
// analog transducers are chosen, its report and logic settings), the grid rows
// it has with their addresses, its blocks without a grid row (header, IO,
// report and logic blocks, in the order a read-all sends them, with the
// transducers each one needs), which IO panels it shows and which analog
// readings each analog block carries, its name, command, clock and DO
// addresses. The register map, the session, the codecs, the windows and the
// command line all ask the profile; none of them names a model.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "device/DataBind.h"
#include "device/DeviceState.h"
#include "device/IoLayout.h"
#include "device/ModelNames.h"
#include "device/RegisterMap.h"
#include "i18n/CaptionTable.h"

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
    QList<TIoKey> Shows;                   // analog blocks: the reading of each register, in order
};

// One grid row a model has: the row (its name in the row table, GridRowDefs)
// and its address on the model.
struct TRowAt {
    const char* Row;
    uint16_t Addr;
};

// The instruction rows sit four registers apart from the first one.
inline constexpr uint16_t LogicFirstAddress = 142;
inline constexpr uint16_t LogicRowStride = 4;
inline constexpr int LogicRows = 8;

// The module clock: four BCD registers.
inline constexpr uint16_t ClockRegister = 106;

enum class TModelFamily { Alpha, Beta, Gamma, Delta, Epsilon };

// How new firmware reaches the module: the serial loader, or the network boot
// (upgrade trigger, BOOTP, TFTP).
enum class TUpgradePath { Serial, Network };

// How the report settings read back and how the analog enables are written.
enum class TReportCodec {
    None,
    Words,        // report blocks of plain words; the analog channels share one enable
    ChannelMask,  // settings per channel, the analog enables as one mask of voltage and current bits
};

// How the selection window asks for the analog transducers.
enum class TTransducerChoice {
    None,        // no analog inputs: the one box stays disabled
    OneForBoth,  // one box ("*2") for channels 1 and 2
    EachOfFour,  // four boxes, one per channel
    FirstOnly,   // one box ("*1") for channel 1
};

// The report registers of a model; -1 where it has none. Channel arrays hold
// analog channels 1 to 4.
struct TReportRegisters {
    int Do = -1;                      // the DO report enable
    int Di = -1;                      // the DI report enable
    int TempEnable = -1;              // the temperature report enable
    int TempType = -1;                // its report type
    int TempRange = -1;               // its range rule (three registers)
    int TempChange = -1;              // its change value
    int AnalogEnable = -1;            // the analog enable (one word for all channels)
    int Channels = 0;                 // analog channels with report settings
    bool SharedAnalogEnable = false;  // one enable (channel 1's box) switches every channel
    std::array<int, 4> Type{-1, -1, -1, -1};
    std::array<int, 4> VoltageRange{-1, -1, -1, -1};
    std::array<int, 4> CurrentRange{-1, -1, -1, -1};
    std::array<int, 4> VoltageChange{-1, -1, -1, -1};
    std::array<int, 4> CurrentChange{-1, -1, -1, -1};
};

// The inputs and outputs the logic instructions offer.
struct TLogicInputs {
    int Digital = 0;  // DI-1 to DI-n for the follow conditions, button1 to buttonN
    int Outputs = 0;  // DO-1 to DO-n
    // The threshold inputs by list position (their input codes); none: the
    // model has no threshold conditions.
    QList<uint8_t> Thresholds;
    // Ticking a row enables the threshold for every condition but the follow
    // ones (else the threshold follows the condition).
    bool ClickEnablesThreshold = false;
};

struct TModelProfile {
    // Who it is.
    int ProductType = 0;
    const char* Name = "";      // "BETAT-NET": caption, files, command line
    const char* ListName = "";  // "BETA-NET": the selection window's list
    QStringList Aliases;        // more spellings accepted as the model's name
    TModelFamily Family = TModelFamily::Alpha;
    int Channels = 0;  // IO channels: 8, 4 or 16

    // What it offers.
    int ClockAddr = -1;            // the module clock (four BCD registers); -1: none
    bool RestoreDefaults = false;  // the restore-defaults command
    bool FactoryReset = false;     // the factory-reset command
    TUpgradePath Upgrade = TUpgradePath::Serial;
    bool SearchByHostName = false;  // answers the maker's host name to the network search, not "VAD-AR"
    TTransducerChoice Transducers = TTransducerChoice::None;
    TReportCodec ReportCodec = TReportCodec::None;
    TReportRegisters Report;
    TLogicInputs Logic;
    QList<uint16_t> LogicAddrs;                    // the instruction rows, empty when none
    TCaptionSet Captions = TCaptionSet::Standard;  // the caption blocks of its window

    // Where things are.
    uint16_t NameAddr = 0;                // the device name (also the scan's probe)
    uint16_t CommandAddr = 0;             // the command register
    uint16_t DoAddr = 0;                  // the first coil
    std::vector<TRowAt> Rows;             // the grid rows it has (the transducers aside)
    bool HeaderBlocksFirst = false;       // a read-all sends the header blocks before the grid rows
    std::vector<TBlockDef> HeaderBlocks;  // name, versions, clock or MAC, command, logic
    std::vector<TBlockDef> IoBlocks;      // IO and report blocks
    QList<TIoPanel> Panels;               // the IO panels shown
    QSet<TIoKey> Greyed;                  // elements with the disabled look whatever is fitted
    bool MetersBySensors = false;         // meters with no transducer fitted look disabled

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
    bool hasReport() const { return ReportCodec != TReportCodec::None; }
    bool hasClock() const { return ClockAddr >= 0; }
    // The header shows the module's MAC address (read among its header blocks).
    bool showsMac() const;
};

// The profile of a model, or none for an unknown code.
const TModelProfile* ModelProfileFor(int productType);
// Every model, in the selection window's order (models added at run time last).
std::vector<const TModelProfile*> ModelProfiles();

// Adds a model at run time (a model being developed, a test's fictitious
// one). Refused when its code is taken or not above 0, a name is taken, a
// grid row is not in the row table, or the model lacks a name or command
// block. The profile stays until UnregisterModelProfile.
bool RegisterModelProfile(const TModelProfile& profile);
// Removes a model added by RegisterModelProfile (the built-in ones stay). No
// register map or session of that model may be left.
bool UnregisterModelProfile(int productType);

// A model code from its number, its name, its list name or an alias (letter
// case aside, blanks around ignored); 0 when none.
int ModelCodeFromText(const QString& text);
// The codes from the lowest to the highest, with sep between them: "11..20".
QString ModelCodeRange(const QString& sep);
// The codes of the models for which pred holds, in table order.
template <typename Pred>
QList<int> ModelCodesWhere(Pred pred) {
    QList<int> codes;
    for (const TModelProfile* m : ModelProfiles())
        if (pred(*m)) codes.append(m->ProductType);
    return codes;
}

// The caption assignments and the captions of a model's main window (see
// i18n/CaptionTable.h); the common ones for an unknown code.
QList<TCaptionAssignment> ModelCaptionAssignments(int productType);
QList<TCaption> ModelCaptions(int productType);

}  // namespace kvtio
