#pragma once
// Demo mode: "kvtio --demo [--model CODE|NAME] [--sensors S1,S2,S3,S4]" runs the
// desktop program against a simulated module (kvtio-sim, beside the program)
// on a pseudo terminal and on a free local TCP port. The chosen model is used
// for this run only: the user's stored model stays as it is.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "util/SessionContext.h"

namespace kvtio {

struct TDemoOptions {
    bool Enabled = false;
    // A model's code; 0 when not given (the stored model, or the selection window).
    int Model = 0;
    // Fitted transducers per channel, "A" current, "V" voltage, "-" none; empty
    // when not given (the stored flags, or the model's usual voltage inputs).
    QString Sensors;
    // Ask for the model again (a re-selection during a demo restarts with it).
    bool Select = false;
};

// Parses the program's arguments (without the program name). False with a
// message for an unknown option or a bad value; no arguments at all is a
// plain start.
bool ParseDemoOptions(const QStringList& args, TDemoOptions& out, QString* error);

// A model code from "13", "BETAT-NET" or "BETA-NET" (letter case aside), as the
// model profiles know them; 0 when none.
int ParseModelArgument(const QString& text);

// "A,V,-,V" into the eight flags; false for anything else.
bool ParseSensorLetters(const QString& text, std::array<bool, 4>& eletric, std::array<bool, 4>& voltage);
// The flags as the simulator's --sensors text.
QString SensorLetters(const std::array<bool, 4>& eletric, const std::array<bool, 4>& voltage);

// The simulator process of a demo run; it ends with this object.
class TDemoSimulator : public QObject {
    Q_OBJECT
public:
    explicit TDemoSimulator(QObject* parent = nullptr);
    ~TDemoSimulator() override;

    // "kvtio-sim" beside the running program.
    static QString simulatorPath();

    // Starts the simulator for a model with its transducers and waits (up to
    // timeoutMs) until it listens. False with error() set when it could not.
    bool start(int model, const QString& sensorLetters, int timeoutMs = 10000);
    void stop();
    bool running() const;
    qint64 pid() const;

    QString ptyPath() const { return ptyPath_; }
    QString tcpHost() const { return tcpHost_; }
    quint16 tcpPort() const { return tcpPort_; }
    // The simulated module's device id (its default).
    int deviceId() const { return 1; }
    QString error() const { return error_; }

private:
    std::unique_ptr<QProcess> proc_;
    QString ptyPath_;
    QString tcpHost_;
    quint16 tcpPort_ = 0;
    QString error_;
};

}  // namespace kvtio

namespace kvtio {

// The stored device choice (model, transducers, device id, TCP port) as loaded
// from the settings: a demo run works with its own and puts these back before
// the settings are saved.
struct TStoredDeviceChoice {
    TSessionContext Stored;

    static TStoredDeviceChoice capture(const TSessionContext& ctx) { return {ctx}; }
    // Puts the stored model, transducers, device id and TCP port into ctx.
    void restoreInto(TSessionContext& ctx) const;
};

}  // namespace kvtio
