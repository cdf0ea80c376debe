#include "device/RowIds.h"

#include <QHash>

#include "device/RegisterMap.h"

namespace kvtio {

namespace {

const QList<TRowInfo> kRows = {
    {"cxMultiEditorRowDevname", "device-name", "mcu", false, true},
    {"cxMultiEditorRow485ParamEps", "rs485", "mcu", false, false},
    {"cxMultiEditorRow485Param", "rs485", "mcu", false, false},
    {"cxMultiEditorRow485mode", "rs485-mode", "mcu", false, false},
    {"cxMultiEditorRowFwUpEnable", "firmware-upgrade-enable", "mcu", false, false},
    {"cxMultiEditorRowOutStick", "output-hold", "mcu", false, false},
    {"cxMultiEditorRowmodbusaddr", "modbus-address", "mcu", false, true},
    {"cxMultiEditorRowCloudRegisterIMEI", "register-packet", "socket-client", false, false},
    {"cxMultiEditorRowCloudRegister", "register-packet", "socket-client", false, false},
    {"cxMultiEditorRowRegisterSend", "register-send", "socket-client", false, false},
    {"cxMultiEditorRowRegisterUser", "register-custom", "socket-client", false, false},
    {"cxMultiEditorRowtcpcIP", "tcp-client-host", "socket-client", false, false},
    {"cxMultiEditorRowtcpcPort", "tcp-client-port", "socket-client", false, false},
    {"cxMultiEditorRowtcpMonitor", "listen-port", "socket-client", false, true},
    {"cxMultiEditorRowloramode", "lora-mode", "lora", false, false},
    {"cxMultiEditorRowloraSPD", "lora-speed", "lora", false, false},
    {"cxMultiEditorRowloraAddr", "lora-address", "lora", false, false},
    {"cxMultiEditorRowloraChannel", "lora-channel", "lora", false, false},
    {"cxMultiEditorRowloraPower", "lora-power", "lora", false, false},
    {"cxMultiEditorRowloraCorrect", "lora-fec", "lora", false, false},
    {"cxMultiEditorlorapointAddr", "lora-point-address", "lora", false, false},
    {"cxMultiEditorlorapointChannel", "lora-point-channel", "lora", false, false},
    {"cxMultiEditorRowloraNID", "lora-nid", "lora", false, false},
    {"cxMultiEditorRowloraAID", "lora-aid", "lora", false, false},
    {"cxMultiEditorRowusername", "username", "wifi", false, false},
    {"cxMultiEditorRowpassword", "password", "wifi", true, false},
    {"cxMultiEditorRowwifiSta", "wifi-mode", "wifi", false, false},
    {"cxMultiEditorRowwifissid", "ap-ssid", "wifi", false, true},
    {"cxMultiEditorRowwifipwd", "ap-password", "wifi", true, false},
    {"cxMultiEditorRowstassid", "sta-ssid", "wifi", false, false},
    {"cxMultiEditorRowstapwd", "sta-password", "wifi", true, false},
    {"cxMultiEditorRowWanLan", "wan-lan", "wan-lan", false, false},
    {"cxMultiEditorRowWanIPMode", "wan-ip-mode", "wan-lan", false, false},
    {"cxMultiEditorRowWanIP", "wan-ip", "wan-lan", false, true},
    {"cxMultiEditorRowWanN", "wan-netmask", "wan-lan", false, false},
    {"cxMultiEditorRowWanG", "wan-gateway", "wan-lan", false, false},
    {"cxMultiEditorRowLanIP", "lan-ip", "wan-lan", false, true},
    {"cxMultiEditorLannetmask", "lan-netmask", "wan-lan", false, false},
    {"cxMultiEditorRowDns1", "dns1", "wan-lan", false, false},
    {"cxMultiEditorRowAPNaddr", "apn", "apn", false, false},
    {"cxMultiEditorRowAPNuser", "apn-user", "apn", false, false},
    {"cxMultiEditorRowAPNcode", "apn-password", "apn", true, false},
    {"cxMultiEditorRowtemperatureCalibration", "temperature-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationV1", "voltage1-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationA1", "current1-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationA2", "current2-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationV2", "voltage2-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationA3", "current3-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationV3", "voltage3-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationV4", "voltage4-calibration", "calibration", false, true},
    {"cxMultiEditorRowCalibrationA4", "current4-calibration", "calibration", false, true},
    {"cxMultiEditorRowworkmodem", "work-mode", "advanced", false, false},
    {"cxMultiEditorRowSocketAURL", "socket-a-host", "socket", false, false},
    {"cxMultiEditorRowSocketARemoteport", "socket-a-remote-port", "socket", false, false},
    {"cxMultiEditorRowSocketALocalport", "socket-a-local-port", "socket", false, true},
    {"cxMultiEditorRowSocketARegisterChoice", "socket-a-register-packet", "register", false, false},
    {"cxMultiEditorRowSocketARegisterSend", "socket-a-register-send", "register", false, false},
    {"cxMultiEditorRowSocketAUserRegister", "socket-a-register-custom", "register", false, false},
    {"cxMultiEditorRowWebUsername", "web-username", "web", false, false},
    {"cxMultiEditorRowWebPassword", "web-password", "web", true, false},
    {"cxMultiEditorRowWebport", "web-port", "web", false, false},
};

}  // namespace

const QList<TRowInfo>& RowInfos() { return kRows; }

const TRowInfo* FindRowInfo(const QString& idOrName) {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> m;
        for (int i = 0; i < kRows.size(); ++i) {
            m.insert(kRows[i].name(), i);
            if (!m.contains(kRows[i].id())) m.insert(kRows[i].id(), i);
        }
        return m;
    }();
    const auto it = index.constFind(idOrName);
    return it == index.constEnd() ? nullptr : &kRows[*it];
}

QString RowIdOf(const QString& rowName) {
    const TRowInfo* r = FindRowInfo(rowName);
    return r ? r->id() : rowName;
}

QString ResolveRowName(const TRegisterMap& map, const QString& idOrName) {
    if (map.rowTemplate(idOrName)) return idOrName;
    for (const TRowInfo& r : kRows)
        if (r.id() == idOrName && map.rowTemplate(r.name())) return r.name();
    return QString();
}

}  // namespace kvtio
