// The main window over its session: the session's state and signals onto the
// controls, the user's actions onto session calls. No rule of the device path
// lives here.

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QTime>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>

#include "transport/SerialTransport.h"
#include "ui/instruments/AnalogInstrument.h"
#include "ui/mainwindow/ControlNames.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/StatusPanel.h"
#include "ui/instruments/Meter120.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/Led.h"
#include "ui/grid/ParamGrid.h"
#include "ui/instruments/ToggleSwitch.h"

namespace kvtio {

namespace {

// True for the data kinds shown on the panel instruments (DI lamps, DO switches, analog meters and
// thermometers). requestEnded uses it to fade the panel, not the header, when such a read fails.
bool isIoKind(TDtaType k) {
    return k == TDtaType::TPanelDI || k == TDtaType::TPanelDO || k == TDtaType::TPanelAI || k == TDtaType::TAI;
}

}  // namespace

// Every lambda reaches widgets through this, so all controls and session_ have to exist before
// this runs. The connections live as long as this window.
void TFrmMain::connectSession() {
    TDeviceSession* s = session_.get();

    // ---- state onto controls --------------------------------------------------
    connect(s->state(), &TSessionState::rowValueChanged, this, [this](const QString& row, int editor, const QString& text) {
        cxVerticalGridParams_->setValue(row, editor, text);
    });
    connect(s->state(), &TSessionState::headerChanged, this, [this](THeaderField field, const QString& text) {
        // Header labels are looked up by object name on each change. A field with no label under
        // HeaderControlName is dropped without notice.
        if (auto* l = findChild<QLabel*>(HeaderControlName(field))) l->setText(text);
    });
    connect(s->state(), &TSessionState::lampChanged, this, [this](int k, bool on) {
        // Lamp numbers are 1-based, so lamp 1 drives AbLED_[0]. Numbers outside 1 to 8 are
        // ignored.
        if (k >= 1 && k <= 8) AbLED_[k - 1]->setOn(on);
    });
    // A switch set from a reply is never taken as a press: ToggleSwitch::setOn
    // emits nothing.
    connect(s->state(), &TSessionState::switchChanged, this, [this](int k, bool on) {
        if (k >= 1 && k <= 16) AbToggleSwitch_[k - 1]->setOn(on);
    });
    // A switch whose write waits (for the connection, for the module's
    // echo) is busy, not disabled: it keeps the keyboard focus.
    connect(s->state(), &TSessionState::switchEnabledChanged, this, [this](int k, bool enabled) {
        // Only the disabling edge acts here. The busy flag is lifted by requestEnded below, or by
        // AbToggleSwitch1MouseDown when nothing was queued.
        if (k >= 1 && k <= 16 && !enabled) AbToggleSwitch_[k - 1]->setBusy(true);
    });
    connect(s, &TDeviceSession::requestEnded, this, [this](const TDataBind& r, TRequestOutcome o) {
        // Each ended request, read or write, frees the switch of its Output number (1 to 16). A
        // write that timed out or was refused therefore lets that switch take presses again.
        if (r.Output >= 1 && r.Output <= 16) AbToggleSwitch_[r.Output - 1]->setBusy(false);
        // Only reads change freshness. For a write, freeing its switch is all that happens.
        if (r.Opera != Tread) return;
        // A read confirms what it shows; one that failed leaves it stale.
        const bool io = isIoKind(r.DataType);
        switch (o) {
            case TRequestOutcome::Answered:
                markFresh(r);
                break;
            case TRequestOutcome::TimedOut:
            case TRequestOutcome::Mismatch:
            case TRequestOutcome::LinkLost:
                // What fades follows the bind. A grid row fades only that row, an IO kind fades
                // only the instruments of that kind, and a bind with neither is treated as header
                // information. Passing &r as the only argument keeps markStale to this bind.
                markStale(r.Row != nullptr, io, !r.Row && !io, "stale.no-answer", &r);
                break;
            case TRequestOutcome::Exception:
                markStale(r.Row != nullptr, io, !r.Row && !io, "stale.exception", &r);
                break;
            // Other outcomes leave the shown values as they are.
            default:
                break;
        }
    });
    // Another module, or none: nothing shown is its.
    connect(s->link(), &TSessionLink::curDevIdChanged, this, [this] {
        // Without an only bind, every filled grid row, every panel instrument and every filled
        // header label fades at once.
        markStale(true, true, true, "stale.device-changed");
    });
    connect(s->link(), &TSessionLink::lost, this, [this] { markStale(true, true, true, "stale.link-lost"); });
    connect(s->state(), &TSessionState::meterChanged, this, [this](const TIoKey& key, double value, const QString&) {
        if (auto* m = findChild<AnalogInstrument*>(IoControlName(key))) m->setValue(value);
    });
    connect(s->state(), &TSessionState::progressChanged, this, [this](bool visible, int value) {
        cxProgressBar1_->setValue(value);
        cxProgressBar1_->setVisible(visible);
    });
    connect(s->state(), &TSessionState::scanDeviceAdded, this, [this](int id, const QString& name) {
        ClientDataSet1_->appendRow({new QStandardItem(QString::number(id)), new QStandardItem(name)});
        // The count label tracks the rows found so far: after the third device it reads "3".
        if (serialMode_) cxLabel7_->setText(QString::number(ClientDataSet1_->rowCount()));
        // The first device found becomes current when nothing is selected. That emits
        // currentTextChanged, which selects its id through setCurDevId once the list is shown.
        if (cxLookupUartSearch_->currentIndex() < 0) cxLookupUartSearch_->setCurrentIndex(0);
    });
    connect(s->reader(), &TReadScheduler::scanRunningChanged, this, [this](bool running) { setScanButton(running); });
    connect(s->reader(), &TReadScheduler::autoRefreshChanged, this, [this](bool on) {
        // The blocker keeps the reflected scheduler state from sending any of the checkbox's own
        // signals.
        const QSignalBlocker block(dxToggleSwitch1_);
        dxToggleSwitch1_->setChecked(on);
    });
    connect(s->link(), &TSessionLink::tcpPortChanged, this, [this](quint16 port) {
        const QString text = QString::number(port);
        // Only a text that differs is written, so the echo of a port the user has just typed
        // leaves the field and its cursor alone.
        if (dxBarEditTcpSPort_->text() != text) {
            const QSignalBlocker block(dxBarEditTcpSPort_);
            dxBarEditTcpSPort_->setText(text);
        }
    });
    // The far end went away: the port is closed underneath.
    connect(s->link()->serialLink(), &TByteTransport::lost, this, [this] { setUartSwitch(session_->link()->serialOpen()); });

    // ---- actions onto the session ----------------------------------------------
    connect(ActionUartOpen_, &QAction::triggered, this, [this] { ActionUartOpenExecute(); });
    connect(ActionUartClose_, &QAction::triggered, this, [this] { ActionUartCloseExecute(); });
    connect(ActionUartSearch_, &QAction::triggered, this, [this] { ActionUartSearchExecute(); });
    connect(ActionUartStop_, &QAction::triggered, this, [this] { ActionUartStopExecute(); });
    connect(actionQuery_, &QAction::triggered, this, [this] { dxBarLargeButtonQueryClick(); });
    connect(dxToggleSwitch1_, &QCheckBox::clicked, this, [this](bool on) { dxToggleSwitch1Click(on); });
    // Each switch reports through its tag, its 1-based number, and not through its place in the
    // array.
    for (ToggleSwitch* sw : AbToggleSwitch_)
        connect(sw, &ToggleSwitch::pressed, this, [this, sw] { AbToggleSwitch1MouseDown(sw->tag()); });
    connect(cxButtonSendHex_, &QPushButton::clicked, this, [this] { cxButtonSendHexClick(); });
    connect(cxButtonSendAddCRC_, &QPushButton::clicked, this, [this] { cxButtonSendAddCRCClick(); });
    connect(cxTextEditUart_, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Each keystroke passes the raw text to the link, which parses it.
        session_->link()->setDeviceIdText(t);
    });
    connect(cxLookupUartSearch_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // Until a search shows the list in place of the text field, its text changes are not taken
        // as a device choice.
        if (cxLookupUartSearch_->isHidden()) return;
        bool ok = false;
        // For example, " 12 " selects device 12. Text that is not a number changes nothing.
        const int id = t.trimmed().toInt(&ok);
        if (ok) session_->link()->setCurDevId(id);
    });
    connect(dxBarEditTcpSPort_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // textEdited fires only for user edits, so the setText from tcpPortChanged does not feed
        // back into the link.
        session_->link()->setTcpPortText(t);
    });
}

void TFrmMain::setWidgetStale(QWidget* w, bool stale, const QString& tip) {
    // The tooltip says when the value was read, or since when and why it is
    // not confirmed.
    w->setToolTip(tip);
    // The tooltip is always replaced, but the effect changes only on a real transition. A fresh
    // read renews the time without rebuilding the effect.
    if (w->property("stale").toBool() == stale) return;
    w->setProperty("stale", stale);
    if (stale) {
        // Greyed: drawn at reduced opacity over the window's background.
        auto* fade = new QGraphicsOpacityEffect(w);
        fade->setOpacity(0.4);
        w->setGraphicsEffect(fade);
    } else {
        w->setGraphicsEffect(nullptr);
    }
}

void TFrmMain::markStale(bool grid, bool io, bool header, const char* reasonKey, const TDataBind* only) {
    // The tip puts the current time, such as "14:03:27", and the reason text into the "stale"
    // template.
    const QString tip =
        StatusText("stale").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), StatusText(reasonKey));
    if (grid) {
        // A bind without a row asked for the grid changes no row, because neither branch runs.
        if (only && only->Row) {
            // A row already stale keeps the time it went stale.
            if (!cxVerticalGridParams_->isStale(only->Row->name()))
                cxVerticalGridParams_->setStale(only->Row->name(), true, tip);
        } else if (!only) {
            // The rows a read has filled (the model's shown ones).
            for (const QString& row : cxVerticalGridParams_->rowNames())
                if (cxVerticalGridParams_->isRowVisible(row) && session_->state()->rowAgeMs(row) &&
                    !cxVerticalGridParams_->isStale(row))
                    cxVerticalGridParams_->setStale(row, true, tip);
        }
    }
    // Skipping widgets already stale keeps the time they first went stale in their tooltip.
    auto fade = [&](QWidget* w) {
        if (!w->property("stale").toBool()) setWidgetStale(w, true, tip);
    };
    if (io) {
        // Without a bind, each branch below is true and every instrument fades. With a TPanelDO
        // bind, only the switches fade.
        const TDtaType k = only ? only->DataType : TDtaType::Tdata;
        if (!only || k == TDtaType::TPanelDI)
            for (Led* l : AbLED_) fade(l);
        if (!only || k == TDtaType::TPanelDO)
            for (ToggleSwitch* sw : AbToggleSwitch_) fade(sw);
        if (!only || k == TDtaType::TPanelAI || k == TDtaType::TAI) {
            for (Meter120* m : Ab120Meter_) fade(m);
            fade(AbThermometer3_);
            fade(AbThermometer4_);
        }
    }
    // The device information a read has filled.
    if (header)
        for (THeaderField f : AllHeaderFields)
            if (f != THeaderField::ScanCount && session_->state()->headerAgeMs(f))
                if (auto* l = findChild<QLabel*>(HeaderControlName(f))) fade(l);
}

// Unlike markStale it checks neither age nor current state. It always clears the fade and renews
// the read time for the whole group the bind belongs to.
void TFrmMain::markFresh(const TDataBind& r) {
    // Every value carries the time it was read.
    const QString tip = StatusText("read-at").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    if (r.Row) {
        cxVerticalGridParams_->setStale(r.Row->name(), false, tip);
        return;
    }
    switch (r.DataType) {
        case TDtaType::TPanelDI:
            for (Led* l : AbLED_) setWidgetStale(l, false, tip);
            return;
        case TDtaType::TPanelDO:
            for (ToggleSwitch* sw : AbToggleSwitch_) setWidgetStale(sw, false, tip);
            return;
        case TDtaType::TPanelAI:
        case TDtaType::TAI:
            for (Meter120* m : Ab120Meter_) setWidgetStale(m, false, tip);
            setWidgetStale(AbThermometer3_, false, tip);
            setWidgetStale(AbThermometer4_, false, tip);
            return;
        default:
            // Any kind that is not a panel kind and has no row refreshes every header label except
            // the scan count.
            for (THeaderField f : AllHeaderFields)
                if (f != THeaderField::ScanCount)
                    if (auto* l = findChild<QLabel*>(HeaderControlName(f))) setWidgetStale(l, false, tip);
    }
}

void TFrmMain::setUartSwitch(bool open) {
    // The one large button swaps between the open and close actions. Their opposite enabled states
    // leave only the fitting one able to fire.
    SetButtonAction(dxBarLargeButtonUartSwitch_, open ? ActionUartClose_ : ActionUartOpen_);
    ActionUartOpen_->setEnabled(!open);
    ActionUartClose_->setEnabled(open);
}

void TFrmMain::setScanButton(bool running) {
    SetButtonAction(dxBarButtonUartSearch_, running ? ActionUartStop_ : ActionUartSearch_);
    ActionUartStop_->setEnabled(running);
    // Searching is offered only in serial mode and while no scan runs.
    ActionUartSearch_->setEnabled(!running && serialMode_);
}

// Copies column 0 and column 3 (as a number, 0 when it is not one) of each row into the link's
// device list, then sets the chosen address. Each action in network mode calls this first, so the
// link works from what the table shows.
void TFrmMain::syncNetworkBox() {
    QList<TNetDeviceEntry> devices;
    for (int r = 0; r < ClientDataSet2_->rowCount(); ++r)
        devices.append({ClientDataSet2_->item(r, 0)->text(), ClientDataSet2_->item(r, 3)->text().toInt()});
    session_->link()->setNetworkDevices(devices);
    session_->link()->setNetworkAddress(cxLookupUDPSearch_->currentText().trimmed());
}

void TFrmMain::ActionUartOpenExecute() {
    bool ok = false;
    quint32 baud = dxBarComboBaud_->currentText().trimmed().toUInt(&ok);
    // A baud field that is not a number falls back to 115200.
    if (!ok) baud = 115200;
    // Flow control is stored with the layout but never applied.
    if (!session_->link()->openSerial(dxBarComboCommName_->currentText().trimmed(), baud,
                              ParityFromStr(dxBarComboParity_->currentText()),
                              ByteSizeFromStr(dxBarComboByteSize_->currentText()),
                              StopBitsFromStr(dxBarComboStopBits_->currentText())))
        return;  // the link has logged why
    setUartSwitch(true);
    // After a successful open, when the id field has text and no device is chosen yet (id 0), the
    // id is taken from the search list's current text.
    if (!cxTextEditUart_->text().isEmpty() && session_->link()->curDevId() == 0) {
        const int id = cxLookupUartSearch_->currentText().trimmed().toInt(&ok);
        if (ok) session_->link()->setCurDevId(id);
    }
}

void TFrmMain::ActionUartCloseExecute() {
    session_->closeSerial();
    setUartSwitch(false);
}

void TFrmMain::ActionUartSearchExecute() {
    cxLabel7_->setText(QStringLiteral("0"));
    cxTextEditUart_->hide();
    cxLookupUartSearch_->show();
    {
        // Emptying the list and deselecting send no currentTextChanged, so no device id is set
        // from the cleared list.
        const QSignalBlocker block(cxLookupUartSearch_);
        ClientDataSet1_->removeRows(0, ClientDataSet1_->rowCount());
        cxLookupUartSearch_->setCurrentIndex(-1);
    }
    // The scan starts only once the list is empty, so the first device it finds becomes current
    // through scanDeviceAdded.
    session_->reader()->startScan();
}

void TFrmMain::ActionUartStopExecute() { session_->reader()->stopScan(); }

void TFrmMain::dxBarLargeButtonQueryClick() {
    if (!serialMode_) syncNetworkBox();
    session_->reader()->readAll();
}

void TFrmMain::dxToggleSwitch1Click(bool on) {
    if (!serialMode_) syncNetworkBox();
    session_->reader()->setAutoRefresh(on);
}

void TFrmMain::AbToggleSwitch1MouseDown(int tag) {
    // Tags outside 1 to 16 are ignored before indexing the array.
    if (tag < 1 || tag > 16) return;
    ToggleSwitch* sw = AbToggleSwitch_[tag - 1];
    // The pressed switch takes no second press until its write has ended
    // (the echo, a time-out, a refusal); it keeps the focus meanwhile.
    sw->setBusy(true);
    if (!serialMode_) syncNetworkBox();
    // Comparing the queue size before and after shows whether the press actually queued a write.
    const int before = session_->queueSize();
    const bool queued = session_->pressSwitch(tag);
    // Refused, or nothing went into the queue (a connection still to come
    // holds the switch through the state).
    if (!queued || (session_->queueSize() == before && session_->state()->switchEnabled(tag))) sw->setBusy(false);
}

void TFrmMain::cxButtonSendHexClick() {
    if (!serialMode_) syncNetworkBox();
    // The two send buttons differ only in rawSend's second argument: false here, true for the
    // add-CRC button.
    session_->rawSend(cxRichEditSend_->toPlainText(), false);
}

void TFrmMain::cxButtonSendAddCRCClick() {
    if (!serialMode_) syncNetworkBox();
    session_->rawSend(cxRichEditSend_->toPlainText(), true);
}

}  // namespace kvtio
