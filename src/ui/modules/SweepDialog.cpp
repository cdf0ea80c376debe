/*
 * Lets the user try several baud rates, parities and device ids on one serial port and collects
 * the modules that answer. Start parses the three line edits into a TSweep. Its probed signal
 * drives the progress bar, and each found signal is passed on as moduleFound with a serial target.
 * The task's completion fills the note, re-enables the inputs and emits sweepEnded. The task must
 * be released before the sweep it runs, both when a new sweep starts and in the destructor.
 */
#include "ui/modules/SweepDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ui/modules/ModulesText.h"

namespace kvtio {

TSweepDialog::TSweepDialog(const QString& port, int model, QWidget* parent)
    : QDialog(parent), port_(port), model_(model) {
    setObjectName(QStringLiteral("modulesSweepDialog"));
    auto* form = new QFormLayout(this);
    // The defaults try five baud rates, three parities and ids 1 to 253; retranslate replaces the
    // plain row labels through labelForField.
    bauds_ = new QLineEdit(QStringLiteral("9600,19200,38400,57600,115200"), this);
    bauds_->setObjectName(QStringLiteral("sweepBauds"));
    parities_ = new QLineEdit(QStringLiteral("none,even,odd"), this);
    parities_->setObjectName(QStringLiteral("sweepParities"));
    ids_ = new QLineEdit(QStringLiteral("1-253"), this);
    ids_->setObjectName(QStringLiteral("sweepIds"));
    form->addRow(QStringLiteral("baud"), bauds_);
    form->addRow(QStringLiteral("parity"), parities_);
    form->addRow(QStringLiteral("id"), ids_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("sweepProgress"));
    progress_->setRange(0, 100);
    form->addRow(progress_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("sweepNote"));
    note_->setWordWrap(true);
    form->addRow(note_);
    auto* row = new QHBoxLayout;
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("sweepStart"));
    stop_ = new QPushButton(this);
    stop_->setObjectName(QStringLiteral("sweepStop"));
    // Stop is enabled only while a sweep runs; startSweep and the completion handler switch the
    // two buttons.
    stop_->setEnabled(false);
    row->addStretch(1);
    row->addWidget(start_);
    row->addWidget(stop_);
    form->addRow(row);
    connect(start_, &QPushButton::clicked, this, [this] { startSweep(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stopSweep(); });
    retranslate();
}

TSweepDialog::~TSweepDialog() {
    // The task's frame refers to the sweep: it goes first.
    task_ = TTask<TSweepReport>();
}

void TSweepDialog::retranslate() {
    setWindowTitle(ModulesText("sweep.title").arg(port_));
    if (auto* f = qobject_cast<QFormLayout*>(layout())) {
        f->labelForField(bauds_)->setProperty("text", ModulesText("sweep.bauds"));
        f->labelForField(parities_)->setProperty("text", ModulesText("sweep.parities"));
        f->labelForField(ids_)->setProperty("text", ModulesText("sweep.ids"));
    }
    start_->setText(ModulesText("sweep.start"));
    stop_->setText(ModulesText("sweep.stop"));
}

bool TSweepDialog::startSweep() {
    if (isRunning()) return false;
    const auto bauds = ParseBaudList(bauds_->text());
    const auto parities = ParseParityList(parities_->text());
    const auto ids = ParseIdList(ids_->text());
    // A list the parser cannot read is refused, as is one that parses but is empty, and so is a
    // dialog opened without a port.
    if (!bauds || bauds->isEmpty() || !parities || parities->isEmpty() || !ids || ids->isEmpty() || port_.isEmpty()) {
        note_->setText(ModulesText("sweep.bad"));
        return false;
    }
    TSweepOptions o;
    o.Port = port_;
    o.Bauds = *bauds;
    o.Parities = *parities;
    o.Ids = *ids;
    o.ProductType = model_;
    // Drops the previous task before the sweep it refers to is replaced on the next line.
    task_ = TTask<TSweepReport>();
    sweep_ = std::make_unique<TSweep>(o);
    probes_ = 0;
    // The number of probes the sweep will send, kept at least 1 so the progress division never
    // divides by zero; the defaults give 5 × 3 × 253 = 3795.
    total_ = std::max(1, int(bauds->size() * parities->size() * ids->size()));
    progress_->setValue(0);
    note_->clear();
    connect(sweep_.get(), &TSweep::probed, this, [this] {
        // Held at 99 until the task ends, where it is set to 100; with the defaults the 38th probe
        // shows 100 × 38 / 3795 = 1.
        progress_->setValue(std::min(99, 100 * ++probes_ / total_));
    });
    connect(sweep_.get(), &TSweep::found, this, [this](const TSweepFinding& f) {
        emit moduleFound(TJobTarget::serial(port_, f.Id), f.Name,
                         QStringLiteral("%1 %2").arg(f.Setting.Baud).arg(ParityWord(f.Setting.Parity)));
    });
    task_ = sweep_->run();
    task_.start([this] {
        // Told once the task's own code is over.
        QTimer::singleShot(0, this, [this] {
            // Reading the result and re-enabling the inputs wait for the event loop, after the
            // task's code has returned.
            const TSweepReport& r = task_.result();
            progress_->setValue(100);
            QStringList lines;
            lines << ModulesText("sweep.done").arg(r.Found.size()).arg(r.Probes);
            lines << r.Warnings << r.Refused;
            note_->setText(lines.join(QLatin1Char('\n')));
            start_->setEnabled(true);
            stop_->setEnabled(false);
            for (QLineEdit* e : {bauds_, parities_, ids_}) e->setEnabled(true);
            emit sweepEnded();
        });
    });
    start_->setEnabled(false);
    stop_->setEnabled(true);
    for (QLineEdit* e : {bauds_, parities_, ids_}) e->setEnabled(false);
    return true;
}

void TSweepDialog::stopSweep() {
    // Only asks the sweep to stop; the completion handler resets the dialog when the task ends.
    if (sweep_ && isRunning()) sweep_->stop();
}

}  // namespace kvtio
