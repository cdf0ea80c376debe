/*
 * Keeps the fixed table of grid rows and answers lookups on it. FindRowInfo maps any accepted text
 * to a row through a hash that is built on the first call. RowIdOf and RowLegacyName translate
 * through FindRowInfo and hand back unknown text unchanged. ResolveRowName instead walks the table
 * against a register map, so it picks the variant a model actually has. The pointers and
 * references returned point into the table itself, which is never changed.
 */
#include "device/RowIds.h"

#include <QHash>

#include "device/RegisterMap.h"

namespace kvtio {

namespace {

// Kept in grid order; each entry is key, id, version 1 name, category, password flag and identity
// flag. "rs485-from-9600" and "register-packet-imei" sit directly before the rows whose key is
// their shared id, and the lookup index depends on that order.
const QList<TRowInfo> kRows = {
    {"device-name", "device-name", "cxMultiEditorRowDevname", "mcu", false, true},
    {"rs485-from-9600", "rs485", "cxMultiEditorRow485ParamEps", "mcu", false, false},
    {"rs485", "rs485", "cxMultiEditorRow485Param", "mcu", false, false},
    {"rs485-mode", "rs485-mode", "cxMultiEditorRow485mode", "mcu", false, false},
    {"firmware-upgrade-enable", "firmware-upgrade-enable", "cxMultiEditorRowFwUpEnable", "mcu", false, false},
    {"output-hold", "output-hold", "cxMultiEditorRowOutStick", "mcu", false, false},
    {"modbus-address", "modbus-address", "cxMultiEditorRowmodbusaddr", "mcu", false, true},
    {"register-packet-imei", "register-packet", "cxMultiEditorRowCloudRegisterIMEI", "socket-client", false, false},
    {"register-packet", "register-packet", "cxMultiEditorRowCloudRegister", "socket-client", false, false},
    {"register-send", "register-send", "cxMultiEditorRowRegisterSend", "socket-client", false, false},
    {"register-custom", "register-custom", "cxMultiEditorRowRegisterUser", "socket-client", false, false},
    {"tcp-client-host", "tcp-client-host", "cxMultiEditorRowtcpcIP", "socket-client", false, false},
    {"tcp-client-port", "tcp-client-port", "cxMultiEditorRowtcpcPort", "socket-client", false, false},
    {"listen-port", "listen-port", "cxMultiEditorRowtcpMonitor", "socket-client", false, true},
    {"lora-mode", "lora-mode", "cxMultiEditorRowloramode", "lora", false, false},
    {"lora-speed", "lora-speed", "cxMultiEditorRowloraSPD", "lora", false, false},
    {"lora-address", "lora-address", "cxMultiEditorRowloraAddr", "lora", false, false},
    {"lora-channel", "lora-channel", "cxMultiEditorRowloraChannel", "lora", false, false},
    {"lora-power", "lora-power", "cxMultiEditorRowloraPower", "lora", false, false},
    {"lora-fec", "lora-fec", "cxMultiEditorRowloraCorrect", "lora", false, false},
    {"lora-point-address", "lora-point-address", "cxMultiEditorlorapointAddr", "lora", false, false},
    {"lora-point-channel", "lora-point-channel", "cxMultiEditorlorapointChannel", "lora", false, false},
    {"lora-nid", "lora-nid", "cxMultiEditorRowloraNID", "lora", false, false},
    {"lora-aid", "lora-aid", "cxMultiEditorRowloraAID", "lora", false, false},
    {"username", "username", "cxMultiEditorRowusername", "wifi", false, false},
    {"password", "password", "cxMultiEditorRowpassword", "wifi", true, false},
    {"wifi-mode", "wifi-mode", "cxMultiEditorRowwifiSta", "wifi", false, false},
    {"ap-ssid", "ap-ssid", "cxMultiEditorRowwifissid", "wifi", false, true},
    {"ap-password", "ap-password", "cxMultiEditorRowwifipwd", "wifi", true, false},
    {"sta-ssid", "sta-ssid", "cxMultiEditorRowstassid", "wifi", false, false},
    {"sta-password", "sta-password", "cxMultiEditorRowstapwd", "wifi", true, false},
    {"wan-lan", "wan-lan", "cxMultiEditorRowWanLan", "wan-lan", false, false},
    {"wan-ip-mode", "wan-ip-mode", "cxMultiEditorRowWanIPMode", "wan-lan", false, false},
    {"wan-ip", "wan-ip", "cxMultiEditorRowWanIP", "wan-lan", false, true},
    {"wan-netmask", "wan-netmask", "cxMultiEditorRowWanN", "wan-lan", false, false},
    {"wan-gateway", "wan-gateway", "cxMultiEditorRowWanG", "wan-lan", false, false},
    {"lan-ip", "lan-ip", "cxMultiEditorRowLanIP", "wan-lan", false, true},
    {"lan-netmask", "lan-netmask", "cxMultiEditorLannetmask", "wan-lan", false, false},
    {"dns1", "dns1", "cxMultiEditorRowDns1", "wan-lan", false, false},
    {"apn", "apn", "cxMultiEditorRowAPNaddr", "apn", false, false},
    {"apn-user", "apn-user", "cxMultiEditorRowAPNuser", "apn", false, false},
    {"apn-password", "apn-password", "cxMultiEditorRowAPNcode", "apn", true, false},
    {"temperature-calibration", "temperature-calibration", "cxMultiEditorRowtemperatureCalibration", "calibration", false, true},
    {"voltage1-calibration", "voltage1-calibration", "cxMultiEditorRowCalibrationV1", "calibration", false, true},
    {"current1-calibration", "current1-calibration", "cxMultiEditorRowCalibrationA1", "calibration", false, true},
    {"current2-calibration", "current2-calibration", "cxMultiEditorRowCalibrationA2", "calibration", false, true},
    {"voltage2-calibration", "voltage2-calibration", "cxMultiEditorRowCalibrationV2", "calibration", false, true},
    {"current3-calibration", "current3-calibration", "cxMultiEditorRowCalibrationA3", "calibration", false, true},
    {"voltage3-calibration", "voltage3-calibration", "cxMultiEditorRowCalibrationV3", "calibration", false, true},
    {"voltage4-calibration", "voltage4-calibration", "cxMultiEditorRowCalibrationV4", "calibration", false, true},
    {"current4-calibration", "current4-calibration", "cxMultiEditorRowCalibrationA4", "calibration", false, true},
    {"work-mode", "work-mode", "cxMultiEditorRowworkmodem", "advanced", false, false},
    {"socket-a-host", "socket-a-host", "cxMultiEditorRowSocketAURL", "socket", false, false},
    {"socket-a-remote-port", "socket-a-remote-port", "cxMultiEditorRowSocketARemoteport", "socket", false, false},
    {"socket-a-local-port", "socket-a-local-port", "cxMultiEditorRowSocketALocalport", "socket", false, true},
    {"socket-a-register-packet", "socket-a-register-packet", "cxMultiEditorRowSocketARegisterChoice", "register", false, false},
    {"socket-a-register-send", "socket-a-register-send", "cxMultiEditorRowSocketARegisterSend", "register", false, false},
    {"socket-a-register-custom", "socket-a-register-custom", "cxMultiEditorRowSocketAUserRegister", "register", false, false},
    {"web-username", "web-username", "cxMultiEditorRowWebUsername", "web", false, false},
    {"web-password", "web-password", "cxMultiEditorRowWebPassword", "web", true, false},
    {"web-port", "web-port", "cxMultiEditorRowWebport", "web", false, false},
};

}  // namespace

// The table itself by reference, in grid order.
const QList<TRowInfo>& RowInfos() { return kRows; }

const TRowInfo* FindRowInfo(const QString& text) {
    // Built once on the first call and reused after that. A later insert under the same text
    // replaces an earlier one, except for ids, which only fill a free slot, so keys and version 1
    // names win over ids.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> m;
        for (int i = 0; i < kRows.size(); ++i) {
            m.insert(kRows[i].key(), i);
            m.insert(kRows[i].legacyName(), i);
            // Trace for "rs485": row "rs485-from-9600" puts its id into the free slot, then the
            // next row's key "rs485" replaces it. FindRowInfo("rs485") therefore yields the plain
            // row, and the variant is found only by its own key or version 1 name.
            if (!m.contains(kRows[i].id())) m.insert(kRows[i].id(), i);
        }
        return m;
    }();
    const auto it = index.constFind(text);
    // The hash holds the row's index. Matching is exact and case-sensitive, and a text that names
    // no row gives null.
    return it == index.constEnd() ? nullptr : &kRows[*it];
}

// Any accepted text gives the row's id: "cxMultiEditorRowWanIP" or "wan-ip" gives "wan-ip", and
// "rs485-from-9600" gives "rs485". A text that names no row comes back as it was.
QString RowIdOf(const QString& rowKey) {
    const TRowInfo* r = FindRowInfo(rowKey);
    return r ? r->id() : rowKey;
}

// Uses the same fallback; "wan-ip" gives "cxMultiEditorRowWanIP". The shared id "rs485" gives the
// plain row's "cxMultiEditorRow485Param", since FindRowInfo resolves it to that row.
QString RowLegacyName(const QString& rowKey) {
    const TRowInfo* r = FindRowInfo(rowKey);
    return r ? r->legacyName() : rowKey;
}

// A text the map already knows as a row key is returned as it stands. Otherwise the table is
// walked in grid order without FindRowInfo, so both rows of a shared id are seen, and the first
// row whose id or version 1 name matches and whose key the map has wins. Example: on a map with
// "rs485-from-9600" but no "rs485", the text "rs485" resolves to "rs485-from-9600".
QString ResolveRowName(const TRegisterMap& map, const QString& idOrName) {
    if (map.rowTemplate(idOrName)) return idOrName;
    for (const TRowInfo& r : kRows)
        if ((r.id() == idOrName || r.legacyName() == idOrName) && map.rowTemplate(r.key())) return r.key();
    // Empty also for a known row that this model's map lacks.
    return QString();
}

}  // namespace kvtio
