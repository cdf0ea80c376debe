#include "app/AppLifecycle.h"

#include <QDir>
#include <QProcess>

#include "platform/Platform.h"
#include "settings/AppPaths.h"

namespace kvtio {

namespace {
TLanguageFileWriter& languageWriter() {
    static TLanguageFileWriter w;
    return w;
}
}  // namespace

void SetLanguageFileWriter(TLanguageFileWriter writer) { languageWriter() = std::move(writer); }

bool HasLanguageFileWriter() { return bool(languageWriter()); }

bool WriteLanguageFile() {
    const TLanguageFileWriter& w = languageWriter();
    return w ? w(GetLanguageFileName()) : false;
}

bool StartOwnExecutable(const QStringList& args) {
    return QProcess::startDetached(CurrentExecutablePath(), args, QDir::currentPath());
}

}  // namespace kvtio
