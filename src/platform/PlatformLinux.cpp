/*
 * Linux implementations of the platform functions, read from /proc. Executable paths come from a
 * process's exe link with a trailing " (deleted)" removed. When that link cannot be read, the
 * first word of the process's command line is used instead. Folder writability is checked with
 * access().
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Platform.h"

namespace kvtio {

namespace {

QString readLink(const QByteArray& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    // readlink returns the length without a terminator; 0 or -1 gives an empty name.
    if (n <= 0) return QString();
    QString target = QFile::decodeName(QByteArray(buf, int(n)));
    // A replaced or removed executable still runs under its old name.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return target;
}

QString firstCommandWord(const QString& procDir) {
    QFile f(procDir + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // cmdline holds arguments separated by NUL; the first is the program as it was started. At
    // most 4096 bytes are read.
    QByteArray data = f.read(4096);
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0) data.truncate(nul);
    return QFile::decodeName(data);
}

}  // namespace

QString CurrentExecutablePath() {
    // With an application object Qt answers; without one, this process's own exe link does.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return readLink(QByteArrayLiteral("/proc/self/exe"));
}

bool ProcessSnapshot(QList<ProcessEntry>& list) {
    list.clear();
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) return false;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        // Only numeric entries are processes; entries such as "self" or "net" are skipped.
        if (!isPid || pid <= 0) continue;
        const QString dir = QStringLiteral("/proc/") + name;
        QString exe = readLink(QFile::encodeName(dir + QStringLiteral("/exe")));
        if (exe.isEmpty()) exe = firstCommandWord(dir);
        // Kernel threads and zombies read empty in both places and are left out.
        if (exe.isEmpty()) continue;
        list.append({pid, exe});
    }
    // False also when /proc was read but no entry qualified.
    return !list.isEmpty();
}

bool IsFolderWritable(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QFileInfo fi(folder);
    // Execute permission is needed as well, because creating a file requires search permission on
    // the folder.
    if (!fi.isDir()) return false;
    // access() also answers for read-only mounts.
    return ::access(QFile::encodeName(fi.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

}  // namespace kvtio
