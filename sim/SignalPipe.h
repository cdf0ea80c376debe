#pragma once
// Unix signals delivered into the event loop (self-pipe).

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>
#include <vector>

namespace kvtio::sim {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(std::initializer_list<int> sigs, QObject* parent = nullptr);
    ~SignalPipe() override;

signals:
    void received(int signo);

private:
    QSocketNotifier* m_notifier = nullptr;
    std::vector<int> m_signals;
};

}  // namespace kvtio::sim
