#pragma once
// SIGINT and SIGTERM as a Qt signal, for as long as the object lives: a job
// then stops starting modules and ends with its report written, instead of
// the process dying in the middle of a write. Outside such an object the
// signals keep their default action.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kvtio::cli {

class TStopSignals : public QObject {
    Q_OBJECT
public:
    TStopSignals();
    ~TStopSignals() override;
    // The signal that arrived first (SIGINT or SIGTERM), 0 while none has.
    int received() const { return received_; }

signals:
    void stopRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace kvtio::cli
