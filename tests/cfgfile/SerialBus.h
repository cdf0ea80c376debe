#pragma once
// One serial line with several modules on it, for tests: the master side is a
// pseudo terminal path (what kvtio-cli opens), the modules are the device
// paths of simulators started with --pty. A thread copies every byte the
// master sends to every module and every module's reply back to the master,
// as an RS-485 line does.

#include <QString>
#include <QStringList>
#include <thread>
#include <vector>

#include "PtyPair.h"

namespace kvtio::test {

class SerialBus {
public:
    explicit SerialBus(const QStringList& modulePaths);
    ~SerialBus();
    SerialBus(const SerialBus&) = delete;
    SerialBus& operator=(const SerialBus&) = delete;

    bool isOpen() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString masterPath() const { return master_.slavePath(); }

private:
    void relay();

    PtyPair master_;
    std::vector<int> modules_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    QString error_;
};

}  // namespace kvtio::test
