#pragma once
// Child processes and termination requests: what the operating system offers
// beyond QProcess.

#include <QObject>

class QProcess;

namespace kvtio {

// Asks the system to end the child (SIGTERM) when this process dies, also when
// it is killed without a chance to clean up. Call before start().
void EndChildWithParent(QProcess& process);

// Turns the termination requests SIGINT and SIGTERM into a Qt signal on the
// thread that created the object, so that the program can end through its
// normal path. One object at a time; the default handling returns when it is
// destroyed.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;
    bool installed() const { return installed_; }

signals:
    void terminationRequested(int signo);

private:
    bool installed_ = false;
};

}  // namespace kvtio
