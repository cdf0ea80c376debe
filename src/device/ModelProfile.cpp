/*
 * Builds the profile of every built-in model and keeps them in a registry that is created on first
 * use. Each family builder starts from serialModule or named, then adds grid rows, IO and report
 * blocks, panels and greyed keys, using small block helpers and shared row lists. The lookups, the
 * text parser and the caption functions all search that registry. RegisterModelProfile appends
 * checked profiles after the built-in ones, and only those appended ones can be removed. The
 * profile methods filter a model's blocks by the fitted transducers, build its IO layout and
 * decode analog replies.
 */
#include "device/ModelProfile.h"

#include <cstring>
#include <memory>

namespace kvtio {

namespace {

using K = TDtaType;
using C = TSensorCond;

// Fields in TBlockDef order: start address, read and write function codes, kind, register count,
// refresh flag, required transducers and the reading each register shows.
TBlockDef block(uint16_t addr, uint8_t fr, uint8_t fw, TDtaType kind, uint16_t len, bool refresh,
                TSensorCond cond = C::None, QList<TIoKey> shows = {}) {
    return {addr, fr, fw, kind, len, refresh, cond, std::move(shows)};
}
// Report settings use Modbus function 3 to read holding registers and 16 to write several. They
// are refreshed only when the caller asks.
TBlockDef report(uint16_t addr, uint16_t len, bool refresh = false) {
    return block(addr, 3, 16, K::TReport, len, refresh);
}
// Like report, but with the delta report kind and never refreshed.
TBlockDef deltaReport(uint16_t addr, uint16_t len) {
    return block(addr, 3, 16, K::TReportDeltaAI, len, false);
}
// Analog input registers: read with function 3, no write code, always refreshed. cond decides when
// the block exists, and shows names the reading of each register in order.
TBlockDef analog(uint16_t addr, uint16_t len, TSensorCond cond, QList<TIoKey> shows) {
    return block(addr, 3, 0, K::TPanelAI, len, true, cond, std::move(shows));
}
// Discrete inputs: read with function 2, no write code, refreshed.
TBlockDef inputs(uint16_t addr, uint16_t len) {
    return block(addr, 2, 0, K::TPanelDI, len, true);
}
// Coils: read with function 1 and written with function 5, one coil at a time. Refreshed.
TBlockDef coils(uint16_t addr, uint16_t len) {
    return block(addr, 1, 5, K::TPanelDO, len, true);
}

// ---- Grid rows ---------------------------------------------------------------
// The rows of the models with the serial module's register layout, by what
// they configure, with their addresses there.

// Name, serial line, mode, output hold, device id.
const std::vector<TRowAt> kModuleRows = {
    {"device-name", 4232}, {"rs485", 174},   {"rs485-mode", 176},
    {"output-hold", 182}, {"modbus-address", 177},
};
// The TCP client towards a server (registration packet, remote address) and
// the work mode register.
const std::vector<TRowAt> kTcpClientRows = {
    {"register-send", 4302}, {"register-custom", 4282},
    {"tcp-client-host", 4181},       {"tcp-client-port", 4213},
    {"work-mode", 178},
};
// Ethernet and WiFi: the registration packet with the MAC, the listening port,
// the web login, the access point and station, WAN and LAN.
const std::vector<TRowAt> kEthernetRows = {
    {"register-packet", 4163}, {"listen-port", 4214},
    {"username", 4216},      {"password", 4224},
    {"wifi-mode", 4129},       {"ap-ssid", 4130},
    {"ap-password", 4146},       {"sta-ssid", 4250},
    {"sta-password", 4266},        {"wan-lan", 4162},
    {"wan-ip-mode", 4170},     {"wan-ip", 4171},
    {"wan-netmask", 4173},          {"wan-gateway", 4175},
    {"lan-ip", 4164},         {"lan-netmask", 4166},
    {"dns1", 4177},
};
// Cellular: the registration packet with the IMEI, the access point name.
const std::vector<TRowAt> kCellularRows = {
    {"register-packet-imei", 4163},
    {"apn", 4096},
    {"apn-user", 4107},
    {"apn-password", 4118},
};
// LoRa radio settings every LoRa model has.
const std::vector<TRowAt> kLoraRows = {
    {"lora-speed", 10241},
    {"lora-channel", 10243},
    {"lora-power", 10244},
};
// LoRa sending to a target address, transparent or to a fixed point.
const std::vector<TRowAt> kLoraPointRows = {
    {"lora-mode", 10240},      {"lora-address", 10242},
    {"lora-fec", 10245},   {"lora-point-address", 10254},
    {"lora-point-channel", 10255},
};
// LoRa networks by network and application id.
const std::vector<TRowAt> kLoraIdRows = {
    {"lora-nid", 10256},
    {"lora-aid", 10260},
};
// Self-calibration: the temperature, analog channels 1 and 2, channels 3 and 4.
const std::vector<TRowAt> kTemperatureCalibrationRows = {{"temperature-calibration", 183}};
// addRows appends rows in list order, so the grid rows follow this order and not the address
// order.
const std::vector<TRowAt> kCalibrationRows12 = {
    {"voltage1-calibration", 199},
    {"current1-calibration", 215},
    {"current2-calibration", 217},
    {"voltage2-calibration", 201},
};
const std::vector<TRowAt> kCalibrationRows34 = {
    {"current3-calibration", 219},
    {"voltage3-calibration", 203},
    {"voltage4-calibration", 205},
    {"current4-calibration", 221},
};
// The rows of the Ethernet module with its own register layout.
const std::vector<TRowAt> kEpsilonRows = {
    {"device-name", 25052},
    {"rs485-from-9600", 20035},
    {"firmware-upgrade-enable", 25002},
    {"output-hold", 25003},
    {"modbus-address", 25001},
    {"wan-ip-mode", 20000},
    {"wan-ip", 20001},
    {"wan-netmask", 20003},
    {"wan-gateway", 20005},
    {"dns1", 20007},
    {"temperature-calibration", 25004},
    {"voltage1-calibration", 25020},
    {"current1-calibration", 25036},
    {"socket-a-host", 20038},
    {"socket-a-remote-port", 20071},
    {"socket-a-local-port", 20070},
    {"socket-a-register-packet", 20107},
    {"socket-a-register-send", 20109},
    {"socket-a-register-custom", 20127},
    {"web-username", 20016},
    {"web-password", 20024},
    {"web-port", 20015},
};

// How a model of the serial module's layout talks to the world.
enum class Link { Ethernet, Cellular, LoraPoint, LoraIds };

// Appends after the rows already present, in list order. Duplicate row names are not checked here,
// and rowAddress would return the first one.
void addRows(TModelProfile& m, const std::vector<TRowAt>& rows) {
    m.Rows.insert(m.Rows.end(), rows.begin(), rows.end());
}
// Both network links share the TCP client rows, and both LoRa links share the radio rows; each
// link then adds its own rows. Example: Link::Cellular appends kTcpClientRows, then kCellularRows.
void addLinkRows(TModelProfile& m, Link link) {
    switch (link) {
        case Link::Ethernet:
            addRows(m, kTcpClientRows);
            addRows(m, kEthernetRows);
            break;
        case Link::Cellular:
            addRows(m, kTcpClientRows);
            addRows(m, kCellularRows);
            break;
        case Link::LoraPoint:
            addRows(m, kLoraRows);
            addRows(m, kLoraPointRows);
            break;
        case Link::LoraIds:
            addRows(m, kLoraRows);
            addRows(m, kLoraIdRows);
            break;
    }
}

// ---- Profiles ----------------------------------------------------------------

TModelProfile named(int code, TModelFamily family, int channels, uint16_t nameAddr, uint16_t commandAddr,
                    uint16_t doAddr) {
    // Sets the identity and the three addresses; every other field keeps TModelProfile's defaults.
    TModelProfile m;
    const TModelName* n = FindModelName(code);
    m.ProductType = code;
    // A code missing from ModelNameTable gets empty names rather than null pointers. sameName then
    // never matches it, so such a model cannot be found by name.
    m.Name = n ? n->Name : "";
    m.ListName = n ? n->ListName : "";
    m.Family = family;
    m.Channels = channels;
    m.NameAddr = nameAddr;
    m.CommandAddr = commandAddr;
    m.DoAddr = doAddr;
    return m;
}

// The serial module's layout: name, versions, clock, command register, and the
// logic instructions where the model has them; upgrades over the serial line.
TModelProfile serialModule(int code, TModelFamily family, int channels, Link link, bool logic) {
    // Every serial-layout model has its name block at 4232 and its command register at 179, the
    // same addresses as the header blocks below. DoAddr 0 matches the coils(0, n) blocks of the
    // family builders.
    TModelProfile m = named(code, family, channels, 4232, 179, 0);
    m.ClockAddr = ClockRegister;
    m.RestoreDefaults = true;
    m.Upgrade = TUpgradePath::Serial;
    // Header blocks: the 16-register name, two one-register versions, the four-register BCD clock
    // (refreshed, written with function 16) and the command register (written with function 6).
    m.HeaderBlocks = {block(4232, 3, 0, K::TLabel3, 16, false), block(180, 3, 0, K::TRversion, 1, false),
                      block(181, 3, 0, K::TYversion, 1, false), block(ClockRegister, 3, 16, K::Tbcd, 4, true),
                      block(179, 3, 6, K::TButtons, 1, false)};
    // Without logic the loop runs zero times, LogicAddrs stays empty and hasLogic() is false. With
    // logic, the eight rows start at 142, 146, and so on up to 170. Each is a four-register block
    // appended after the command block.
    for (int i = 0; logic && i < LogicRows; ++i) {
        const auto addr = uint16_t(LogicFirstAddress + LogicRowStride * i);
        m.LogicAddrs.append(addr);
        m.HeaderBlocks.push_back(block(addr, 3, 16, K::Tlogic, 4, false));
    }
    // Module rows come first, then the link rows. The family builders append calibration rows
    // after both.
    addRows(m, kModuleRows);
    addLinkRows(m, link);
    return m;
}

// The panels of eight lamps and switches, the thermometers and channels 1 and 2.
void panelsWithThermometer(TModelProfile& m) {
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::Thermometers, TIoPanel::AnalogLow};
}
void noAnalogInputs(TModelProfile& m) {
    // These meters stay grey whatever transducers are reported; the families without analog blocks
    // use this.
    m.Greyed += {TIoKey::voltage(1), TIoKey::voltage(2), TIoKey::current(1), TIoKey::current(2),
                 TIoKey::temperature(1)};
}
// Four-channel models show the panels of eight: the upper half stays grey.
void upperHalfOfFour(TModelProfile& m) {
    // Keys 5 to 8 of both outputs and lamps, so eight keys are greyed in all.
    for (int k = 5; k <= 8; ++k) m.Greyed += {TIoKey::output(k), TIoKey::lamp(k)};
}

// Eight DI and DO; instructions on the DIs and buttons; DO and DI reports.
TModelProfile alpha(int code, Link link) {
    TModelProfile m = serialModule(code, TModelFamily::Alpha, 8, link, true);
    // Eight digital inputs and eight outputs for the instructions, no threshold inputs, and
    // ticking a row does not enable a threshold.
    m.Logic = {8, 8, {}, false};
    // The DI report at 236 is refreshed; the DO report at 235 is not.
    m.IoBlocks = {inputs(32, 8), coils(0, 8), report(236, 1, true), report(235, 1)};
    m.ReportCodec = TReportCodec::Words;
    m.Report.Do = 235;
    m.Report.Di = 236;
    panelsWithThermometer(m);
    noAnalogInputs(m);
    return m;
}

// Four DI and DO, a temperature, two analog channels of one transducer kind.
TModelProfile beta(int code, Link link) {
    TModelProfile m = serialModule(code, TModelFamily::Beta, 4, link, true);
    addRows(m, kTemperatureCalibrationRows);
    addRows(m, kCalibrationRows12);
    m.Transducers = TTransducerChoice::OneForBoth;
    // Five threshold input codes, in list position order. Ticking a row enables the threshold.
    m.Logic = {4, 4, {0x50, 0x58, 0x59, 0x60, 0x61}, true};
    // This block is read whatever is fitted. It spans eight registers, but only the first two
    // carry a named reading (temperatures 1 and 2), so analogReadings decodes just those two
    // words.
    m.IoBlocks = {inputs(32, 4), coils(0, 4),
                  analog(80, 8, C::None, {TIoKey::temperature(1), TIoKey::temperature(2)})};
    // The report blocks are appended in this fixed order, not by address, and ioBlocks keeps the
    // order a read-all uses.
    for (uint16_t a : {236, 237, 248}) m.IoBlocks.push_back(report(a, 1));
    m.IoBlocks.push_back(report(239, 3));
    for (uint16_t a : {251, 254, 238, 249}) m.IoBlocks.push_back(report(a, 1));
    m.IoBlocks.push_back(report(242, 3));
    for (uint16_t a : {252, 255, 250}) m.IoBlocks.push_back(report(a, 1));
    m.IoBlocks.push_back(report(245, 3));
    for (uint16_t a : {253, 256}) m.IoBlocks.push_back(report(a, 1));
    // Both channels share one block per quantity: it is read only when both
    // carry that transducer.
    m.IoBlocks.push_back(analog(96, 8, C::BothA12, {TIoKey::current(1), TIoKey::current(2)}));
    m.IoBlocks.push_back(analog(88, 8, C::BothV12, {TIoKey::voltage(1), TIoKey::voltage(2)}));
    m.IoBlocks.push_back(report(235, 1));
    m.ReportCodec = TReportCodec::Words;
    TReportRegisters& r = m.Report;
    r.Do = 235;
    r.Di = 236;
    r.TempEnable = 237;
    r.TempType = 248;
    r.TempRange = 239;
    r.TempChange = 251;
    r.AnalogEnable = 238;
    r.Channels = 2;
    r.SharedAnalogEnable = true;
    // Only channels 1 and 2 have a report type register; -1 marks channels 3 and 4 as having none.
    r.Type = {249, 250, -1, -1};
    // Each channel has one rule, whichever transducer it carries.
    r.VoltageRange = r.CurrentRange = {242, 245, -1, -1};
    r.VoltageChange = r.CurrentChange = {252, 253, -1, -1};
    panelsWithThermometer(m);
    upperHalfOfFour(m);
    // Voltage and current meters whose transducer flag is off look disabled; see ioLayout.
    m.MetersBySensors = true;
    return m;
}

// Sixteen DO; a DO report, no instructions.
TModelProfile gamma(int code, Link link) {
    // With logic false there are no instruction rows, and Logic keeps its zero defaults.
    TModelProfile m = serialModule(code, TModelFamily::Gamma, 16, link, false);
    m.IoBlocks = {coils(0, 16), report(235, 1)};
    m.ReportCodec = TReportCodec::Words;
    m.Report.Do = 235;
    // No thermometer or analog panels; the sixteen outputs use both switch panels.
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::SwitchesHigh};
    noAnalogInputs(m);
    return m;
}

// Four DI and DO, four analog channels each of its own transducer kind; the
// report settings per channel where the model has them.
TModelProfile delta(int code, Link link, bool reports) {
    TModelProfile m = serialModule(code, TModelFamily::Delta, 4, link, true);
    addRows(m, kCalibrationRows12);
    addRows(m, kCalibrationRows34);
    m.Transducers = TTransducerChoice::EachOfFour;
    // Eight threshold codes. Ticking a row does not enable the threshold.
    m.Logic = {4, 4, {0x58, 0x59, 0x5A, 0x5B, 0x60, 0x61, 0x62, 0x63}, false};
    m.IoBlocks = {inputs(32, 4), coils(0, 4)};
    // Without reports (the DELTA-RF call) ReportCodec stays None, so hasReport() is false and
    // every Report register stays -1.
    if (reports) {
        for (uint16_t a : {1280, 1281, 1283}) m.IoBlocks.push_back(deltaReport(a, 1));
        for (uint16_t a = 1312; a <= 1315; ++a) m.IoBlocks.push_back(deltaReport(a, 1));
        // Range rules are three registers each. The voltage rules start at 1520, 1544, 1568 and
        // 1592; the current rules start at 1523, 1547, 1571 and 1595. These are the addresses the
        // loop below assigns.
        for (uint16_t a : {1520, 1523, 1544, 1547, 1568, 1571, 1592, 1595})
            m.IoBlocks.push_back(deltaReport(a, 3));
        // Four one-register blocks from each start: 1728 to 1731, 1744 to 1747, 1776 to 1779 and
        // 1792 to 1795.
        for (uint16_t first : {1728, 1744, 1776, 1792})
            for (uint16_t a = first; a < first + 4; ++a) m.IoBlocks.push_back(deltaReport(a, 1));
        m.ReportCodec = TReportCodec::ChannelMask;
        m.Captions = TCaptionSet::ChannelReport;
        TReportRegisters& r = m.Report;
        r.Do = 1280;
        r.Di = 1281;
        r.AnalogEnable = 1283;
        r.Channels = 4;
        // Worked for channel 2: type 1313, voltage range 1544, current range 1547, voltage change
        // 1729, current change 1745. Each lies in a block appended above.
        for (int n = 1; n <= 4; ++n) {
            r.Type[n - 1] = 1311 + n;
            r.VoltageRange[n - 1] = 1496 + 24 * n;
            r.CurrentRange[n - 1] = 1499 + 24 * n;
            r.VoltageChange[n - 1] = 1727 + n;
            r.CurrentChange[n - 1] = 1743 + n;
        }
    }
    // One register per channel and quantity, each read when its transducer is fitted.
    static constexpr C currentOf[] = {C::A1, C::A2, C::A3, C::A4};
    static constexpr C voltageOf[] = {C::V1, C::V2, C::V3, C::V4};
    // Current readings sit at 96 to 99 and voltage readings at 88 to 91, one register each.
    // Channel k's block exists only when its own condition holds.
    for (int k = 0; k < 4; ++k)
        m.IoBlocks.push_back(analog(uint16_t(96 + k), 1, currentOf[k], {TIoKey::current(k + 1)}));
    for (int k = 0; k < 4; ++k)
        m.IoBlocks.push_back(analog(uint16_t(88 + k), 1, voltageOf[k], {TIoKey::voltage(k + 1)}));
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::AnalogLow, TIoPanel::AnalogHigh};
    upperHalfOfFour(m);
    m.MetersBySensors = true;
    return m;
}

// The Ethernet module: a register layout of its own, a MAC instead of the
// clock, a factory reset instead of restoring defaults, the network upgrade.
TModelProfile epsilon(int code) {
    // Name at 25052, command at 25068, first coil at 1280. ClockAddr keeps -1 and LogicAddrs stays
    // empty, so hasClock() and hasLogic() are false.
    TModelProfile m = named(code, TModelFamily::Epsilon, 8, 25052, 25068, 1280);
    m.HeaderBlocksFirst = true;
    m.FactoryReset = true;
    m.Upgrade = TUpgradePath::Network;
    m.SearchByHostName = true;
    m.Transducers = TTransducerChoice::FirstOnly;
    // Assigns the whole row list instead of appending, since this model shares no rows with the
    // serial layout.
    m.Rows = kEpsilonRows;
    // Its versions and MAC are input registers; it has no clock and no logic.
    m.HeaderBlocks = {block(25052, 3, 0, K::TLabel3, 16, false), block(30000, 4, 0, K::TRversion, 1, false),
                      block(30001, 4, 0, K::TYversion, 1, false), block(30002, 4, 0, K::TMACRead, 3, false),
                      block(25068, 3, 6, K::TButtons, 1, false)};
    // One register per quantity; the first channel that carries it decides.
    m.IoBlocks = {inputs(1024, 8), coils(1280, 8),
                  analog(25069, 1, C::None, {TIoKey::temperature(1), TIoKey::temperature(2)}),
                  analog(25073, 1, C::AnyV12, {TIoKey::voltage(1), TIoKey::voltage(2)}),
                  analog(25077, 1, C::AnyA12, {TIoKey::current(1), TIoKey::current(2)})};
    panelsWithThermometer(m);
    m.MetersBySensors = true;
    return m;
}

// The models of the table of names, then those added at run time.
struct Registry {
    // Each unique_ptr keeps its profile at a fixed address, so pointers handed out stay valid
    // while the vector grows. Indexes below builtIn hold the built-in models.
    std::vector<std::unique_ptr<const TModelProfile>> all;
    size_t builtIn = 0;
};

Registry& registry() {
    // A function-local static, built once on the first call, with the models in the order of the
    // calls below.
    static Registry r = [] {
        std::vector<TModelProfile> v;
        v.push_back(alpha(ptAlphaNet, Link::Ethernet));
        v.push_back(alpha(ptAlphaCell, Link::Cellular));
        v.push_back(beta(ptBetaNet, Link::Ethernet));
        v.push_back(beta(ptBetaCell, Link::Cellular));
        v.push_back(gamma(ptGammaNet, Link::Ethernet));
        v.push_back(gamma(ptGammaCell, Link::Cellular));
        v.push_back(delta(ptDeltaCell, Link::Cellular, true));
        v.push_back(delta(ptDeltaRf, Link::LoraPoint, false));
        v.push_back(delta(ptDeltaRfC, Link::LoraIds, true));
        v.push_back(epsilon(ptEpsilon));
        Registry reg;
        for (TModelProfile& m : v) {
            // Every built-in model greys temperature 2; profiles added by RegisterModelProfile do
            // not get this key.
            m.Greyed.insert(TIoKey::temperature(2));  // the spare thermometer
            reg.all.push_back(std::make_unique<const TModelProfile>(std::move(m)));
        }
        reg.builtIn = reg.all.size();
        return reg;
    }();
    return r;
}

// Case-insensitive. A null or empty name never matches.
bool sameName(const QString& text, const char* name) {
    return name && *name && text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}
// Matches the name, the list name or any non-empty alias, letter case aside.
bool answersTo(const TModelProfile& m, const QString& text) {
    if (sameName(text, m.Name) || sameName(text, m.ListName)) return true;
    for (const QString& a : m.Aliases)
        if (!a.isEmpty() && text.compare(a, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Compares start addresses only, so a block that covers addr without starting there does not
// count.
bool hasBlockAt(const TModelProfile& m, uint16_t addr) {
    for (const auto* list : {&m.HeaderBlocks, &m.IoBlocks})
        for (const TBlockDef& b : *list)
            if (b.Addr == addr) return true;
    return false;
}

}  // namespace

// Linear search that returns the first match. Codes stay unique because RegisterModelProfile
// refuses a code already taken.
const TModelProfile* ModelProfileFor(int productType) {
    for (const auto& m : registry().all)
        if (m->ProductType == productType) return m.get();
    return nullptr;
}

std::vector<const TModelProfile*> ModelProfiles() {
    std::vector<const TModelProfile*> v;
    for (const auto& m : registry().all) v.push_back(m.get());
    return v;
}

// The checks run in order: the code is positive and free, Name is non-empty, none of the new names
// matches an existing model, every row is known, and blocks start at NameAddr and CommandAddr. The
// stored copy keeps the const char* pointers of Name, ListName and each Row, so those strings must
// outlive the registration.
bool RegisterModelProfile(const TModelProfile& profile) {
    if (profile.ProductType <= 0 || ModelProfileFor(profile.ProductType)) return false;
    if (!profile.Name || !*profile.Name) return false;
    // An empty ListName or alias is skipped by the isEmpty test below rather than matched.
    const QStringList names =
        QStringList{QLatin1String(profile.Name), QLatin1String(profile.ListName)} + profile.Aliases;
    for (const auto& m : registry().all)
        for (const QString& n : names)
            if (!n.isEmpty() && answersTo(*m, n)) return false;
    for (const TRowAt& r : profile.Rows)
        if (!r.Row || !FindGridRow(QLatin1String(r.Row))) return false;
    if (!hasBlockAt(profile, profile.NameAddr) || !hasBlockAt(profile, profile.CommandAddr)) return false;
    registry().all.push_back(std::make_unique<const TModelProfile>(profile));
    return true;
}

bool UnregisterModelProfile(int productType) {
    Registry& r = registry();
    // The search starts at builtIn, so a built-in code is never removed and returns false. Erasing
    // destroys the profile, and any pointer obtained for it earlier dangles.
    for (size_t i = r.builtIn; i < r.all.size(); ++i)
        if (r.all[i]->ProductType == productType) {
            r.all.erase(r.all.begin() + std::ptrdiff_t(i));
            return true;
        }
    return false;
}

bool IsValidProductType(int code) {
    return ModelProfileFor(code) != nullptr;
}

QString ProductName(int code) {
    const TModelProfile* m = ModelProfileFor(code);
    return m ? QString::fromLatin1(m->Name) : QString();
}

int ChannelCount(int code) {
    const TModelProfile* m = ModelProfileFor(code);
    return m ? m->Channels : 0;
}

int ModelCodeFromText(const QString& text) {
    // " 15 " gives 15. "99" gives 0 unless a model with that code is registered. "beta-net"
    // matches BETAT-NET's list name and gives 13. A numeric text never falls through to the name
    // search.
    const QString t = text.trimmed();
    bool isNumber = false;
    const int n = t.toInt(&isNumber);
    if (isNumber) return IsValidProductType(n) ? n : 0;
    for (const auto& m : registry().all)
        if (answersTo(*m, t)) return m->ProductType;
    return 0;
}

// lo == 0 lets the first code set the minimum. With the built-in models the result is "11", sep,
// "20".
QString ModelCodeRange(const QString& sep) {
    int lo = 0, hi = 0;
    for (const auto& m : registry().all) {
        if (lo == 0 || m->ProductType < lo) lo = m->ProductType;
        if (m->ProductType > hi) hi = m->ProductType;
    }
    return QString::number(lo) + sep + QString::number(hi);
}

QList<TCaptionAssignment> ModelCaptionAssignments(int productType) {
    const TModelProfile* m = ModelProfileFor(productType);
    // An unknown code falls back to the standard caption set.
    return CaptionAssignments(m ? m->Captions : TCaptionSet::Standard);
}

QList<TCaption> ModelCaptions(int productType) {
    const TModelProfile* m = ModelProfileFor(productType);
    return CurrentCaptions(m ? m->Captions : TCaptionSet::Standard);
}

// Compares C strings and returns the first matching row, so a duplicate name resolves to the one
// added first.
int TModelProfile::rowAddress(const TGridRowDef& row) const {
    for (const TRowAt& r : Rows)
        if (std::strcmp(r.Row, row.Name) == 0) return r.Addr;
    return -1;
}

bool TModelProfile::showsMac() const {
    for (const TBlockDef& b : HeaderBlocks)
        if (b.Kind == K::TMACRead) return true;
    return false;
}

// Returns pointers into this profile's own vector, kept in stored order and valid as long as the
// profile lives.
std::vector<const TBlockDef*> TModelProfile::headerBlocks(const TSensorFlags& sensors) const {
    std::vector<const TBlockDef*> out;
    for (const TBlockDef& b : HeaderBlocks)
        if (SensorCondHolds(b.Cond, sensors)) out.push_back(&b);
    return out;
}

std::vector<const TBlockDef*> TModelProfile::ioBlocks(const TSensorFlags& sensors) const {
    std::vector<const TBlockDef*> out;
    for (const TBlockDef& b : IoBlocks)
        if (SensorCondHolds(b.Cond, sensors)) out.push_back(&b);
    return out;
}

// Starts from the fixed greyed set. Example: with MetersBySensors and only Voltage[0] set,
// voltages 2 to 4 and currents 1 to 4 are disabled as well.
TIoLayout TModelProfile::ioLayout(const TSensorFlags& sensors) const {
    TIoLayout l;
    l.Channels = Channels;
    l.ShownPanels = Panels;
    l.Disabled = Greyed;
    if (MetersBySensors)
        for (int n = 1; n <= 4; ++n) {
            if (!sensors.Voltage[n - 1]) l.Disabled.insert(TIoKey::voltage(n));
            if (!sensors.Eletric[n - 1]) l.Disabled.insert(TIoKey::current(n));
        }
    return l;
}

// Only the first TPanelAI block starting at startAddr is used. Each reading is a big-endian word:
// the bytes 01 2C give 300.
QList<QPair<TIoKey, uint16_t>> TModelProfile::analogReadings(uint16_t startAddr, const QByteArray& v) const {
    QList<QPair<TIoKey, uint16_t>> out;
    for (const TBlockDef& b : IoBlocks) {
        if (b.Kind != K::TPanelAI || b.Addr != startAddr) continue;
        // A reply shorter than Shows yields fewer pairs. Registers beyond Shows are ignored.
        for (int i = 0; i < b.Shows.size() && 2 * i + 1 < v.size(); ++i)
            out.append({b.Shows[i], uint16_t((uint8_t(v[2 * i]) << 8) | uint8_t(v[2 * i + 1]))});
        break;
    }
    return out;
}

}  // namespace kvtio
