/*
 * Builds the main window's status bar texts and keeps them current from the session's link, reader
 * and request signals. The constructor adds four labels and a counters button to the bar and
 * connects every session signal that can change a text to refresh(). A one-second tick refreshes
 * the rest. refresh() rebuilds each text from the *Text() methods, which only read state. Loss
 * lives in lostReason_, null while the link is not lost. A read counts as complete only when the
 * request queue drains with at least one answered read and no failed request; attachRecorder and
 * showStatistics add the recording button and the statistics dialog.
 */
#include "ui/mainwindow/StatusPanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "device/DeviceSession.h"
#include "device/IoRecorder.h"
#include "device/RegisterMap.h"
#include "i18n/ResStrings.h"
#include "transport/SerialTransport.h"

namespace kvtio {

namespace {

// Built once on the first call as a function-local static, so every lookup shares one hash for the
// program's life; each key maps to an English and a Chinese text, and PairText picks one.
const QHash<QString, TTextPair>& table() {
    static const QHash<QString, TTextPair> t = {
        {QStringLiteral("open"), {"open", "已打开"}},
        {QStringLiteral("closed"), {"closed", "已关闭"}},
        {QStringLiteral("connected"), {"connected", "已连接"}},
        {QStringLiteral("not-connected"), {"not connected", "未连接"}},
        {QStringLiteral("lost"), {"lost: %1", "已断开：%1"}},
        {QStringLiteral("no-port"), {"no port", "无串口"}},
        {QStringLiteral("no-address"), {"no address", "无地址"}},
        {QStringLiteral("module"), {"id %1 · %2", "ID %1 · %2"}},
        {QStringLiteral("no-id"), {"no id · %1", "无ID · %1"}},
        {QStringLiteral("never-read"), {"not read yet", "尚未读取"}},
        {QStringLiteral("last-read"), {"read %1 (%2 ago)", "读取于 %1（%2前）"}},
        {QStringLiteral("seconds"), {"%1 s", "%1 秒"}},
        {QStringLiteral("minutes"), {"%1 min", "%1 分钟"}},
        {QStringLiteral("hours"), {"%1 h", "%1 小时"}},
        {QStringLiteral("refresh-on"), {"auto refresh %1 ms", "自动刷新 %1 ms"}},
        {QStringLiteral("refresh-paused"), {"auto refresh paused (time-outs)", "自动刷新已暂停（超时）"}},
        {QStringLiteral("refresh-off"), {"auto refresh off", "自动刷新关闭"}},
        {QStringLiteral("counters"),
         {"%1 req · %2 ok · %3 t/o · %4 CRC · %5 exc · %6",
          "请求 %1 · 应答 %2 · 超时 %3 · CRC %4 · 异常 %5 · %6"}},
        {QStringLiteral("counters.tip"), {"Link statistics (click for details and reset)", "链路统计（点击查看详情和清零）"}},
        {QStringLiteral("stats.title"), {"Link statistics", "链路统计"}},
        {QStringLiteral("stats.reset"), {"Reset", "清零"}},
        {QStringLiteral("stale"), {"Not confirmed since %1: %2", "自 %1 起未确认：%2"}},
        {QStringLiteral("log.all"), {"All lines", "全部"}},
        {QStringLiteral("log.traffic"), {"Traffic", "收发"}},
        {QStringLiteral("log.hints"), {"Hints", "提示"}},
        {QStringLiteral("log.warnings"), {"Warnings", "警告"}},
        {QStringLiteral("log.filter"), {"Filter the log", "筛选日志"}},
        {QStringLiteral("read-at"), {"Read %1", "读取于 %1"}},
        {QStringLiteral("stale.no-answer"), {"no answer", "无应答"}},
        {QStringLiteral("stale.exception"), {"the module refused the read", "模块拒绝读取"}},
        {QStringLiteral("stale.link-lost"), {"the link was lost", "连接已断开"}},
        {QStringLiteral("stale.device-changed"), {"another device id was chosen", "已选择其他设备ID"}},
        {QStringLiteral("stale.restored"), {"defaults restored", "已恢复默认参数"}},
        {QStringLiteral("stale.restarted"), {"the module restarted; read again (F5)", "模块已重启，请重新读取（F5）"}},
        {QStringLiteral("stale.clock"), {"the clock was set", "时钟已设置"}},
        {QStringLiteral("link.tip"), {"The link to the module", "与模块的连接"}},
        {QStringLiteral("module.tip"), {"The module's id and model", "模块ID和型号"}},
        {QStringLiteral("read.tip"), {"The last read that every request answered", "最近一次全部应答的读取"}},
        {QStringLiteral("log.decode"), {"Decode", "解析"}},
        {QStringLiteral("log.decode.menu"), {"Show frames in words", "显示报文含义"}},
        {QStringLiteral("log.decode.tip"),
         {"Each Modbus frame in words under its bytes", "在每条 Modbus 报文下显示其含义"}},
        {QStringLiteral("record"), {"Record", "记录"}},
        {QStringLiteral("record.tip"), {"Record the IO to a CSV file, one row per poll", "将 IO 记录到 CSV 文件，每次轮询一行"}},
        {QStringLiteral("record.dialog"), {"Record the IO to", "IO 记录保存到"}},
        {QStringLiteral("record.filter"), {"CSV files (*.csv)", "CSV 文件 (*.csv)"}},
        {QStringLiteral("record.failed"), {"Recording stopped: cannot write %1", "记录已停止：无法写入 %1"}},
        {QStringLiteral("record.cannot"), {"Cannot record to %1", "无法记录到 %1"}},
        {QStringLiteral("record.status"), {"%1 · %2 rows", "%1 · %2 行"}},
        {QStringLiteral("record.status.tip"), {"Recording to %1 (click to stop)", "正在记录到 %1（点击停止）"}},
    };
    return t;
}

// The unit follows whole seconds: below 120 s in seconds, below 7200 s in minutes, otherwise in
// hours, each truncated by integer division; for example 125000 ms gives 125 s and so "2 min", and
// 7300000 ms gives 7300 s and so "2 h".
QString ageText(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 120) return StatusText("seconds").arg(s);
    if (s < 7200) return StatusText("minutes").arg(s / 60);
    return StatusText("hours").arg(s / 3600);
}

}  // namespace

// The key is read as Latin-1 and looked up in the shared table; PairText chooses which text of the
// pair comes back.
QString StatusText(const char* key) {
    return PairText(table(), QString::fromLatin1(key));
}

// Parented to the status bar, so the panel goes with it; session is dereferenced at once and must
// not be null.
TStatusPanel::TStatusPanel(QStatusBar* bar, TDeviceSession* session, int productType)
    : QObject(bar), session_(session), productType_(productType) {
    setObjectName(QStringLiteral("StatusPanel"));
    // Each label is a named child of the bar with 4-pixel side margins.
    auto label = [bar](const char* name) {
        auto* l = new QLabel(bar);
        l->setObjectName(QString::fromLatin1(name));
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    };
    link_ = label("statusLink");
    module_ = label("statusModule");
    lastReadLabel_ = label("statusLastRead");
    refresh_ = label("statusRefresh");
    counters_ = new QToolButton(bar);
    counters_->setObjectName(QStringLiteral("statusCounters"));
    counters_->setAutoRaise(true);
    counters_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(link_);
    bar->addWidget(module_);
    bar->addWidget(lastReadLabel_);
    bar->addWidget(refresh_);
    // A permanent widget sits at the right of the bar and is not covered by temporary status
    // messages.
    bar->addPermanentWidget(counters_);
    connect(counters_, &QToolButton::clicked, this, [this, bar] { showStatistics(bar->window()); });

    stats_.attach(session_->master());
    TSessionLink* link = session_->link();
    connect(link, &TSessionLink::lost, this, [this](const QString& reason) {
        // An empty reason must still mark the link lost, because linkLost() tests only for null;
        // it therefore falls back to the "closed" text.
        lostReason_ = reason.isEmpty() ? StatusText("closed") : reason;
        refresh();
    });
    // An open or a connection clears a loss.
    connect(link->serialLink(), &TByteTransport::opened, this, [this] {
        lostReason_ = QString();
        refresh();
    });
    // A failed connect keeps any earlier loss reason, and only a successful one clears it.
    connect(link, &TSessionLink::connectFinished, this, [this](bool up) {
        if (up) lostReason_ = QString();
        refresh();
    });
    // A switch between serial and network mode starts with no loss shown.
    connect(link, &TSessionLink::modeChanged, this, [this] {
        lostReason_ = QString();
        refresh();
    });
    connect(link, &TSessionLink::curDevIdChanged, this, [this] { refresh(); });
    connect(session_->reader(), &TReadScheduler::autoRefreshChanged, this, [this] { refresh(); });
    // A read is complete when the queue drains with every request answered.
    connect(session_, &TDeviceSession::requestEnded, this, [this](const TDataBind& r, TRequestOutcome o) {
        // Answered and exception replies count as answered, but only for read requests (Tread);
        // any other outcome except Sent counts as failed, and Sent counts as neither.
        if (o == TRequestOutcome::Answered || o == TRequestOutcome::Exception) {
            if (r.Opera == Tread) ++answeredSinceDrain_;
        } else if (o != TRequestOutcome::Sent) {
            ++failedSinceDrain_;
        }
        refresh();
    });
    connect(session_, &TDeviceSession::queueDrained, this, [this] {
        // A drain records a new read time only if this batch had no failure and at least one
        // answered read; for example, three reads answered and one timed out leave the old time.
        // Either way the counts restart for the next batch.
        if (failedSinceDrain_ == 0 && answeredSinceDrain_ > 0) {
            lastRead_ = QDateTime::currentDateTime();
            sinceRead_.start();
        }
        failedSinceDrain_ = answeredSinceDrain_ = 0;
        refresh();
    });
    // The age moves on once a second; nothing else is polled.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { refresh(); });
    tick_.start();
    // The first texts are drawn before any signal arrives.
    refresh();
}

QString TStatusPanel::linkText() const {
    const TSessionLink* link = session_->link();
    QString where, state;
    if (link->isSerialMode()) {
        where = link->serialLink()->portName();
        if (where.isEmpty()) where = StatusText("no-port");
        state = link->serialOpen() ? StatusText("open") : StatusText("closed");
    } else {
        // In network mode the module's address is used before the network address; with neither,
        // the "no address" text appears without a port.
        const QString host = link->moduleAddress().isEmpty() ? link->networkAddress() : link->moduleAddress();
        where = host.isEmpty() ? StatusText("no-address") : QStringLiteral("%1:%2").arg(host).arg(link->tcpPort());
        state = link->tcpActive() ? StatusText("connected") : StatusText("not-connected");
    }
    // The loss text replaces the state only while the link in the current mode is still down; once
    // the port is open or TCP is active, the normal state shows even though lostReason_ may still
    // be set.
    if (!lostReason_.isNull() && !(link->isSerialMode() ? link->serialOpen() : link->tcpActive())) {
        // A long reason is shortened here; the tooltip and the log have it whole.
        QString why = lostReason_;
        // 39 characters plus the ellipsis keep the text at 40; for example, a 50-character reason
        // shows its first 39 characters and "…".
        if (why.size() > 40) why = why.left(39) + QChar(0x2026);
        state = StatusText("lost").arg(why);
    }
    return where + QStringLiteral(" · ") + state;
}

QString TStatusPanel::moduleText() const {
    // An id above 0 shows with the model, and 0 or below shows the no-id text with the model.
    const int id = session_->link()->curDevId();
    const QString model = ProductName(productType_);
    return id > 0 ? StatusText("module").arg(id).arg(model) : StatusText("no-id").arg(model);
}

QString TStatusPanel::lastReadText() const {
    // lastRead_ stays invalid until the first complete read.
    if (!lastRead_.isValid()) return StatusText("never-read");
    // The clock time is the wall time when the read finished; the age comes from the elapsed timer
    // started at the same moment.
    return StatusText("last-read").arg(lastRead_.toString(QStringLiteral("HH:mm:ss")), ageText(sinceRead_.elapsed()));
}

QString TStatusPanel::refreshText() const {
    const TReadScheduler* r = session_->reader();
    // Off when the toggle is off; paused when the toggle is on but the refresh timer is not
    // running; otherwise the interval in milliseconds.
    if (!r->autoRefreshToggle()) return StatusText("refresh-off");
    if (!r->refreshTimerActive()) return StatusText("refresh-paused");
    return StatusText("refresh-on").arg(r->refreshInterval());
}

QString TStatusPanel::countersText() const {
    const TLinkCounts& c = stats_.counts();
    int exceptions = 0;
    // Exception replies are summed over every entry of Exceptions.
    for (int n : c.Exceptions) exceptions += n;
    // A negative median means no reply time yet, which shows as a dash.
    const qint64 median = stats_.replyPercentile(0.5);
    return StatusText("counters")
        .arg(c.Requests)
        .arg(c.Answered)
        .arg(c.TimedOut)
        .arg(c.CrcErrors)
        .arg(exceptions)
        .arg(median < 0 ? QStringLiteral("– ms") : QStringLiteral("%1 ms").arg(median));
}

void TStatusPanel::resetStats() {
    // The counters restart and the bar shows the zeroes at once instead of waiting for the tick.
    stats_.reset();
    refresh();
}

void TStatusPanel::refresh() {
    // Every signal and every tick calls this, so each text is rebuilt from the current state.
    link_->setText(linkText());
    // A lost link stands out in the palette's own error-free colour: bold.
    QFont f = link_->font();
    f.setBold(linkLost());
    link_->setFont(f);
    module_->setText(moduleText());
    lastReadLabel_->setText(lastReadText());
    refresh_->setText(refreshText());
    counters_->setText(countersText());
    // The tooltip holds the whole reason, not the shortened one in the label.
    link_->setToolTip(linkLost() ? StatusText("lost").arg(lostReason_) : StatusText("link.tip"));
    module_->setToolTip(StatusText("module.tip"));
    lastReadLabel_->setToolTip(StatusText("read.tip"));
    counters_->setToolTip(StatusText("counters.tip"));
    // record_ exists only after attachRecorder; the recorder is a QPointer, so a destroyed
    // recorder reads as not recording and the button hides.
    if (record_) {
        const bool on = recorder_ && recorder_->isRecording();
        record_->setVisible(on);
        record_->setText(recordText());
        record_->setToolTip(on ? StatusText("record.status.tip").arg(QDir::toNativeSeparators(recorder_->path())) : QString());
    }
}

// A 16×16 transparent pixmap with an antialiased filled circle and a darker outline.
QIcon RecordDotIcon() {
    // A red dot: the colour reads on light and dark bars alike.
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0, 0), 1));
    p.setBrush(QColor(0xE0, 0x20, 0x20));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(dot);
}

// The button goes into the bar the panel was built on, its parent, and stays hidden until
// recording starts.
void TStatusPanel::attachRecorder(TIoRecorder* recorder) {
    recorder_ = recorder;
    auto* bar = qobject_cast<QStatusBar*>(parent());
    record_ = new QToolButton(bar);
    record_->setObjectName(QStringLiteral("statusRecord"));
    record_->setAutoRaise(true);
    record_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    record_->setIcon(RecordDotIcon());
    record_->hide();
    bar->addPermanentWidget(record_);
    // A click stops the recording.
    connect(record_, &QToolButton::clicked, recorder, &TIoRecorder::stop);
    // Start and stop of a recording and each written row redraw the texts, so the row count shown
    // stays current.
    connect(recorder, &TIoRecorder::recordingChanged, this, [this] { refresh(); });
    connect(recorder, &TIoRecorder::rowWritten, this, [this] { refresh(); });
    refresh();
}

// Shows only the file name, without its directory, and the number of rows written.
QString TStatusPanel::recordText() const {
    if (!recorder_ || !recorder_->isRecording()) return QString();
    return StatusText("record.status").arg(QFileInfo(recorder_->path()).fileName()).arg(recorder_->rows());
}

// Only one dialog is open at a time: a second click brings the open one forward. statsDialog_ is a
// QPointer, so it turns null when the dialog deletes itself on close.
void TStatusPanel::showStatistics(QWidget* parent) {
    if (statsDialog_) {
        statsDialog_->raise();
        statsDialog_->activateWindow();
        return;
    }
    auto* dlg = new QDialog(parent);
    statsDialog_ = dlg;
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setObjectName(QStringLiteral("LinkStatisticsDialog"));
    dlg->setWindowTitle(StatusText("stats.title"));
    auto* v = new QVBoxLayout(dlg);
    auto* text = new QPlainTextEdit(dlg);
    text->setObjectName(QStringLiteral("statsText"));
    text->setReadOnly(true);
    v->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    QPushButton* reset = buttons->addButton(StatusText("stats.reset"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("statsReset"));
    // fill replaces the whole text with the current lines of the statistics.
    auto fill = [this, text] { text->setPlainText(stats_.lines().join(QLatin1Char('\n'))); };
    fill();
    // The figures follow the link while the dialog is open.
    connect(&tick_, &QTimer::timeout, text, fill);
    // Reset restarts the counters and redraws the dialog at once.
    connect(reset, &QPushButton::clicked, dlg, [this, fill] {
        resetStats();
        fill();
    });
    // Close has the reject role; rejecting closes the dialog, and WA_DeleteOnClose then deletes
    // it.
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    v->addWidget(buttons);
    dlg->resize(440, 300);
    dlg->show();
}

}  // namespace kvtio
