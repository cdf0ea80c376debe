#pragma once
// A child process started with plain fork and exec, its output (standard output
// and error together) going to a file. The namespace tests use it instead of
// QProcess: QProcess starts children in a way ThreadSanitizer cannot follow,
// which spoils its view of the test's main thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>
#include <vector>

#include "FwUpTestUtil.h"

namespace kvtio::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const QStringList& argv) {
        out_ = std::make_unique<QTemporaryFile>();
        if (!out_->open() || argv.isEmpty()) return false;
        std::vector<QByteArray> args;
        for (const QString& a : argv) args.push_back(a.toLocal8Bit());
        std::vector<char*> ptrs;
        for (QByteArray& a : args) ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        const int outFd = out_->handle();
        const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(nullFd, 0);
            ::dup2(outFd, 1);
            ::dup2(outFd, 2);
            ::execvp(ptrs[0], ptrs.data());
            ::_exit(127);
        }
        if (nullFd >= 0) ::close(nullFd);
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            return false;
        }
        return r == 0;
    }
    // Waits (with the event loop running) for the end; the exit code, or -1.
    int wait(int timeoutMs) {
        waitFor([&] { return !running(); }, timeoutMs);
        return pid_ > 0 ? -1 : exitCode_;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (wait(3000) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    QString output() const { return out_ ? QString::fromLocal8Bit(readFile(out_->fileName())) : QString(); }
    bool waitForOutput(const QString& part, int timeoutMs) {
        return waitFor([&] { return output().contains(part) || !running(); }, timeoutMs) &&
               output().contains(part);
    }
    int exitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::unique_ptr<QTemporaryFile> out_;
};

// Runs a command to its end; true when it exits with 0.
inline bool runCommand(const QStringList& argv, QString* output = nullptr, int timeoutMs = 15000) {
    ChildProcess p;
    if (!p.start(argv)) return false;
    const int code = p.wait(timeoutMs);
    if (output) *output = p.output();
    return code == 0;
}

}  // namespace kvtio::test
