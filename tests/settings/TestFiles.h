#pragma once
// Small file helpers for the settings tests.

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kvtio::test {

inline bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Runs the current scope as the unprivileged user "nobody" when the tests run
// as root, so that file permissions apply; does nothing for other users.
class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        if (::setresgid(65534, 65534, 0) != 0) return;
        if (::setresuid(65534, 65534, 0) != 0) {
            (void)::setresgid(0, 0, 0);
            return;
        }
        dropped_ = true;
        ok_ = true;
    }
    ~Unprivileged() {
        if (!dropped_) return;
        (void)::setresuid(0, 0, 0);
        (void)::setresgid(0, 0, 0);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool dropped_ = false;
};

}  // namespace kvtio::test
