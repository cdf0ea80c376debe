#pragma once
// The modules a job goes through: device ids on one serial line, modules on
// the network by host and port, or both.
//
//   ParseIdList("1,2,5-9")              -> {1, 2, 5, 6, 7, 8, 9}
//   ParseHostsText("10.0.0.5:502 3 BETAT-NET V,V,-,-\n# spare\n10.0.0.6\n", 28899)
//
// A hosts line is HOST[:PORT] [ID] [MODEL] [SENSORS] [MAC]: the fields after
// the host are known by their form (the first number is the device id, a
// model name or a second number the model, letters such as V,V,-,- the
// transducers, six hexadecimal pairs the MAC). "#" starts a comment. A line
// that begins with a serial device path ("/dev/ttyUSB0 17 13") names a module
// on that serial line instead.

#include <QList>
#include <QString>
#include <optional>

namespace kvtio {

struct TJobTarget {
    QString Line;         // serial device path; empty for a module on the network
    QString Host;         // empty for a module on a serial line
    quint16 Port = 0;     // TCP port
    int DeviceId = 1;     // Modbus device id
    int Model = 0;        // model code when given; 0 when the module is to be asked
    QString Sensors;      // transducer letters when given ("V,V,-,-")
    QString Mac;          // "AA:BB:CC:DD:EE:FF" when known
    bool IdGiven = false; // the hosts line named the device id

    static TJobTarget serial(const QString& line, int id) {
        TJobTarget t;
        t.Line = line;
        t.DeviceId = id;
        return t;
    }
    static TJobTarget tcp(const QString& host, quint16 port, int id) {
        TJobTarget t;
        t.Host = host;
        t.Port = port;
        t.DeviceId = id;
        return t;
    }
    bool isTcp() const { return !Host.isEmpty(); }
    // What the report and the terminal call the module: "10.0.0.5:502 id 3",
    // "/dev/ttyUSB0 id 5".
    QString label() const;
    // The link the module is reached over; modules on one link take turns.
    QString lane() const;
    bool sameModule(const TJobTarget& other) const;
};

// Device ids 1..253 as a list "1,2,5-9"; each id once, in the order given.
std::optional<QList<int>> ParseIdList(const QString& text);
// "0A:1B:2C:3D:4E:5F" for a MAC in any of the forms modules and files use.
QString MacText(QString mac);

// HOST, HOST:PORT, [IPv6]:PORT, [IPv6] or a bare IPv6 address; port keeps its
// value when the text names none. error gets the reason, starting with ":" or
// " " so that it can follow the option's name.
bool ParseHostPort(const QString& text, QString* host, quint16* port, QString* error);

struct TTargetList {
    QList<TJobTarget> Targets;
    QString Error;  // "line 4: ..." ; empty when the text was good
};
TTargetList ParseHostsText(const QString& text, quint16 defaultPort, int defaultId = 1);
// The same, read from a file (the error names the file when it cannot be read).
TTargetList ReadHostsFile(const QString& path, quint16 defaultPort, int defaultId = 1);

}  // namespace kvtio
