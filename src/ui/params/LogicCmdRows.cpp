/*
 * Builds the logic instruction group box: a row of seven column titles above a scroll area. Once
 * CreateLogicCmdRows runs, the scroll area holds one TFrameLogicCmd per instruction, kept in rows_
 * under LogicRowAddress of its tag. Rows report what the user does by signal. The area then
 * applies the condition and click rules to that row, queues writes through QueueConfigWrite, and
 * shows read-back instructions from the session state, found by start address. Column widths are
 * measured again on every language, font or style change and given to the titles and all rows
 * alike.
 */
#include "ui/params/LogicCmdRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "device/DeviceSession.h"
#include "i18n/ResStrings.h"
#include "ui/params/ConfigWrite.h"
#include "ui/params/FrameLogicCmd.h"

namespace kvtio {

namespace {
// Name is the title label's object name, which layoutColumns and TranslationChanged use to find it
// again; Res is its caption's resource string; Width is its width until layoutColumns measures.
struct THeaderTitle {
    const char* Name;
    const char* Res;
    int Width;
};
const THeaderTitle kHeader[] = {
    {"cxLabelNo", "resCptlabelNo", TLogicColumns::Enable},
    {"cxLabelCondition", "resCptlabelCondition", TLogicColumns::Condition},
    {"cxLabelInput", "resCptlabelInput", TLogicColumns::Input},
    {"cxLabelOutput", "resCptOutput", TLogicColumns::Output},
    {"cxLabelOutputAction", "resCptOutputaction", TLogicColumns::Action},
    {"cxLabelThreshold", "resCptThreshold", TLogicColumns::Threshold},
    {"cxLabelReserved", "resCptReserved", TLogicColumns::Reserved},
};
}  // namespace

TLogicCmdArea::TLogicCmdArea(TDeviceSession* session, int productType, QWidget* parent)
    : QGroupBox(parent), session_(session), productType_(productType) {
    setObjectName(QStringLiteral("cxGroupBoxCondition"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(2);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("cxLogicHeader"));
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(2, 0, 2, 0);
    h->setSpacing(4);
    for (const THeaderTitle& t : kHeader) {
        auto* l = new QLabel(header_);
        l->setObjectName(QLatin1String(t.Name));
        l->setFixedWidth(t.Width);
        h->addWidget(l);
    }
    // The stretch keeps the fixed-width titles packed to the left.
    h->addStretch(1);
    v->addWidget(header_);

    cxScrollBox1_ = new QScrollArea(this);
    cxScrollBox1_->setObjectName(QStringLiteral("cxScrollBox1"));
    cxScrollBox1_->setWidgetResizable(true);
    cxScrollBox1_->setFrameShape(QFrame::NoFrame);
    rowsHost_ = new QWidget(cxScrollBox1_);
    auto* rv = new QVBoxLayout(rowsHost_);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(1);
    // Rows are later inserted before this stretch, so they stay at the top of the scroll area.
    rv->addStretch(1);
    cxScrollBox1_->setWidget(rowsHost_);
    cxScrollBox1_->setMinimumHeight(60);
    v->addWidget(cxScrollBox1_, 1);

    // No rows exist yet, so this sets only the group title and the title captions, then sizes the
    // titles.
    TranslationChanged();
    if (session)
        connect(session->state(), &TSessionState::logicCmdReceived, this,
                [this](quint16 a, const TrLogicCmd& c) { ShowLogicCmd(a, c); });
}

void TLogicCmdArea::CreateLogicCmdRows() {
    // Also returns for models without instructions; rows_ then stays empty and every row lookup
    // gives nullptr.
    if (!rows_.isEmpty() || !HasLogic(productType_)) return;
    auto* layout = static_cast<QVBoxLayout*>(rowsHost_->layout());
    for (int i = 0; i < LogicRowCount; ++i) {
        auto* r = new TFrameLogicCmd(productType_, i, rowsHost_);
        // Each row below the ones before it, above the closing stretch.
        layout->insertWidget(i, r);
        connect(r, &TFrameLogicCmd::conditionChanged, this, &TLogicCmdArea::conditionChanged);
        connect(r, &TFrameLogicCmd::enableClicked, this, &TLogicCmdArea::enableClicked);
        connect(r, &TFrameLogicCmd::setClicked, this, &TLogicCmdArea::WriteLogicCmd);
        rows_.insert(LogicRowAddress(i), r);
    }
    layoutColumns();
}

void TLogicCmdArea::layoutColumns() {
    QStringList titles;
    QList<QLabel*> labels;
    for (const THeaderTitle& t : kHeader) {
        auto* l = header_->findChild<QLabel*>(QLatin1String(t.Name));
        labels << l;
        titles << (l ? l->text() : QString());
    }
    // columnWidths returns eight widths: the seven title labels take the first seven and each row
    // takes all eight, so titles and columns line up.
    const QList<int> widths = TFrameLogicCmd::columnWidths(productType_, this, titles);
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i]) labels[i]->setFixedWidth(widths[i]);
    for (TFrameLogicCmd* r : rows_) r->setColumnWidths(widths);
}

void TLogicCmdArea::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // Widths are measured with this widget's font and style, so a change of either needs new
    // widths.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) layoutColumns();
}

TFrameLogicCmd* TLogicCmdArea::row(int tag) const {
    // Out-of-range tags give nullptr; an in-range tag also gives nullptr before the rows are
    // built.
    if (tag < 0 || tag >= LogicRowCount) return nullptr;
    return rows_.value(LogicRowAddress(tag));
}

void TLogicCmdArea::TranslationChanged() {
    setTitle(GetResString("resCptGroupboxCondition"));
    for (const THeaderTitle& t : kHeader)
        if (auto* l = header_->findChild<QLabel*>(QLatin1String(t.Name))) l->setText(GetResString(t.Res));
    for (TFrameLogicCmd* r : rows_) r->retranslate();
    layoutColumns();
}

void TLogicCmdArea::conditionChanged(int tag, int index) {
    TFrameLogicCmd* f = row(tag);
    if (!f) return;
    TLogicRow r = f->row();
    // LogicConditionChanged gets the row, the new condition index and the row's current enables;
    // the row is shown again with the enables it returns.
    const TLogicEnables e = LogicConditionChanged(productType_, r, index, f->enables());
    f->setRow(r);
    f->setEnables(e);
}

void TLogicCmdArea::enableClicked(int tag, bool ticked) {
    TFrameLogicCmd* f = row(tag);
    if (!f) return;
    f->setEnables(LogicClickRule(productType_, ticked, f->row().Condition));
    if (ticked) return;
    // Unticking takes the instruction off the module.
    QueueConfigWrite(session_, [tag](uint8_t id) { return TEncoded::ready(encodeClearLogicCmd(id, tag)); });
}

void TLogicCmdArea::WriteLogicCmd(int tag) {
    TFrameLogicCmd* f = row(tag);
    if (!f) return;
    const TLogicRow r = f->row();
    // An unticked row writes nothing; the lambda holds its own copy of the row, so later edits do
    // not change the queued write.
    if (!r.Enabled) return;
    const int p = productType_;
    QueueConfigWrite(session_, [p, tag, r](uint8_t id) { return encodeLogicCmd(p, id, tag, r); });
}

void TLogicCmdArea::ShowLogicCmd(quint16 startAddr, const TrLogicCmd& cmd) {
    TFrameLogicCmd* f = rows_.value(startAddr);
    if (!f) return;
    TLogicRow r = f->row();
    // The kvtio:: prefix reaches the free function of that name, which this member would otherwise
    // hide; it updates the copy r from the reply.
    kvtio::ShowLogicCmd(productType_, r, cmd);
    f->setRow(r);
    f->setEnables(LogicClickRule(productType_, r.Enabled, r.Condition));
}

}  // namespace kvtio
