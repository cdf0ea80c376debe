/*
 * Holds the table of every parameter-grid row and builds register maps from it: a model's profile
 * gives each row's address plus its header and IO blocks, and the fitted transducers decide which
 * rows and blocks are kept. BuildRegisterMap fills the row templates, the rowless blocks keyed by
 * start address and 253 device-name probes, and SharedRegisterMap caches one built map per model
 * and sensor set behind a mutex. The lookups on TRegisterMap search these containers linearly, and
 * the grid-row helpers resolve captions and addresses from the static table.
 */
#include "device/RegisterMap.h"

#include <QHash>
#include <QMutex>

#include "device/ModelProfile.h"
#include "util/SessionContext.h"

namespace kvtio {

namespace {

using K = TDtaType;
using C = TSensorCond;

// Each macro expands to a captions array followed by the editor count, so every entry below lists
// name, captions, count, kind, length and condition in TGridRowDef's field order; unused caption
// slots stay nullptr, which caption() turns into an empty string.
#define ONE(c) {c, nullptr, nullptr, nullptr}, 1
// Calibration rows have two editors: the given slope caption and a fixed second caption.
#define CAL(c) {c, "偏移", nullptr, nullptr}, 2
#define RS485 {"RS485波特率", "校验位", "数据位", "停止位"}, 4

// addRows walks this vector in order, so FBindQueue and the grid share it; the two RS485 rows have
// the same captions and differ only by name, and the profile's rowAddress decides which of them a
// model has.
const std::vector<TGridRowDef> kRows = {
    {"device-name", ONE("设备名称"), K::Tstring, 16, C::None},
    {"rs485-from-9600", RS485, K::TRFC2217, 2, C::None},
    {"rs485", RS485, K::TRFC2217, 2, C::None},
    {"rs485-mode", ONE("Rs485模式(1.主机 2.从机)"), K::Tchoice, 1, C::None},
    {"firmware-upgrade-enable", ONE("固件升级使能(0:不升级 1:升级)"), K::Tdata, 1, C::None},
    {"output-hold", ONE("输出保持状态(1.一直保持 2.重启保持，断电不保持 3.一直不保持)"), K::Tchoice, 1, C::None},
    {"modbus-address", ONE("主从机地址(1-253)"), K::Tdata, 1, C::None},
    {"register-packet-imei", ONE("注册包（1.KVT云 2.IMEI 3.自定义 4.关闭）"), K::Tchoice, 1, C::None},
    {"register-packet", ONE("注册包（1.KVT云 2.MAC 3.自定义 4.关闭）"), K::Tchoice, 1, C::None},
    {"register-send", ONE("注册包发送方式(1.连接时发送 2.随数据发送 3.都发送)"), K::Tchoice, 1, C::None},
    {"register-custom", ONE("自定义注册包"), K::Tstring, 20, C::None},
    {"tcp-client-host", ONE("tcpc远程连接地址"), K::Tstring, 32, C::None},
    {"tcp-client-port", ONE("tcpc远程连接端口(1-65535)"), K::Tdata, 1, C::None},
    {"listen-port", ONE("tcps/udps监听端口(1-65535)"), K::TTCPPort, 1, C::None},
    {"lora-mode", ONE("lora工作模式(1.透传 2.定点)"), K::Tchoice, 1, C::None},
    {"lora-speed", ONE("空中速率等级SPD(1-10)"), K::Tdata, 1, C::None},
    {"lora-address", ONE("目标地址"), K::Tdata, 1, C::None},
    {"lora-channel", ONE("信道"), K::Tdata, 1, C::None},
    {"lora-power", ONE("发射功率"), K::Tdata, 1, C::None},
    {"lora-fec", ONE("前向纠错(1:ON 0:OFF)"), K::Tchoice, 1, C::None},
    {"lora-point-address", ONE("定点发送地址"), K::Tdata, 1, C::None},
    {"lora-point-channel", ONE("定点发送信道"), K::Tdata, 1, C::None},
    {"lora-nid", ONE("NID(00000001-FFFFFFFE)"), K::TID, 4, C::None},
    {"lora-aid", ONE("AID(00000001-FFFFFFFE)"), K::TID, 4, C::None},
    {"username", ONE("username"), K::Tstring, 8, C::None},
    {"password", ONE("password"), K::Tstring, 8, C::None},
    {"wifi-mode", ONE("wifi AP/STA(1.AP 2.STA)"), K::Tchoice, 1, C::None},
    {"ap-ssid", ONE("AP SSID"), K::Tstring, 16, C::None},
    {"ap-password", ONE("AP PWD"), K::Tstring, 16, C::None},
    {"sta-ssid", ONE("STA SSID"), K::Tstring, 16, C::None},
    {"sta-password", ONE("STA PWD"), K::Tstring, 16, C::None},
    {"wan-lan", ONE("Wan/lan(1.WAN 2.LAN)"), K::Tchoice, 1, C::None},
    {"wan-ip-mode", ONE("WAN-ipmode(1. DHCP 2.STATIC)"), K::Tchoice, 1, C::None},
    {"wan-ip", ONE("WAN-IP"), K::Tip, 2, C::None},
    {"wan-netmask", ONE("WAN-netmask"), K::Tip, 2, C::None},
    {"wan-gateway", ONE("WAN-gateway"), K::Tip, 2, C::None},
    {"lan-ip", ONE("Lan-ip"), K::Tip, 2, C::None},
    {"lan-netmask", ONE("Lan-netmask"), K::Tip, 2, C::None},
    {"dns1", ONE("dns1"), K::Tip, 2, C::None},
    {"apn", ONE("APN地址"), K::Tstring, 11, C::None},
    {"apn-user", ONE("APN用户名"), K::Tstring, 11, C::None},
    {"apn-password", ONE("APN密码"), K::Tstring, 11, C::None},
    {"temperature-calibration", CAL("温度自校准  斜率"), K::TCalibration, 2, C::None},
    {"voltage1-calibration", CAL("电压1自校准  斜率"), K::TCalibration, 2, C::V1},
    {"current1-calibration", CAL("电流1自校准  斜率"), K::TCalibration, 2, C::A1},
    {"current2-calibration", CAL("电流2自校准  斜率"), K::TCalibration, 2, C::A2},
    {"voltage2-calibration", CAL("电压2自校准  斜率"), K::TCalibration, 2, C::V2},
    {"current3-calibration", CAL("电流3自校准  斜率"), K::TCalibration, 2, C::A3},
    {"voltage3-calibration", CAL("电压3自校准  斜率"), K::TCalibration, 2, C::V3},
    {"voltage4-calibration", CAL("电压4自校准  斜率"), K::TCalibration, 2, C::V4},
    {"current4-calibration", CAL("电流4自校准  斜率"), K::TCalibration, 2, C::A4},
    {"work-mode", ONE("工作模式寄存器(1.MODBUS模式 2.固件升级)"), K::Tchoice, 1, C::None},
    {"socket-a-host", ONE("SocketA URL"), K::Tstring, 32, C::None},
    {"socket-a-remote-port", ONE("SocketA远程端口号(1-65535)"), K::Tdata, 1, C::None},
    {"socket-a-local-port", ONE("SocketA本地端口号(1-65535)"), K::Tdata, 1, C::None},
    {"socket-a-register-packet", ONE("SocketA注册包选择(1.Cloud 2.IMEIMAC 3.自定义 4.关闭)"), K::Tchoice, 1, C::None},
    {"socket-a-register-send", ONE("SocketA注册包发送方式"), K::Tchoice, 1, C::None},
    {"socket-a-register-custom", ONE("SocketA自定义注册包"), K::Tstring, 32, C::None},
    {"web-username", ONE("网页用户名"), K::Tstring, 8, C::None},
    {"web-password", ONE("网页密码"), K::Tstring, 8, C::None},
    {"web-port", ONE("网页端口号"), K::Tdata, 1, C::None},
};

#undef ONE
#undef CAL
#undef RS485

}  // namespace

// Matches what QueryData queues: one read per row template plus one per rowless block; probes are
// not counted.
int TRegisterMap::readAllCount() const {
    return int(FBindQueue.size()) + FDataDictionary.size();
}

QList<uint16_t> TRegisterMap::logicAddresses() const {
    QList<uint16_t> addrs;
    for (const auto& [key, tpl] : FDataDictionary)
        if (tpl->DataType == TDtaType::Tlogic) addrs.append(key);
    return addrs;
}

TSensorFlags TSensorFlags::FromContext(const TSessionContext& ctx) {
    TSensorFlags s;
    s.Eletric = ctx.IsEletric;
    s.Voltage = ctx.IsVoltage;
    return s;
}

// Starts from all false, unlike the struct's default of voltage on every channel, so missing or
// unknown letters mean no transducer. E.g. "A,v, ,x" gives current on 1, voltage on 2 and nothing
// on 3 and 4; entries past the fourth are ignored.
TSensorFlags TSensorFlags::FromLetters(const QString& letters) {
    TSensorFlags s;
    s.Eletric.fill(false);
    s.Voltage.fill(false);
    const QStringList parts = letters.split(QLatin1Char(','));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        const QString p = parts[i].trimmed().toUpper();
        s.Eletric[i] = p == QLatin1String("A");
        s.Voltage[i] = p == QLatin1String("V");
    }
    return s;
}

// The combined conditions test channels 1 and 2 only; a value outside the enumerators falls
// through to false.
bool SensorCondHolds(TSensorCond c, const TSensorFlags& s) {
    switch (c) {
        case TSensorCond::None:
            return true;
        case TSensorCond::V1:
            return s.Voltage[0];
        case TSensorCond::V2:
            return s.Voltage[1];
        case TSensorCond::V3:
            return s.Voltage[2];
        case TSensorCond::V4:
            return s.Voltage[3];
        case TSensorCond::A1:
            return s.Eletric[0];
        case TSensorCond::A2:
            return s.Eletric[1];
        case TSensorCond::A3:
            return s.Eletric[2];
        case TSensorCond::A4:
            return s.Eletric[3];
        case TSensorCond::BothV12:
            return s.Voltage[0] && s.Voltage[1];
        case TSensorCond::BothA12:
            return s.Eletric[0] && s.Eletric[1];
        case TSensorCond::AnyV12:
            return s.Voltage[0] || s.Voltage[1];
        case TSensorCond::AnyA12:
            return s.Eletric[0] || s.Eletric[1];
    }
    return false;
}

QString TGridRowDef::caption(int editor) const {
    // An index outside the editor count or a null caption slot gives an empty string.
    if (editor < 0 || editor >= EditorCount || !Captions[editor]) return QString();
    return QString::fromUtf8(Captions[editor]);
}

QStringList TGridRowDef::captions() const {
    QStringList l;
    for (int i = 0; i < EditorCount; ++i) l << caption(i);
    return l;
}

int TGridRowDef::addressFor(int productType) const {
    const TModelProfile* m = ModelProfileFor(productType);
    // An unknown product type gives -1, just like a row the model lacks; sensor conditions are not
    // checked here.
    return m ? m->rowAddress(*this) : -1;
}

const std::vector<TGridRowDef>& GridRowDefs() {
    return kRows;
}

const TGridRowDef* FindGridRow(const QString& name) {
    // Exact-name linear search returning a pointer into the static const table, so the pointer
    // stays valid for the program's life.
    for (const auto& r : kRows)
        if (name == QLatin1String(r.Name)) return &r;
    return nullptr;
}

const TDataBind* TRegisterMap::rowTemplate(const QString& rowName) const {
    // Only templates with a row are compared; the first matching name wins.
    for (const auto& b : FBindQueue)
        if (b->Row && rowName == QLatin1String(b->Row->Name)) return b.get();
    return nullptr;
}

QList<const TGridRowDef*> TRegisterMap::rows() const {
    QList<const TGridRowDef*> l;
    for (const auto& b : FBindQueue) l.append(b->Row);
    return l;
}

uint16_t TRegisterMap::doBaseAddress() const {
    return Profile ? Profile->DoAddr : 0;
}

const TDataBind* TRegisterMap::doTemplate() const {
    // Unknown models give base address 0; the kind check keeps any other block that sits at that
    // address from being returned.
    const TDataBind* t = FDataDictionary.value(doBaseAddress());
    return t && t->DataType == TDtaType::TPanelDO ? t : nullptr;
}

const TDataBind* TRegisterMap::commandTemplate() const {
    // Null without a profile or when no block sits at the command address.
    return Profile ? FDataDictionary.value(Profile->CommandAddr) : nullptr;
}

namespace {

void addData(TRegisterMap& m, const TBlockDef& d) {
    auto b = std::make_unique<TDataBind>();
    b->FunCodeR = d.FunCodeR;
    b->FunCodeW = d.FunCodeW;
    b->StartAddr = d.Addr;
    b->Len = d.Len;
    b->DataType = d.Kind;
    b->IsRefresh = d.Refresh;
    // A second block with the same start address is dropped, because TOrderedDict::insert refuses
    // duplicate keys.
    m.FDataDictionary.insert(d.Addr, std::move(b));
}

void addRows(TRegisterMap& m) {
    for (const auto& r : kRows) {
        const int addr = m.Profile->rowAddress(r);
        // A row is skipped when the profile gives it no address (negative) or its transducer is
        // not fitted; kept rows read with function 3 and write with 16, and Row points into the
        // static table.
        if (addr < 0 || !SensorCondHolds(r.Cond, m.Sensors)) continue;
        auto b = std::make_unique<TDataBind>();
        b->FunCodeR = 3;
        b->FunCodeW = 16;
        b->StartAddr = uint16_t(addr);
        b->Len = r.Len;
        b->DataType = r.Kind;
        b->Row = &r;
        m.FBindQueue.push_back(std::move(b));
    }
}

void addProbes(TRegisterMap& m) {
    // One probe per slave id 1 to 253, each reading 16 registers at the profile's name address
    // with no write code; a profile is always set here, because BuildRegisterMap returns early
    // without one.
    for (int id = 1; id <= 253; ++id) {
        auto b = std::make_unique<TDataBind>();
        b->DevId = uint8_t(id);
        b->FunCodeR = 3;
        b->FunCodeW = 0;
        b->StartAddr = m.Profile->NameAddr;
        b->Len = 16;
        b->DataType = K::Tdata;
        m.FSearchQueue.insert(uint16_t(id), std::move(b));
    }
}

}  // namespace

std::unique_ptr<TRegisterMap> BuildRegisterMap(int productType, const TSensorFlags& sensors) {
    auto m = std::make_unique<TRegisterMap>();
    m->Sensors = sensors;
    m->Profile = ModelProfileFor(productType);
    // Without a profile the map stays empty with ProductType 0, so readAllCount is 0 and a
    // read-all queues nothing.
    if (!m->Profile) return m;
    m->ProductType = productType;
    // Some models list their header blocks before the grid rows, the others after.
    if (m->Profile->HeaderBlocksFirst) {
        for (const TBlockDef* b : m->Profile->headerBlocks(sensors)) addData(*m, *b);
        addRows(*m);
    } else {
        addRows(*m);
        for (const TBlockDef* b : m->Profile->headerBlocks(sensors)) addData(*m, *b);
    }
    addProbes(*m);
    // Switches 1-16 map to bits 0-7 and then 0-7 again, e.g. switch 11 gives (11 - 1) % 8 = 2
    // within its own coil byte; lamps 1-8 take bits 0-7 of the DI byte.
    for (int k = 1; k <= 16; ++k) m->IoBits.SwitchBit[k - 1] = (k - 1) % 8;
    for (int k = 1; k <= 8; ++k) m->IoBits.LampBit[k - 1] = k - 1;
    // IO blocks come after the header blocks in FDataDictionary and follow the same
    // duplicate-address rule.
    for (const TBlockDef* b : m->Profile->ioBlocks(sensors)) addData(*m, *b);
    return m;
}

std::shared_ptr<const TRegisterMap> SharedRegisterMap(int productType, const TSensorFlags& sensors) {
    // Eight flags make the key beside the code; a map is some hundred
    // allocations (the id scan's 253 probes among them), far dearer than
    // the look-up.
    int bits = 0;
    // Current flags fill bits 0-3 and voltage flags bits 4-7, below the product type shifted up 8.
    // E.g. type 13 with voltage on channels 1 and 2 only: bits = 0x30, key = 13 << 8 | 0x30 =
    // 3376.
    for (size_t c = 0; c < 4; ++c) {
        bits |= int(sensors.Eletric[c]) << c;
        bits |= int(sensors.Voltage[c]) << (c + 4);
    }
    const qint64 key = qint64(productType) << 8 | bits;
    // Function-local statics are set up once; the mutex covers both lookup and build, so
    // concurrent callers asking for a new key wait instead of building it twice, and cached maps
    // are never removed.
    static QMutex lock;
    static QHash<qint64, std::shared_ptr<const TRegisterMap>> maps;
    const QMutexLocker locked(&lock);
    auto it = maps.find(key);
    // Unknown product types are cached as well, as empty maps.
    if (it == maps.end()) it = maps.insert(key, BuildRegisterMap(productType, sensors));
    return *it;
}

bool TRegisterMap::hasKind(TDtaType kind) const {
    // Only the rowless blocks are searched; row templates and probes are not.
    for (const auto& [key, tpl] : FDataDictionary)
        if (tpl->DataType == kind) return true;
    return false;
}

}  // namespace kvtio
