/*
 * Moves three groups of options between INI files and their fields: device and session options,
 * system options, and firmware-update options. Each group's LoadSettings reads every key with a
 * default, so a missing file, section or key still leaves a usable value, and SaveSettings writes
 * the group's keys back. LoadFromFile and SaveToFile wrap these calls with a TIniFile of their
 * own. Saving reads the existing file first and replaces it only in UpdateFile, so the other
 * groups' keys in the same file stay.
 */
#include "settings/Settings.h"

#include "util/Globals.h"

namespace kvtio {

namespace {

const QString kAT = QStringLiteral("AT");
const QString kDevice = QStringLiteral("Device");
const QString kCloud = QStringLiteral("Cloud");
const QString kSelect = QStringLiteral("Select");
const QString kNET = QStringLiteral("NET");
const QString kSystem = QStringLiteral("System");
const QString kFwUp = QStringLiteral("FwUp");

// Builds numbered key names, e.g. flagKey("IsVoltage", 3) gives "IsVoltage3".
QString flagKey(const char* stem, int n) { return QString::fromLatin1(stem) + QString::number(n); }

}  // namespace

// ---- TIniOpt ---------------------------------------------------------------

void TIniOpt::LoadSettings(const TIniFile* ini) {
    // A null file leaves every field as it was.
    if (!ini) return;
    FATUartSendIntervalMs = ini->ReadInteger(kAT, QStringLiteral("ATUartSendIntervalMs"), DefUartSendIntervalMs);
    FATUdpSendIntervalMs = ini->ReadInteger(kAT, QStringLiteral("ATUdpSendIntervalMs"), DefUdpSendIntervalMs);
    FATMaxReSendNum = ini->ReadInteger(kAT, QStringLiteral("ATMaxReSendNum"), 3);
    // SaveSettings writes no WaitModuleRespond key, so this value comes only from the file as it
    // stands or from the default.
    FATWaitModuleRespond = ini->ReadBool(kAT, QStringLiteral("WaitModuleRespond"), true);
    // The default is the current value of the ShowStream global, and SaveSettings writes that
    // global rather than FATShowStream.
    FATShowStream = ini->ReadBool(kAT, QStringLiteral("ShowStream"), ShowStream.load());
    Session.DevId = ini->ReadInteger(kDevice, QStringLiteral("DevId"), 0);
    for (int n = 1; n <= 4; ++n) Session.setEletric(n, ini->ReadBool(kDevice, flagKey("IsEletric", n), false));
    for (int n = 1; n <= 4; ++n) Session.setVoltage(n, ini->ReadBool(kDevice, flagKey("IsVoltage", n), true));
    CloudUserName = ini->ReadString(kCloud, QStringLiteral("UserName"), QString());
    Session.ProductType = ini->ReadInteger(kSelect, QStringLiteral("SelectType"), 0);
    // The cast keeps the low 16 bits, so 70000 in the file becomes port 4464.
    Session.NetPort = uint16_t(ini->ReadInteger(kNET, QStringLiteral("NETPort"), 28899));
    // In the same way, 40000 becomes -25536 after the cast to int16_t.
    Session.DelaySendMs = int16_t(ini->ReadInteger(kAT, QStringLiteral("DelaySend"), 10));
}

void TIniOpt::SaveSettings(TIniFile* ini) const {
    if (!ini) return;
    ini->WriteInteger(kAT, QStringLiteral("ATUartSendIntervalMs"), FATUartSendIntervalMs);
    ini->WriteInteger(kAT, QStringLiteral("ATUdpSendIntervalMs"), FATUdpSendIntervalMs);
    ini->WriteInteger(kAT, QStringLiteral("ATMaxReSendNum"), FATMaxReSendNum);
    ini->WriteBool(kAT, QStringLiteral("ShowStream"), ShowStream.load());
    ini->WriteInteger(kDevice, QStringLiteral("DevId"), Session.DevId);
    for (int n = 1; n <= 4; ++n) ini->WriteBool(kDevice, flagKey("IsEletric", n), Session.eletric(n));
    for (int n = 1; n <= 4; ++n) ini->WriteBool(kDevice, flagKey("IsVoltage", n), Session.voltage(n));
    ini->WriteString(kCloud, QStringLiteral("UserName"), CloudUserName);
    ini->WriteInteger(kSelect, QStringLiteral("SelectType"), Session.ProductType);
    ini->WriteInteger(kNET, QStringLiteral("NETPort"), int(Session.NetPort));
    ini->WriteInteger(kAT, QStringLiteral("DelaySend"), int(Session.DelaySendMs));
}

void TIniOpt::LoadFromFile(const QString& fileName) {
    // A const TIniFile only reads, and a file that cannot be read gives the defaults, the same as
    // a missing one.
    const TIniFile ini(fileName);
    LoadSettings(&ini);
}

bool TIniOpt::SaveToFile(const QString& fileName) const {
    // The file is loaded first so that its other sections and comments survive; if it exists but
    // could not be read, UpdateFile returns false and nothing is written.
    TIniFile ini(fileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}

// ---- TIniSys ---------------------------------------------------------------

void TIniSys::LoadSettings(const TIniFile* ini) {
    if (!ini) return;
    FSystemLocale = ini->ReadInteger(kSystem, QStringLiteral("Locale"), -1);
    FSystemLogShow = ini->ReadInteger(kSystem, QStringLiteral("LogShow"), 0);
    // The line count is set through setSystemLogMaxLines, while SaveSettings writes
    // FSystemLogMaxLines directly.
    setSystemLogMaxLines(ini->ReadInteger(kSystem, QStringLiteral("LogMaxLines"), DefaultLogMaxLines));
    // Only exactly 1 turns decoding on, so a stored 2 reads as off, unlike ReadBool.
    FSystemLogDecode = ini->ReadInteger(kSystem, QStringLiteral("LogDecode"), 0) == 1;
    FSystemRecordDir = ini->ReadString(kSystem, QStringLiteral("RecordDir"), QString());
}

void TIniSys::SaveSettings(TIniFile* ini) const {
    if (!ini) return;
    ini->WriteInteger(kSystem, QStringLiteral("Locale"), FSystemLocale);
    ini->WriteInteger(kSystem, QStringLiteral("LogShow"), FSystemLogShow);
    ini->WriteInteger(kSystem, QStringLiteral("LogMaxLines"), FSystemLogMaxLines);
    ini->WriteInteger(kSystem, QStringLiteral("LogDecode"), FSystemLogDecode ? 1 : 0);
    ini->WriteString(kSystem, QStringLiteral("RecordDir"), FSystemRecordDir);
}

void TIniSys::LoadFromFile(const QString& fileName) {
    const TIniFile ini(fileName);
    LoadSettings(&ini);
}

bool TIniSys::SaveToFile(const QString& fileName) const {
    TIniFile ini(fileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}

// ---- TIniFwUp --------------------------------------------------------------

void TIniFwUp::LoadSettings(const TIniFile* ini) {
    if (!ini) return;
    FFwUpDevMac = ini->ReadString(kFwUp, QStringLiteral("DevMac"), QString());
    FFwUpDevIp = ini->ReadString(kFwUp, QStringLiteral("DevIp"), QString());
    FFwUpLoIp = ini->ReadString(kFwUp, QStringLiteral("LoIp"), QString());
    FFwUpPath = ini->ReadString(kFwUp, QStringLiteral("Path"), QString());
    // Without a stored ChkMac key, the MAC check is on.
    FFwUpChkMac = ini->ReadBool(kFwUp, QStringLiteral("ChkMac"), true);
}

void TIniFwUp::SaveSettings(TIniFile* ini) const {
    if (!ini) return;
    ini->WriteString(kFwUp, QStringLiteral("DevMac"), FFwUpDevMac);
    ini->WriteString(kFwUp, QStringLiteral("DevIp"), FFwUpDevIp);
    ini->WriteString(kFwUp, QStringLiteral("LoIp"), FFwUpLoIp);
    ini->WriteString(kFwUp, QStringLiteral("Path"), FFwUpPath);
    ini->WriteBool(kFwUp, QStringLiteral("ChkMac"), FFwUpChkMac);
}

void TIniFwUp::LoadFromFile(const QString& fileName) {
    const TIniFile ini(fileName);
    LoadSettings(&ini);
}

bool TIniFwUp::SaveToFile(const QString& fileName) const {
    TIniFile ini(fileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}

}  // namespace kvtio
