#pragma once
// Typed keys of what a session shows besides the grid rows (which go by row
// name): the header fields above the grid. Lamps and switches go by channel
// number 1..16.

namespace kvtio {

enum class THeaderField {
    DeviceName,       // "设备名称:..."
    SoftwareVersion,  // "MCU软件版本:V1.2.3"
    HardwareVersion,  // "MCU硬件版本:V2.1"
    Mac,              // "MAC:0A1B2C3D4E5F" (EPSILON)
    DateTime,         // the module's clock, "2019-12-04 09:56:45 3"
    ScanCount         // modules found by the scan (or listed by the search)
};
inline constexpr THeaderField AllHeaderFields[] = {THeaderField::DeviceName, THeaderField::SoftwareVersion,
                                                   THeaderField::HardwareVersion, THeaderField::Mac,
                                                   THeaderField::DateTime, THeaderField::ScanCount};

}  // namespace kvtio
