#pragma once
// Pieces of the program's start and end that the windows call: writing the
// language file at exit (by the translation store, which registers its writer
// here) and starting the program's own executable again.

#include <QString>
#include <QStringList>
#include <functional>

namespace kvtio {

// Writes the translation store to the given file; true when written.
using TLanguageFileWriter = std::function<bool(const QString& fileName)>;

// The translation store registers its writer at start; an empty function
// removes it.
void SetLanguageFileWriter(TLanguageFileWriter writer);
bool HasLanguageFileWriter();
// Writes GetLanguageFileName() through the registered writer; false when none
// is registered or writing failed.
bool WriteLanguageFile();

// Starts this program's executable again, detached, with args. False when it
// could not be started.
bool StartOwnExecutable(const QStringList& args);

}  // namespace kvtio
