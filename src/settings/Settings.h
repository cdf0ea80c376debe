#pragma once
// The three settings objects held in "Cfg.ini" for the whole run: TIniOpt
// (communication and device options, plus the main window's session context
// from the sections Device, Select and NET and the key "DelaySend", and the
// cloud user name), TIniSys
// (language and log pane) and TIniFwUp (last entries of the network upgrade
// window).
//
// Each offers LoadSettings/SaveSettings on an open TIniFile (nothing happens
// when given none) and LoadFromFile/SaveToFile on a file name. SaveToFile
// returns false when the file could not be written; the file is then left as
// it was.

#include <QString>

#include "settings/IniFile.h"
#include "util/Globals.h"
#include "util/SessionContext.h"

namespace kvtio {

class TIniOpt {
public:
    // The main window's session context (device id, sensor flags, model, TCP
    // port, reply delay) and the cloud user name, as the file holds them.
    TSessionContext Session;
    QString CloudUserName;

    void LoadSettings(const TIniFile* ini);
    void SaveSettings(TIniFile* ini) const;
    void LoadFromFile(const QString& fileName);
    bool SaveToFile(const QString& fileName) const;

    int ATUartSendIntervalMs() const { return FATUartSendIntervalMs; }
    void setATUartSendIntervalMs(int v) { FATUartSendIntervalMs = v; }
    int ATUdpSendIntervalMs() const { return FATUdpSendIntervalMs; }
    void setATUdpSendIntervalMs(int v) { FATUdpSendIntervalMs = v; }
    int ATMaxReSendNum() const { return FATMaxReSendNum; }
    void setATMaxReSendNum(int v) { FATMaxReSendNum = v; }
    // Read from the file, never written back (a hand-set value stays as is).
    bool ATWaitModuleRespond() const { return FATWaitModuleRespond; }
    void setATWaitModuleRespond(bool v) { FATWaitModuleRespond = v; }
    // What the file said. The traffic switch ShowStream keeps its own value;
    // the file receives the switch, not this property.
    bool ATShowStream() const { return FATShowStream; }
    void setATShowStream(bool v) { FATShowStream = v; }

private:
    int FATUartSendIntervalMs = DefUartSendIntervalMs;
    int FATUdpSendIntervalMs = DefUdpSendIntervalMs;
    int FATMaxReSendNum = 3;
    bool FATWaitModuleRespond = true;
    bool FATShowStream = true;
};

class TIniSys {
public:
    void LoadSettings(const TIniFile* ini);
    void SaveSettings(TIniFile* ini) const;
    void LoadFromFile(const QString& fileName);
    bool SaveToFile(const QString& fileName) const;

    // Locale id of the chosen language: -1 for the system's default language,
    // 0 for English.
    int SystemLocale() const { return FSystemLocale; }
    void setSystemLocale(int v) { FSystemLocale = v; }
    // 1 when the log pane is hidden; 0 (or any other value) when it is shown.
    int SystemLogShow() const { return FSystemLogShow; }
    void setSystemLogShow(int v) { FSystemLogShow = v; }
    bool LogPaneHidden() const { return FSystemLogShow == 1; }
    // How many lines a log pane keeps; past it the oldest go ("LogMaxLines",
    // 100000 when missing or not a positive number).
    static constexpr int DefaultLogMaxLines = 100000;
    int SystemLogMaxLines() const { return FSystemLogMaxLines; }
    void setSystemLogMaxLines(int v) { FSystemLogMaxLines = v > 0 ? v : DefaultLogMaxLines; }
    // Whether the log pane shows each Modbus frame in words under its bytes
    // ("LogDecode", 1 on, off otherwise).
    bool SystemLogDecode() const { return FSystemLogDecode; }
    void setSystemLogDecode(bool v) { FSystemLogDecode = v; }
    // The folder the IO was last recorded to ("RecordDir"; empty: none yet).
    QString SystemRecordDir() const { return FSystemRecordDir; }
    void setSystemRecordDir(const QString& v) { FSystemRecordDir = v; }

private:
    int FSystemLocale = -1;
    int FSystemLogShow = 0;
    int FSystemLogMaxLines = DefaultLogMaxLines;
    bool FSystemLogDecode = false;
    QString FSystemRecordDir;
};

class TIniFwUp {
public:
    void LoadSettings(const TIniFile* ini);
    void SaveSettings(TIniFile* ini) const;
    void LoadFromFile(const QString& fileName);
    bool SaveToFile(const QString& fileName) const;

    QString FwUpDevMac() const { return FFwUpDevMac; }
    void setFwUpDevMac(const QString& v) { FFwUpDevMac = v; }
    QString FwUpDevIp() const { return FFwUpDevIp; }
    void setFwUpDevIp(const QString& v) { FFwUpDevIp = v; }
    QString FwUpLoIp() const { return FFwUpLoIp; }
    void setFwUpLoIp(const QString& v) { FFwUpLoIp = v; }
    QString FwUpPath() const { return FFwUpPath; }
    void setFwUpPath(const QString& v) { FFwUpPath = v; }
    bool FwUpChkMac() const { return FFwUpChkMac; }
    void setFwUpChkMac(bool v) { FFwUpChkMac = v; }

private:
    QString FFwUpDevMac;
    QString FFwUpDevIp;
    QString FFwUpLoIp;
    QString FFwUpPath;
    bool FFwUpChkMac = true;
};

}  // namespace kvtio
