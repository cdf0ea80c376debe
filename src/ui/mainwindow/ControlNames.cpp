/*
 * Maps pieces of a session's typed state (header fields, IO keys and IO panels) to the object
 * names of the main window's controls, and maps an IO control's name back to its key by searching
 * every known key.
 */
#include "ui/mainwindow/ControlNames.h"

#include <QList>

namespace kvtio {

// Each enumerator returns its own name; a value outside the switch falls through to the empty
// string.
QString HeaderControlName(THeaderField field) {
    switch (field) {
        case THeaderField::DeviceName: return QStringLiteral("cxLabel3");
        case THeaderField::SoftwareVersion: return QStringLiteral("cxLabel1");
        case THeaderField::HardwareVersion: return QStringLiteral("cxLabel6");
        case THeaderField::Mac: return QStringLiteral("cxLabel24");
        case THeaderField::DateTime: return QStringLiteral("cxLabelDateTime");
        case THeaderField::ScanCount: return QStringLiteral("cxLabel7");
    }
    return QString();
}

// A channel outside the range its kind has controls for leaves the switch through break and yields
// the empty string, so callers can test isEmpty() instead of range-checking first.
QString IoControlName(const TIoKey& key) {
    const int c = key.Channel;
    switch (key.Kind) {
        case TIoKind::Lamp:
            if (c >= 1 && c <= 8) return QStringLiteral("AbLED%1").arg(c);
            break;
        case TIoKind::Switch:
            if (c >= 1 && c <= 16) return QStringLiteral("AbToggleSwitch%1").arg(c);
            break;
        case TIoKind::Voltage:
            if (c >= 1 && c <= 4) return QStringLiteral("Ab120Meter%1").arg(c);
            break;
        case TIoKind::Current:
            // Currents share the meter names with voltages, offset by four: current channel 2
            // gives "Ab120Meter6".
            if (c >= 1 && c <= 4) return QStringLiteral("Ab120Meter%1").arg(c + 4);
            break;
        case TIoKind::Temperature:
            // The live thermometer is the right-hand one.
            if (c == 1) return QStringLiteral("AbThermometer4");
            if (c == 2) return QStringLiteral("AbThermometer3");
            break;
    }
    return QString();
}

// The key list is built once, on the first call; each lookup then compares the name against
// IoControlName of every key in order and returns the first match.
std::optional<TIoKey> IoKeyOfControl(const QString& controlName) {
    static const auto all = [] {
        QList<TIoKey> keys;
        for (int k = 1; k <= 8; ++k) keys << TIoKey::lamp(k);
        for (int k = 1; k <= 16; ++k) keys << TIoKey::output(k);
        // Analog keys whose channel has no control map to an empty name, so they never match a
        // non-empty control name.
        for (const TIoKey& a : AllAnalogKeys) keys << a;
        return keys;
    }();
    for (const TIoKey& k : all)
        if (IoControlName(k) == controlName) return k;
    return std::nullopt;
}

QString PanelControlName(TIoPanel panel) {
    switch (panel) {
        case TIoPanel::Lamps: return QStringLiteral("RzPanel1");
        case TIoPanel::Thermometers: return QStringLiteral("RzPanel2");
        case TIoPanel::SwitchesLow: return QStringLiteral("RzPanel3");
        case TIoPanel::AnalogLow: return QStringLiteral("RzPanel4");
        case TIoPanel::SwitchesHigh: return QStringLiteral("RzPanel5");
        case TIoPanel::AnalogHigh: return QStringLiteral("RzPanel6");
    }
    return QString();
}

// Thin wrappers: a number outside the lamp or switch range gives the empty string, as
// IoControlName does.
QString LampControlName(int k) { return IoControlName(TIoKey::lamp(k)); }
QString SwitchControlName(int k) { return IoControlName(TIoKey::output(k)); }

}  // namespace kvtio
