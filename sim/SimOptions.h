#pragma once
// Command line of kvtio-sim.

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include "DeviceProfile.h"
#include "FaultPlan.h"
#include "NetBoot.h"
#include "Loader.h"

namespace kvtio::sim {

struct SimOptions {
    DeviceProfile profile;
    bool pty = false;
    QString serialPath;
    int baud = 0;
    // --line BAUD[,PARITY]: the line setting the module sits on (0: any).
    int lineBaud = 0;
    char lineParity = 'N';  // 'N', 'E' or 'O'
    bool tcp = false;
    QHostAddress tcpHost{QHostAddress::LocalHost};
    quint16 tcpPort = 28899;
    bool udp = false;
    QHostAddress udpHost{QHostAddress::AnyIPv4};
    quint16 udpPort = 48899;
    QString searchWord = QStringLiteral("VAD-AR");
    QString ip;
    int turnaroundMs = 5;
    FaultSettings faults;
    bool frozen = false;
    bool trace = false;
    bool dumpOnStart = false;
    NetBootOptions netboot;
    LoaderSettings loader;  // the serial lines play the firmware loader
};

enum class ParseResult { Run, Help, Error };

// args without the program name.
ParseResult parseSimOptions(const QStringList& args, SimOptions& out, QString* error);
QString simHelpText();

}  // namespace kvtio::sim
