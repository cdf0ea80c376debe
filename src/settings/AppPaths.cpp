/*
 * Works out the folders the program's files go in, and every path it returns ends with '/'.
 * GetConfigPath tries the override first, then the KVTIO_CONFIG_DIR variable, then the program
 * folder, then the per-user folder. The per-user folder is created when missing, and the first
 * time it is chosen it leaves a log line that TakeConfigPathHint hands out once. The override and
 * the hint share one mutex, so one thread may set or take them while another reads.
 */
#include "settings/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

#include "platform/Platform.h"

namespace kvtio {

namespace {

std::mutex g_mutex;
QString g_override;
// 0: no fallback seen yet; 1: hint waiting to be taken; 2: hint taken.
int g_hintState = 0;
QString g_hint;

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

}  // namespace

bool IsSystemProgramFolder(const QString& folder) {
    static const char* const prefixes[] = {"/usr/", "/bin/", "/sbin/"};
    // cleanPath followed by a slash makes "/usr" match as "/usr/" and "/usr/local/bin" as
    // "/usr/local/bin/", while a relative folder such as "usr/bin" never matches.
    const QString f = withSlash(QDir::cleanPath(folder));
    for (const char* p : prefixes)
        if (f.startsWith(QLatin1String(p))) return true;
    return false;
}

QString GetAppPath() {
    const QString exe = CurrentExecutablePath();
    // When the executable's path is not known, the working folder stands in.
    if (exe.isEmpty()) return withSlash(QDir::currentPath());
    return withSlash(QFileInfo(exe).absolutePath());
}

QString GetConfigPath() {
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (!g_override.isEmpty()) return withSlash(g_override);
    }
    const QString env = qEnvironmentVariable("KVTIO_CONFIG_DIR");
    if (!env.isEmpty()) return withSlash(env);
    const QString app = GetAppPath();
    // An installed program lives in a system folder, which even root must not
    // fill with one user's settings.
    if (!IsSystemProgramFolder(app) && IsFolderWritable(app)) return app;
    const QString user =
        withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) + QStringLiteral("kvtio/");
    QDir().mkpath(user);
    std::lock_guard<std::mutex> g(g_mutex);
    // Only the first fallback writes the hint; later ones leave it alone, even after it was taken
    // (state 2).
    if (g_hintState == 0) {
        g_hintState = 1;
        g_hint = IsSystemProgramFolder(app)
                     ? QStringLiteral("The program is installed in %1; settings are kept in %2").arg(app, user)
                     : QStringLiteral("The program folder %1 is not writable; settings are kept in %2").arg(app, user);
    }
    return user;
}

QString GetCfgFileName() { return GetConfigPath() + QStringLiteral("Cfg.ini"); }

QString GetLanguageFileName() { return GetConfigPath() + QStringLiteral("Language.ini"); }

void SetConfigPathOverride(const QString& folder) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_override = folder;
}

QString TakeConfigPathHint() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_hintState != 1) return QString();
    g_hintState = 2;
    return g_hint;
}

}  // namespace kvtio
