/*
 * Keeps the program's single TAppSettings instance, moves it to and from the configuration file,
 * and counts running processes by executable name.
 */
#include "app/AppSettings.h"

#include <QFileInfo>

#include "platform/Platform.h"
#include "settings/AppPaths.h"

namespace kvtio {

void TAppSettings::Load(const QString& fileName) {
    IniOpt.LoadFromFile(fileName);
    IniSys.LoadFromFile(fileName);
    IniFwUp.LoadFromFile(fileName);
}

bool TAppSettings::Save(const QString& fileName) const {
    bool ok = IniFwUp.SaveToFile(fileName);
    // Each save still runs after an earlier one has failed, because the SaveToFile call sits to
    // the left of &&.
    ok = IniSys.SaveToFile(fileName) && ok;
    ok = IniOpt.SaveToFile(fileName) && ok;
    return ok;
}

TAppSettings& AppSettings() {
    static TAppSettings settings;
    return settings;
}

void LoadAllSettings() { AppSettings().Load(GetCfgFileName()); }

bool SaveAllSettings() { return AppSettings().Save(GetCfgFileName()); }

int GetProcessCountByExeName(const QString& exeFileName) {
    // An empty name matches nothing and counts 0 without reading the process list.
    if (exeFileName.isEmpty()) return 0;
    QList<ProcessEntry> list;
    if (!ProcessSnapshot(list)) return 0;
    int count = 0;
    for (const ProcessEntry& e : list) {
        const QString file = QFileInfo(e.exeName).fileName();
        // Comparing both the file name and the full path covers process lists that report either
        // form.
        if (file.compare(exeFileName, Qt::CaseInsensitive) == 0 ||
            e.exeName.compare(exeFileName, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

int CountRunningCopies() { return GetProcessCountByExeName(QFileInfo(CurrentExecutablePath()).fileName()); }

}  // namespace kvtio
