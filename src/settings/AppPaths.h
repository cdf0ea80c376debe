#pragma once
// Where the program's files live.
//
// GetAppPath is the folder of the running executable. "Cfg.ini" and
// "Language.ini" live in the configuration folder, GetConfigPath, which is the
// program folder unless:
//   - SetConfigPathOverride() was given a folder (tests, the command line), or
//   - the environment variable KVTIO_CONFIG_DIR names a folder, or
//   - the program folder is a system folder (/usr/..., an installed program)
//     or is not writable: then the
//     per-user folder "<user configuration folder>/kvtio/" is used, created
//     when missing, and TakeConfigPathHint() returns once a line for the log
//     saying so.
// Every path is computed anew on each call and ends with "/".

#include <QString>

namespace kvtio {

QString GetAppPath();
QString GetConfigPath();
QString GetCfgFileName();       // GetConfigPath() + "Cfg.ini"
QString GetLanguageFileName();  // GetConfigPath() + "Language.ini"

// True for the folders an installed program lives in (/usr/bin, /usr/local/bin,
// /bin ...): settings never go there.
bool IsSystemProgramFolder(const QString& folder);

// A folder to use instead of the program folder; an empty text removes it.
void SetConfigPathOverride(const QString& folder);

// The hint for the log when the per-user folder replaced the program folder:
// returned by the first call after that happened, empty otherwise and on every
// later call.
QString TakeConfigPathHint();

}  // namespace kvtio
