/*
 * Maps each header field, lamp number and switch number to the object name of the main window
 * control that shows it; lamp and switch names are a fixed prefix followed by the number.
 */
#include "ui/ControlNames.h"

namespace kvtio {

QString HeaderControlName(THeaderField field) {
    switch (field) {
        case THeaderField::DeviceName: return QStringLiteral("cxLabel3");
        case THeaderField::SoftwareVersion: return QStringLiteral("cxLabel1");
        case THeaderField::HardwareVersion: return QStringLiteral("cxLabel6");
        case THeaderField::Mac: return QStringLiteral("cxLabel24");
        case THeaderField::DateTime: return QStringLiteral("cxLabelDateTime");
        case THeaderField::ScanCount: return QStringLiteral("cxLabel7");
    }
    // Reached only when field holds a value outside the listed enumerators, since each case
    // returns; the caller then gets an empty name.
    return QString();
}

// k is appended as-is, with no range check or padding: k = 12 gives "AbLED12".
QString LampControlName(int k) { return QStringLiteral("AbLED%1").arg(k); }
QString SwitchControlName(int k) { return QStringLiteral("AbToggleSwitch%1").arg(k); }

}  // namespace kvtio
