// kvtio-sim: a simulated IO module for the tool, its tests and its demo.

#include <signal.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>
#include <memory>
#include <vector>

#include "Loader.h"
#include "SerialTransport.h"
#include "NetBoot.h"
#include "SignalPipe.h"
#include "SimCore.h"
#include "SimOptions.h"
#include "TcpTransport.h"
#include "UdpSearchResponder.h"
#include "Version.h"

using namespace kvtio::sim;

namespace {

void printLine(const QString& line) {
    // Each line is flushed at once because a parent process such as the demo launcher reads these
    // lines through a pipe, where stdout would otherwise be block-buffered.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printDump(SimDevice& device) {
    // Compact JSON keeps the whole dump on one line, so readers can split the output by newline.
    printLine(QString::fromUtf8(QJsonDocument(device.dump()).toJson(QJsonDocument::Compact)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    // --version is checked before parsing and anywhere among the arguments, so it works even
    // alongside options the parser would reject.
    if (args.contains(QLatin1String("--version"))) {
        std::fputs("kvtio-sim " KVTIO_VERSION_TEXT "\n", stdout);
        return 0;
    }

    SimOptions opt;
    QString error;
    switch (parseSimOptions(args, opt, &error)) {
        case ParseResult::Help:
            std::fputs(simHelpText().toUtf8().constData(), stdout);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "kvtio-sim: %s\nTry kvtio-sim --help.\n", error.toUtf8().constData());
            // Exit code 2 marks a usage error, distinct from the 1 that fatal returns for a
            // failure at start-up.
            return 2;
        case ParseResult::Run:
            break;
    }

    // A reader that went away must not kill the module.
    ::signal(SIGPIPE, SIG_IGN);

    // When no fault seed was given, the device gets seed 1.
    SimDevice device(opt.profile, opt.frozen, opt.faults.seed.value_or(1));
    SimCore core(device, opt.faults, opt.turnaroundMs, opt.trace);

    auto fatal = [](const QString& what) {
        std::fprintf(stderr, "kvtio-sim: %s\n", what.toUtf8().constData());
        return 1;
    };

    std::unique_ptr<SerialTransport> pty, serial;
    std::unique_ptr<TcpTransport> tcp;
    std::unique_ptr<UdpSearchResponder> udp;
    std::vector<std::unique_ptr<Loader>> loaders;
    // With the loader enabled, each serial line gets its own Loader, and setReceiver sends that
    // line's received bytes to it. The vector holds both loaders when both a pty and a serial
    // device are open.
    auto playLoader = [&](SerialTransport& line) {
        if (!opt.loader.enabled) return;
        loaders.push_back(std::make_unique<Loader>(core, line, opt.loader, opt.baud));
        line.setReceiver([l = loaders.back().get()](const QByteArray& b) { l->receive(b); });
    };
    // When a pty is used, its path is the first line printed; the demo launcher takes the first
    // line it reads as the pty path.
    if (opt.pty) {
        pty = std::make_unique<SerialTransport>(core, opt.baud);
        if (!pty->openPty(&error)) return fatal(error);
        pty->setLine(opt.lineBaud, opt.lineParity);
        playLoader(*pty);
        printLine(pty->path());
    }
    if (!opt.serialPath.isEmpty()) {
        serial = std::make_unique<SerialTransport>(core, opt.baud);
        serial->setLine(opt.lineBaud, opt.lineParity);
        if (!serial->openDevice(opt.serialPath, &error)) return fatal(error);
        playLoader(*serial);
    }
    if (opt.tcp) {
        tcp = std::make_unique<TcpTransport>(core);
        if (!tcp->listen(opt.tcpHost, opt.tcpPort, &error))
            return fatal(
                QStringLiteral("tcp %1:%2: %3").arg(opt.tcpHost.toString()).arg(opt.tcpPort).arg(error));
        // With port 0 the server picks a free port. The device is told the real port, and it is
        // printed as tcp HOST:PORT for the launcher to parse.
        device.setTcpPort(tcp->port());
        printLine(QStringLiteral("tcp %1:%2").arg(tcp->address().toString()).arg(tcp->port()));
    }
    if (opt.udp) {
        udp = std::make_unique<UdpSearchResponder>(core, opt.searchWord.toUtf8(), opt.ip);
        if (!udp->bind(opt.udpHost, opt.udpPort, &error))
            return fatal(
                QStringLiteral("udp %1:%2: %3").arg(opt.udpHost.toString()).arg(opt.udpPort).arg(error));
        printLine(QStringLiteral("udp %1:%2").arg(udp->address().toString()).arg(udp->port()));
    }

    std::unique_ptr<NetBoot> netboot;
    if (opt.netboot.enabled) {
        // printLine is handed to NetBoot as its output function.
        netboot = std::make_unique<NetBoot>(opt.netboot, opt.profile.mac, printLine, opt.trace);
        if (!netboot->start(&error)) return fatal(QStringLiteral("netboot: %1").arg(error));
        printLine(QStringLiteral("netboot %1").arg(netboot->triggerPort()));
    }

    // These signals arrive through SignalPipe as a Qt signal, so the handler runs in the event
    // loop. SIGUSR1 prints a state dump; the others quit the event loop, and main then returns its
    // exit code.
    SignalPipe signalPipe({SIGUSR1, SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&signalPipe, &SignalPipe::received, &app, [&](int signo) {
        if (signo == SIGUSR1)
            printDump(device);
        else
            app.quit();
    });

    if (opt.dumpOnStart) printDump(device);
    // ready comes only after every transport is open and listening; it is the line the demo
    // launcher waits for.
    printLine(QStringLiteral("ready"));
    return app.exec();
}
