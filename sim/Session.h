#pragma once
// One conversation on one link (the pseudo terminal, a serial device, one TCP
// client): cuts the incoming bytes into requests, answers them one after the
// other and applies the reply faults (delays, splits, joins, drops, replies
// held back with the later ones following in turn).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

#include "FrameCutter.h"
#include "SimCore.h"

namespace kvtio::sim {

// The link side a session writes to.
class LinkIo {
public:
    virtual ~LinkIo() = default;
    virtual void writeBytes(const QByteArray& bytes) = 0;
    // Drops the connection; false when the link cannot be dropped (serial lines).
    virtual bool dropConnection() = 0;
    // Time the line needs to carry n bytes (0 when unpaced).
    virtual int txTimeMs(int n) const = 0;
    // Silence after which an incomplete frame is given up.
    virtual int gapMs() const = 0;
    virtual QString linkName() const = 0;
};

class Session : public QObject {
    Q_OBJECT
public:
    Session(SimCore& core, LinkIo& io, QObject* parent = nullptr);

    void receive(const QByteArray& bytes);

private:
    void cut(bool gapElapsed);
    void pump();
    void answer(const QByteArray& frame);
    void send(const QByteArray& bytes);
    void done();
    void releaseOwed();

    SimCore& m_core;
    LinkIo& m_io;
    FrameCutter m_cutter;
    QTimer m_gap;
    std::deque<QByteArray> m_pending;
    QByteArray m_held;  // a reply held back to go out with the next one
    // A reply held back (fault "hold"): the next request gets it in place of
    // its own, whose reply is held in turn, until no request comes for the
    // hold time and it goes out by itself.
    QByteArray m_owed;
    QTimer m_owedTimer;
    bool m_busy = false;
    bool m_dropped = false;
};

}  // namespace kvtio::sim
