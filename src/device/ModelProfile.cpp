#include "device/ModelProfile.h"

#include <memory>

namespace kvtio {

namespace {

using K = TDtaType;
using C = TSensorCond;

TBlockDef block(uint16_t addr, uint8_t fr, uint8_t fw, TDtaType kind, uint16_t len, bool refresh,
                TSensorCond cond = C::None, QList<TIoKey> shows = {}) {
    return {addr, fr, fw, kind, len, refresh, cond, std::move(shows)};
}
TBlockDef report(uint16_t addr, uint16_t len, bool refresh = false) {
    return block(addr, 3, 16, K::TReport, len, refresh);
}
TBlockDef deltaReport(uint16_t addr, uint16_t len) {
    return block(addr, 3, 16, K::TReportDeltaAI, len, false);
}
TBlockDef analog(uint16_t addr, uint16_t len, TSensorCond cond, QList<TIoKey> shows) {
    return block(addr, 3, 0, K::TPanelAI, len, true, cond, std::move(shows));
}
TBlockDef inputs(uint16_t addr, uint16_t len) {
    return block(addr, 2, 0, K::TPanelDI, len, true);
}
TBlockDef coils(uint16_t addr, uint16_t len) {
    return block(addr, 1, 5, K::TPanelDO, len, true);
}

TModelProfile named(int code, const char* name, int channels, uint16_t nameAddr, uint16_t commandAddr,
                    uint16_t doAddr) {
    TModelProfile m;
    m.ProductType = code;
    m.Name = name;
    m.Channels = channels;
    m.NameAddr = nameAddr;
    m.CommandAddr = commandAddr;
    m.DoAddr = doAddr;
    return m;
}

// Models 11 to 19: name, versions, clock, command register, and the logic
// instructions where the model has them.
TModelProfile ofEleven(int code, const char* name, int channels, bool logic) {
    TModelProfile m = named(code, name, channels, 4232, 179, 0);
    m.HeaderBlocks = {block(4232, 3, 0, K::TLabel3, 16, false), block(180, 3, 0, K::TRversion, 1, false),
                      block(181, 3, 0, K::TYversion, 1, false), block(106, 3, 16, K::Tbcd, 4, true),
                      block(179, 3, 6, K::TButtons, 1, false)};
    for (int i = 0; logic && i < LogicRows; ++i) {
        const auto addr = uint16_t(LogicFirstAddress + LogicRowStride * i);
        m.LogicAddrs.append(addr);
        m.HeaderBlocks.push_back(block(addr, 3, 16, K::Tlogic, 4, false));
    }
    return m;
}

// The panels of eight lamps and switches, the thermometers and channels 1 and 2.
void panelsWithThermometer(TModelProfile& m) {
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::Thermometers, TIoPanel::AnalogLow};
}
void noAnalogInputs(TModelProfile& m) {
    m.Greyed += {TIoKey::voltage(1), TIoKey::voltage(2), TIoKey::current(1), TIoKey::current(2),
                 TIoKey::temperature(1)};
}
// Four-channel models show the panels of eight: the upper half stays grey.
void upperHalfOfFour(TModelProfile& m) {
    for (int k = 5; k <= 8; ++k) m.Greyed += {TIoKey::output(k), TIoKey::lamp(k)};
}

TModelProfile alpha(int code) {
    TModelProfile m = ofEleven(code, code == ptAlphaNet ? "ALPHA-NET" : "ALPHA-CELL", 8, true);
    m.IoBlocks = {inputs(32, 8), coils(0, 8), report(236, 1, true), report(235, 1)};
    m.Report.Do = 235;
    m.Report.Di = 236;
    panelsWithThermometer(m);
    noAnalogInputs(m);
    return m;
}

TModelProfile beta(int code) {
    TModelProfile m = ofEleven(code, code == ptBetaNet ? "BETAT-NET" : "BETAT-CELL", 4, true);
    m.IoBlocks = {inputs(32, 4), coils(0, 4),
                  analog(80, 8, C::None, {TIoKey::temperature(1), TIoKey::temperature(2)})};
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
    TReportRegisters& r = m.Report;
    r.Do = 235;
    r.Di = 236;
    r.TempEnable = 237;
    r.TempType = 248;
    r.TempRange = 239;
    r.TempChange = 251;
    r.AnalogEnable = 238;
    r.Channels = 2;
    r.Type = {249, 250, -1, -1};
    // Each channel has one rule, whichever transducer it carries.
    r.VoltageRange = r.CurrentRange = {242, 245, -1, -1};
    r.VoltageChange = r.CurrentChange = {252, 253, -1, -1};
    panelsWithThermometer(m);
    upperHalfOfFour(m);
    m.MetersBySensors = true;
    return m;
}

TModelProfile gamma(int code) {
    TModelProfile m = ofEleven(code, code == ptGammaNet ? "GAMMA-NET" : "GAMMA-CELL", 16, false);
    m.IoBlocks = {coils(0, 16), report(235, 1)};
    m.Report.Do = 235;
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::SwitchesHigh};
    noAnalogInputs(m);
    return m;
}

TModelProfile delta(int code) {
    const char* name = code == ptDeltaCell ? "DELTA-CELL" : code == ptDeltaRf ? "DELTA-RF" : "DELTA-RF-C";
    TModelProfile m = ofEleven(code, name, 4, true);
    m.IoBlocks = {inputs(32, 4), coils(0, 4)};
    // DELTA-RF has no report settings.
    if (code != ptDeltaRf) {
        for (uint16_t a : {1280, 1281, 1283}) m.IoBlocks.push_back(deltaReport(a, 1));
        for (uint16_t a = 1312; a <= 1315; ++a) m.IoBlocks.push_back(deltaReport(a, 1));
        for (uint16_t a : {1520, 1523, 1544, 1547, 1568, 1571, 1592, 1595}) m.IoBlocks.push_back(deltaReport(a, 3));
        for (uint16_t first : {1728, 1744, 1776, 1792})
            for (uint16_t a = first; a < first + 4; ++a) m.IoBlocks.push_back(deltaReport(a, 1));
        TReportRegisters& r = m.Report;
        r.Do = 1280;
        r.Di = 1281;
        r.AnalogEnable = 1283;
        r.Channels = 4;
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
    for (int k = 0; k < 4; ++k) m.IoBlocks.push_back(analog(uint16_t(96 + k), 1, currentOf[k], {TIoKey::current(k + 1)}));
    for (int k = 0; k < 4; ++k) m.IoBlocks.push_back(analog(uint16_t(88 + k), 1, voltageOf[k], {TIoKey::voltage(k + 1)}));
    m.Panels = {TIoPanel::Lamps, TIoPanel::SwitchesLow, TIoPanel::AnalogLow, TIoPanel::AnalogHigh};
    upperHalfOfFour(m);
    m.MetersBySensors = true;
    return m;
}

TModelProfile epsilon() {
    TModelProfile m = named(ptEpsilon, "EPSILON", 8, 25052, 25068, 1280);
    m.Epsilon = true;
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

const std::vector<TModelProfile>& profiles() {
    static const std::vector<TModelProfile> all = [] {
        std::vector<TModelProfile> v;
        v.push_back(alpha(ptAlphaNet));
        v.push_back(alpha(ptAlphaCell));
        v.push_back(beta(ptBetaNet));
        v.push_back(beta(ptBetaCell));
        v.push_back(gamma(ptGammaNet));
        v.push_back(gamma(ptGammaCell));
        v.push_back(delta(ptDeltaCell));
        v.push_back(delta(ptDeltaRf));
        v.push_back(delta(ptDeltaRfC));
        v.push_back(epsilon());
        for (TModelProfile& m : v) m.Greyed.insert(TIoKey::temperature(2));  // the spare thermometer
        return v;
    }();
    return all;
}

bool inMask(uint32_t mask, int code) {
    return code >= 0 && code < 32 && (mask >> code) & 1u;
}

}  // namespace

const TModelProfile* ModelProfileFor(int productType) {
    if (productType < ptAlphaNet || productType > ptEpsilon) return nullptr;
    return &profiles()[size_t(productType - ptAlphaNet)];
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

int TModelProfile::rowAddress(const TGridRowDef& row) const {
    if (Epsilon) return row.AddrEps;
    return inMask(row.Models, ProductType) ? row.Addr : -1;
}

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

QList<QPair<TIoKey, uint16_t>> TModelProfile::analogReadings(uint16_t startAddr, const QByteArray& v) const {
    QList<QPair<TIoKey, uint16_t>> out;
    for (const TBlockDef& b : IoBlocks) {
        if (b.Kind != K::TPanelAI || b.Addr != startAddr) continue;
        for (int i = 0; i < b.Shows.size() && 2 * i + 1 < v.size(); ++i)
            out.append({b.Shows[i], uint16_t((uint8_t(v[2 * i]) << 8) | uint8_t(v[2 * i + 1]))});
        break;
    }
    return out;
}

}  // namespace kvtio
