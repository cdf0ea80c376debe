// Log entries per second appended through TRichEditCtrl into a LogPaneWidget
// that already holds 100 000 lines, and the peak memory of the process.
//
//   bench_log [prefill-lines] [entries]
//
// Three figures: entries appended back to back (the event loop does not run in
// between), entries each followed by one pass of the event loop (layout and
// repaint of the shown pane, as when entries arrive one by one from sockets),
// and entries written from a worker thread (handed over to the pane's thread).

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QThread>
#include <cstdio>

#include "log/RichEditCtrl.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "util/TextUtils.h"

using namespace kvtio;

namespace {

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

QString frameText(int i) {
    QByteArray frame = QByteArray::fromHex("0103280000000A000000000000000000000000000000000000000000000000000000000000000000");
    frame[3] = char(i & 0xFF);
    return BytesToHexStr(frame, QStringLiteral(" "));
}

void report(const char* what, int entries, qint64 ns, const LogPaneWidget& pane) {
    const double seconds = double(ns) / 1e9;
    std::printf("%-34s %7d entries in %8.3f s = %9.0f entries/s   (pane: %d lines, peak RSS %ld MiB)\n", what, entries,
                seconds, entries / seconds, pane.lineCount(), peakRssKiB() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int prefill = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 20000;

    LogPaneWidget pane;
    pane.resize(900, 700);
    pane.show();
    TRichEditCtrl log(&pane, QStringLiteral("/dev/ttyUSB0"));
    log.MsgFontSize = 12;

    std::printf("peak RSS at start: %ld MiB\n", peakRssKiB() / 1024);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < prefill / 2; ++i) {
        log.AddRxOk(frameText(i));
        if (i % 1000 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    report("prefill", prefill / 2, clock.nsecsElapsed(), pane);

    clock.restart();
    for (int i = 0; i < entries; ++i) log.AddTx(frameText(i));
    const qint64 tight = clock.nsecsElapsed();
    QCoreApplication::processEvents();
    report("back to back", entries, tight, pane);

    clock.restart();
    for (int i = 0; i < entries; ++i) {
        log.AddRxOk(frameText(i));
        QCoreApplication::processEvents();
    }
    report("one event-loop pass per entry", entries, clock.nsecsElapsed(), pane);

    clock.restart();
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < entries; ++i) log.AddHint(frameText(i), QStringLiteral("TFTP"));
    });
    const int target = pane.lineCount() + 2 * entries;
    worker->start();
    while (pane.lineCount() < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker->wait();
    delete worker;
    report("from a worker thread", entries, clock.nsecsElapsed(), pane);

    QCoreApplication::processEvents();
    const QScrollBar* bar = pane.verticalScrollBar();
    std::printf("scrolled to the end: %s\n", bar->value() == bar->maximum() ? "yes" : "NO");
    std::printf("peak RSS at end: %ld MiB\n", peakRssKiB() / 1024);
    return 0;
}
