/*
 * Relaunches the running executable, detached, with the given arguments in the current working
 * folder.
 */
#include "app/AppLifecycle.h"

#include <QDir>
#include <QProcess>

#include "platform/Platform.h"

namespace kvtio {

bool StartOwnExecutable(const QStringList& args) {
    return QProcess::startDetached(CurrentExecutablePath(), args, QDir::currentPath());
}

}  // namespace kvtio
