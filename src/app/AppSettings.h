#pragma once
// The program's start and end: its three settings objects, loaded before the
// first window and saved after the last one, and the count of running copies.

#include <QString>

#include "settings/Settings.h"

namespace kvtio {

// The three settings objects of one run.
class TAppSettings {
public:
    TIniOpt IniOpt;
    TIniSys IniSys;
    TIniFwUp IniFwUp;

    // Loads TIniOpt, then TIniSys, then TIniFwUp from the file (one read of
    // the file each, so every object sees the file as it is). A missing or
    // unreadable file leaves the defaults.
    void Load(const QString& fileName);
    // Saves in the reverse order: TIniFwUp, TIniSys, TIniOpt. Each object
    // rereads the file before writing its keys, so keys written by another
    // running copy in the meantime survive. False when any object could not
    // be saved (the others still are).
    bool Save(const QString& fileName) const;
};

// The objects the whole program uses, created on first use.
TAppSettings& AppSettings();

// Start and end of the program: AppSettings() loaded from / saved to
// GetCfgFileName().
void LoadAllSettings();
bool SaveAllSettings();

// The number of running processes whose executable's file name (or, failing
// that, whole path) equals exeFileName, ignoring letter case; 0 when the
// process list cannot be read.
int GetProcessCountByExeName(const QString& exeFileName);

// GetProcessCountByExeName for this program's own executable file name; this
// process is among those counted, so 1 means it runs alone.
int CountRunningCopies();

}  // namespace kvtio
