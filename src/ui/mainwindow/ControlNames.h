#pragma once
// The main window's control that shows each piece of a session's typed state,
// and back.

#include <QString>
#include <optional>

#include "device/DeviceState.h"

namespace kvtio {

// "cxLabel3" for the device name, "cxLabel7" for the scan count, ...
QString HeaderControlName(THeaderField field);
// "AbLED3" for lamp 3, "AbToggleSwitch12" for switch 12, "Ab120Meter1" to
// "Ab120Meter4" for voltages 1 to 4, "Ab120Meter5" to "Ab120Meter8" for
// currents 1 to 4, "AbThermometer4" for the live temperature and
// "AbThermometer3" for the spare one; empty for a key no control shows.
QString IoControlName(const TIoKey& key);
// The key a control shows, or none.
std::optional<TIoKey> IoKeyOfControl(const QString& controlName);
// "RzPanel1" to "RzPanel6".
QString PanelControlName(TIoPanel panel);
QString LampControlName(int k);
QString SwitchControlName(int k);

}  // namespace kvtio
