#pragma once
// Command line of kvtio-cli: global options, the command and its arguments.

#include <QString>
#include <QStringList>
#include <optional>

namespace kvtio::cli {

enum class Command { None, Read, Io, Do, Scan, Raw, Help };

struct CliOptions {
    // carrier
    QString serialPath;
    quint32 baud = 9600;
    QString parity = QStringLiteral("None");
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");
    QString tcpHost;
    quint16 tcpPort = 28899;
    // module
    int model = 0;              // 11..20, 0 when not given
    bool sensorsGiven = false;
    char sensors[4] = {'V', 'V', 'V', 'V'};
    int id = -1;                // -1 when not given
    int delayMs = -1;           // -1: the engine's default
    int intervalMs = 0;         // 0: the send timer paces as the window does
    int replyWaitMs = 2000;     // raw: how long to wait for the reply
    // output
    bool json = false;
    bool verbose = false;
    // command
    Command command = Command::None;
    Command helpFor = Command::None;  // help on one command
    int doChannel = 0;
    bool doOn = false;
    QString rawHex;
    bool rawCrc = false;
};

struct ParseResult {
    std::optional<CliOptions> options;
    QString error;  // usage error text when options is empty
};

ParseResult ParseCommandLine(const QStringList& args);  // args without the program name
QString UsageText();
QString CommandHelp(Command c);
// 11..20 from a code or a model name (ALPHA-NET ... EPSILON, BETA-NET too); 0 when unknown.
int ModelFromText(const QString& text);
QString ModelName(int code);

}  // namespace kvtio::cli
