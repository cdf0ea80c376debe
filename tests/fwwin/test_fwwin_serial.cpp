// The serial upgrade window, offscreen: its texts, the file box, a port that
// does not open, the retry limit against a silent receiver, whole upgrades of
// kvtio-sim's loader and of lrzsz's rx behind a scripted loader, and the main
// window's entry (main link closed, traffic out of the logs while it is open).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "FwWinTestUtil.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "UpgradeTestUtil.h"
#include "ui/upgrade/FrmFwUp.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "upgrade/XModem.h"
#include "util/Globals.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

const QString kScript = QStringLiteral(KVTIO_SOURCE_DIR "/tests/upgrade/rx_loader.py");
const QString kPython = QStringLiteral("/usr/bin/python3");

// Returns the lines of the log pane named cxRichEditLog; tests check its last line or join all
// lines, both to search them and to print them when an assertion fails.
QStringList LogLines(const TFrmFwUp& w) {
    return w.findChild<LogPaneWidget*>(QStringLiteral("cxRichEditLog"))->lines();
}

// The window with short prompts and answer waits, its port box set to port.
void Prepare(TFrmFwUp& w, const QString& port) {
    // Short prompt and answer waits keep each run quick; tests that need a different answer wait
    // set it again after calling this, as the retry and rx tests do. The port is set as edit text,
    // so a path that is not in the box's list still works.
    w.upgrade()->dialog()->setPromptIntervalMs(100);
    w.upgrade()->sender()->setAnswerTimeoutMs(600);
    w.findChild<QComboBox*>(QStringLiteral("cxComboBoxComNo"))->setEditText(port);
}

// Clicks the real start button, so the tests go through the same path as a user's press.
void PressStart(TFrmFwUp& w) {
    w.findChild<QPushButton*>(QStringLiteral("cxButtonFwUp"))->click();
}

// Polls the status text through WaitUntil and returns false if the text has not appeared within ms
// milliseconds.
bool WaitForStatus(const TFrmFwUp& w, const QString& text, int ms) {
    return WaitUntil([&] { return w.statusText() == text; }, ms);
}

}  // namespace

TEST(SerialWindow, OpensWithTheStepListAndItsTextsInEitherLanguage) {
    struct Case {
        bool chinese;
        const char* title;
        const char* port;
        const char* start;
        const char* status;
        QStringList steps;
    };
    const Case cases[] = {
        {false,
         "FW Update",
         "Serial Port:",
         "Start Update",
         "Not Start",
         {"[Update Step]", "1.Select serial port and FW path", "2.Push [Start Update] button",
          "3.Push [Reload] and repower"}},
        {true,
         "固件升级",
         "串口号：",
         "开始升级",
         "未开始",
         {"【升级步骤】", "1.选择串口号，固件路径", "2.点击【开始升级】按钮",
          "3.按住【Reload键】的同时，重新上电"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // zh is declared before w, so the window is destroyed before the ChineseTexts it was built
        // with; each pass gets a fresh zh, which stays empty in the English case.
        std::unique_ptr<ChineseTexts> zh;
        if (c.chinese) zh = std::make_unique<ChineseTexts>();
        TFrmFwUp w;
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("cxLabelComNo"))->text(), QString::fromUtf8(c.port));
        EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("cxButtonFwUp"))->text(),
                  QString::fromUtf8(c.start));
        EXPECT_EQ(w.statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(w.progress(), 0);
        EXPECT_EQ(LogLines(w), c.steps);
        // Expects CutCaptions to report nothing for this window; joining the entries into one
        // string prints every reported entry if the check fails.
        EXPECT_EQ(CutCaptions(&w).join('\n').toStdString(), "");
        EXPECT_FALSE(w.link()->isOpen());
    }
}

TEST(SerialWindow, ChosenFileBecomesBlocksAndAnUnreadableOneLeavesNone) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int size;  // -1: no such file
        size_t entries;
    };
    // Entries are 128-byte blocks rounded up, plus one EOT entry: 1000 bytes gives 8 blocks
    // (1000/128 = 7.8) plus EOT, which is 9; 256 gives 2 + 1 = 3; a missing file gives an empty
    // queue.
    const Case cases[] = {
        {"1000 bytes: 8 blocks and EOT", 1000, 9},
        {"256 bytes: 2 blocks and EOT", 256, 3},
        {"empty: EOT only", 0, 1},
        {"missing file", -1, 0},
    };
    // The cases run in order on one window, so the missing file also proves that a failed choice
    // clears the three-entry queue left by the empty file.
    TFrmFwUp w;  // one window: each choice replaces the previous queue
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size is part of the name, so the missing case asks for fw-1.bin, which is never
        // written.
        const QString path = dir.filePath(QStringLiteral("fw%1.bin").arg(c.size));
        if (c.size >= 0) {
            ASSERT_TRUE(WriteFile(path, FirmwareImage(c.size)));
        }
        EXPECT_EQ(w.SelectFile(path), c.size >= 0);
        auto* box = w.findChild<QLineEdit*>(QStringLiteral("cxButtonEditFile"));
        EXPECT_EQ(box->text(), path);
        EXPECT_EQ(box->toolTip(), path);
        EXPECT_EQ(w.upgrade()->sender()->queue().size(), c.entries);
        if (c.size < 0) {
            // A failed read is logged as the path, then ": ", then the reason.
            EXPECT_TRUE(LogLines(w).last().startsWith(path + QStringLiteral(": ")))
                << LogLines(w).last().toStdString();
        }
    }
}

TEST(SerialWindow, StartWithoutFileOrWithAPortThatDoesNotOpen) {
    TFrmFwUp w;
    Prepare(w, QStringLiteral("/dev/kvtio-no-such-tty"));
    PressStart(w);
    // No firmware yet: the first step is asked for again, the port stays shut.
    EXPECT_EQ(LogLines(w).last(), QStringLiteral("1.Select serial port and FW path"));
    EXPECT_EQ(w.statusText(), QStringLiteral("Not Start"));

    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(300)));
    // A typed path is read at the start.
    w.findChild<QLineEdit*>(QStringLiteral("cxButtonEditFile"))->setText(fw);
    // The second press has a file but a port that cannot open: the typed path must still be loaded
    // into the upgrade before the port fails.
    PressStart(w);
    EXPECT_EQ(w.statusText(), QStringLiteral("Serial port open failed"));
    EXPECT_TRUE(w.upgrade()->hasImage());
    const QString log = LogLines(w).join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("/dev/kvtio-no-such-tty Open Failure"))) << log.toStdString();
    // No prompting on a port that did not open.
    EXPECT_FALSE(w.upgrade()->dialog()->prompting());
}

// A receiver that asks for the transfer and then answers nothing: the block
// goes out again after each wait, and after the last allowed attempt the
// transfer is cancelled and the window says it failed.
TEST(SerialWindow, SilentReceiverEndsInFailureAfterTheRetryLimit) {
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(500)));

    TFrmFwUp w;
    Prepare(w, pty.slavePath());
    // These are set after Prepare so they override its 600 ms wait; three 200 ms attempts keep the
    // failure under a second.
    w.upgrade()->sender()->setAnswerTimeoutMs(200);
    w.upgrade()->sender()->setMaxAttempts(3);
    ASSERT_TRUE(w.SelectFile(fw));
    PressStart(w);
    ASSERT_EQ(w.statusText(), QStringLiteral("Please repower"));
    ASSERT_TRUE(w.link()->isOpen());

    // The loader's side, by hand.
    EXPECT_TRUE(pty.readMaster(1, 3000).contains('H'));
    ASSERT_TRUE(pty.writeMaster("\r\n'F': update firmware\r\n"));
    EXPECT_TRUE(pty.readMaster(1, 3000).endsWith('F'));
    ASSERT_TRUE(pty.writeMaster("Sure to update, 'Y' or 'N'\r\n>"));
    EXPECT_TRUE(pty.readMaster(1, 3000).endsWith('Y'));
    ASSERT_TRUE(pty.writeMaster("C"));
    ASSERT_TRUE(WaitForStatus(w, QStringLiteral("升级失败"), 5000)) << LogLines(w).join('\n').toStdString();
    // Each XModem-CRC block is 133 bytes (SOH, number, its complement, 128 data bytes and 2 CRC
    // bytes), so three attempts plus two CAN bytes make 3 * 133 + 2 = 401 bytes.
    const QByteArray sent = pty.readMaster(3 * 133 + 2, 3000);
    const QByteArray block1 = BuildXModemQueue(FirmwareImage(500)).front().SendChar;
    // No block is acknowledged, so the first block goes out unchanged on every attempt and the
    // transfer never advances to the second.
    EXPECT_EQ(sent, block1 + block1 + block1 + QByteArray(2, char(XmCAN)));
    EXPECT_TRUE(LogLines(w).join('\n').contains(QStringLiteral("after 3 attempts")))
        << LogLines(w).join('\n').toStdString();
    EXPECT_EQ(w.progress(), 0);
}

TEST(SerialWindow, UpgradesTheSimulatorsLoaderThroughATypedPtyPath) {
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    const QString out = dir.filePath(QStringLiteral("received.bin"));
    const QByteArray image = FirmwareImage(30000, 11);
    ASSERT_TRUE(WriteFile(fw, image));
    SimProcess sim;
    // The simulator runs with its --fault-nak option on, and the upgrade must still reach success
    // with it.
    ASSERT_TRUE(sim.start({"--loader", "--pty", "--firmware-out", out, "--fault-nak", "9", "--trace"}))
        << sim.error().toStdString();

    TFrmFwUp w;
    w.show();
    Prepare(w, sim.ptyPath());
    ASSERT_TRUE(w.SelectFile(fw));
    QList<int> steps;
    // Every value the progress bar takes is recorded so the test can check later that progress
    // never went backwards.
    QObject::connect(w.findChild<QProgressBar*>(QStringLiteral("RzProgressStatus1")),
                     &QProgressBar::valueChanged, [&](int v) { steps << v; });
    PressStart(w);
    ASSERT_TRUE(WaitForStatus(w, QStringLiteral("Update success and repower"), 60000))
        << w.statusText().toStdString() << "\n"
        << LogLines(w).join('\n').toStdString() << sim.stderrText().toStdString();
    // The received file may appear only after the window reports success, so it is waited for
    // separately.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 5000))
        << sim.stderrText().toStdString()
        << LogLines(w).mid(LogLines(w).size() - 12).join('\n').toStdString();
    // XModem sends only whole 128-byte blocks, so 30000 bytes arrive as 235 blocks, which is 30080
    // bytes, and the image is compared with its padded form.
    EXPECT_EQ(Sha256(ReadFile(out).value_or(QByteArray())), Sha256(XModemPadded(image)));
    EXPECT_EQ(w.progress(), 100);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_TRUE(LogLines(w).contains(QStringLiteral("Please push [Reload] and repower")));
    // Closing the window closes its line.
    w.close();
    EXPECT_FALSE(w.link()->isOpen());
}

TEST(SerialWindow, Sends70000BytesToRxBehindALoader) {
    const QString missing = MissingTool({QStringLiteral("socat"), QStringLiteral("rx"), kPython});
    // Skips, naming the missing tool, if socat, rx or python3 is not installed.
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (apt-get install lrzsz socat python3)";
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    const QString tty = dir.filePath(QStringLiteral("tty"));
    const QByteArray image = FirmwareImage(70000, 7);
    ASSERT_TRUE(WriteFile(fw, image));
    SocatLine line;
    // socat joins the tty path to the script, which runs in the temporary directory and writes the
    // received data to out.bin there.
    ASSERT_TRUE(line.start(dir.path(), tty, QStringLiteral("%1 %2 out.bin").arg(kPython, kScript)))
        << line.output().toStdString();

    TFrmFwUp w;
    Prepare(w, tty);
    // A 3000 ms answer wait allows for the slower replies of rx behind the scripted loader.
    w.upgrade()->sender()->setAnswerTimeoutMs(3000);
    ASSERT_TRUE(w.SelectFile(fw));
    PressStart(w);
    ASSERT_TRUE(WaitForStatus(w, QStringLiteral("Update success and repower"), 60000))
        << w.statusText().toStdString() << "\n"
        << LogLines(w).join('\n').toStdString() << line.output().toStdString();
    // rx must have exited before out.bin is read, or the file could still be incomplete.
    ASSERT_TRUE(line.waitForEnd(10000)) << "rx did not end";
    const auto got = ReadFile(out);
    ASSERT_TRUE(got.has_value()) << line.output().toStdString();
    // 70000 bytes is 547 blocks (70000 / 128 = 546.9), so exactly 70016 bytes must arrive.
    EXPECT_EQ(got->size(), XModemBlockCount(70000) * 128);
    EXPECT_EQ(*got, XModemPadded(image));
    EXPECT_EQ(w.progress(), 100);
}

// The main window's button: its open link is closed with its own action, and
// while the window is open no block or acknowledgement reaches a log; traffic
// is on again afterwards, and the main link is open again.
TEST(SerialWindow, ExecuteClosesTheMainLinkAndKeepsTrafficOutOfTheLog) {
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    const QString out = dir.filePath(QStringLiteral("received.bin"));
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(4000, 5)));
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--loader", "--pty", "--firmware-out", out})) << sim.error().toStdString();
    PtyPair mainLine;
    ASSERT_TRUE(mainLine.isOpen());
    TSerialTransport mainLink;
    ASSERT_TRUE(mainLink.open(mainLine.slavePath()));

    int closes = 0;
    // It starts true, so the check below fails unless the setup callback ran and saw ShowStream
    // off.
    bool trafficWhileOpen = true;
    QStringList log;
    QString status;
    // Execute gets no parent, the main link, the action that closes that link, and a setup
    // callback that receives the window; it returns the dialog's result.
    const int result = TFrmFwUp::Execute(
        nullptr, &mainLink,
        [&] {
            ++closes;
            mainLink.close();
        },
        [&](TFrmFwUp& w) {
            trafficWhileOpen = ShowStream.load();
            Prepare(w, sim.ptyPath());
            w.SelectFile(fw);
            // The press is queued with a zero timer, so it runs from the event loop after the
            // setup callback returns.
            QTimer::singleShot(0, &w, [&w] { PressStart(w); });
            auto* watch = new QTimer(&w);
            // Every 10 ms the watcher checks for the success status and for the sender having
            // stopped transferring; only then does it copy the log and status and accept, because
            // the window is gone once Execute returns.
            QObject::connect(watch, &QTimer::timeout, &w, [&, watch] {
                if (w.statusText() != QStringLiteral("Update success and repower") ||
                    w.upgrade()->sender()->transferring())
                    return;
                watch->stop();
                log = LogLines(w);
                status = w.statusText();
                w.accept();
            });
            watch->start(10);
            // If the upgrade has not finished within 60 s, the dialog is rejected so the test
            // ends, and the Accepted check then fails with the copied log.
            QTimer::singleShot(60000, &w, &QDialog::reject);
        });
    EXPECT_EQ(result, QDialog::Accepted) << log.join('\n').toStdString();
    EXPECT_EQ(closes, 1);
    // The window gave the line back: the main port is open again.
    EXPECT_TRUE(mainLink.isOpen());
    EXPECT_FALSE(trafficWhileOpen);
    EXPECT_TRUE(ShowStream.load());
    EXPECT_EQ(status, QStringLiteral("Update success and repower"));
    // Event lines (the port opened) are there, traffic lines are not.
    const QString text = log.join('\n');
    // "Opend" is matched with the spelling the window uses in its log.
    EXPECT_TRUE(text.contains(QStringLiteral("Opend"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[Tx"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[Rx"))) << text.toStdString();
}
