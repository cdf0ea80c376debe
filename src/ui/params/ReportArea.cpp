/*
 * Builds and runs the active-report settings page. It has enable boxes for DO and DI, then one set
 * of controls per quantity: temperature, and current and voltage for channels 1 to 4. Each set is
 * a group box holding its enable box, beside a panel of type and trigger radios and value edits.
 * state() reads the controls into a TReportState, and pushState writes back only what differs
 * between two states; read-back replies pass through that pair. User clicks and key presses on the
 * edits build writes with the encode functions and queue them through QueueConfigWrite.
 * ReportTypeRule and ReportEnableRule decide which controls are enabled.
 */
#include "ui/params/ReportArea.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "device/DeviceSession.h"
#include "device/ModelProfile.h"
#include "i18n/CaptionTable.h"
#include "ui/params/ConfigWrite.h"

namespace kvtio {

namespace {

// The caption word for the kind, put in front of the channel's captions.
QString kindWord(TReportKind k) {
    return k == TReportKind::Current ? QStringLiteral("电流") : QStringLiteral("电压");
}

// Object names of one set's controls: the temperature's own, or the channel
// number with "V" after the voltage ones.
struct TSetNames {
    // Object names of the set's controls.
    QString group, enable, panel, rbChange, rbRange, rbIn, rbOut, rbTimed, change, lowest, highest;
    // Object names of its labels.
    QString lblType, lblChange, lblTrigger, lblLowest, lblHighest;
    // Built-in captions, which TranslationChanged may replace, and the hint shown after the
    // highest edit.
    QString capEnable, capType, capChange, capTrigger, capLowest, capHighest, hint;
};

TSetNames setNames(int channel, TReportKind kind) {
    TSetNames n;
    // Channel 0 is the temperature set: its names are fixed and the kind plays no part.
    if (channel == 0) {
        n.group = QStringLiteral("cxgrpbxEnableTemp");
        n.enable = QStringLiteral("CheckBoxEnableTemp");
        n.panel = QStringLiteral("pnlTemp");
        n.rbChange = QStringLiteral("rbChangeReport");
        n.rbRange = QStringLiteral("rbRangeReport");
        n.rbIn = QStringLiteral("rbInRange");
        n.rbOut = QStringLiteral("rbOutRange");
        n.rbTimed = QStringLiteral("rbTimedReport");
        n.change = QStringLiteral("cxtxtdtTemChangeValue");
        n.lowest = QStringLiteral("cxtxtdtLowestTemp");
        n.highest = QStringLiteral("cxtxtdtHighestTemp");
        n.lblType = QStringLiteral("cxLabelTemReportType");
        n.lblChange = QStringLiteral("cxLabelTemChangeValue");
        n.lblTrigger = QStringLiteral("cxlblTemReportControl");
        n.lblLowest = QStringLiteral("cxlblLowestTemp");
        n.lblHighest = QStringLiteral("cxlblHighestTemp");
        n.capEnable = QStringLiteral("温度主动上报使能");
        n.capType = QStringLiteral("温度上报类型");
        n.capChange = QStringLiteral("温度变化值");
        n.capTrigger = QStringLiteral("温度上报触发条件");
        n.capLowest = QStringLiteral("最低温度值");
        n.capHighest = QStringLiteral("最高温度值");
        n.hint = QStringLiteral("[-100~200]");
        return n;
    }
    // Other names are built from the channel number with an "AI" prefix, plus a "V" suffix for
    // voltage. For channel 2, voltage gives rbAI2ChangeReportV and cxtxtdtLowestAI2V; current
    // gives rbAI2ChangeReport and cxtxtdtLowestAI2.
    const bool v = kind == TReportKind::Voltage;
    const QString c = QString::number(channel);
    const QString sfx = v ? QStringLiteral("V") : QString();
    const QString word = kindWord(kind);
    // Current groups are cxgrpbxEnableE plus the number, except channel 4, whose group is
    // cxgrpbxEnableA4.
    n.group = v ? QStringLiteral("cxgrpbxEnableV") + c
                : (channel == 4 ? QStringLiteral("cxgrpbxEnableA4") : QStringLiteral("cxgrpbxEnableE") + c);
    n.enable = (v ? QStringLiteral("CheckBoxEnableV") : QStringLiteral("CheckBoxEnableE")) + c;
    n.panel = (v ? QStringLiteral("pnlV") : QStringLiteral("pnlE")) + c;
    const QString ai = QStringLiteral("AI") + c;
    n.rbChange = QStringLiteral("rb") + ai + QStringLiteral("ChangeReport") + sfx;
    n.rbRange = QStringLiteral("rb") + ai + QStringLiteral("RangeReport") + sfx;
    n.rbIn = QStringLiteral("rbInRange") + ai + sfx;
    n.rbOut = QStringLiteral("rbOutRange") + ai + sfx;
    n.rbTimed = QStringLiteral("rbTimedReport") + ai + sfx;
    n.change = QStringLiteral("cxtxtdt") + ai + QStringLiteral("ChangeValue") + sfx;
    n.lowest = QStringLiteral("cxtxtdtLowest") + ai + sfx;
    n.highest = QStringLiteral("cxtxtdtHighest") + ai + sfx;
    n.lblType = QStringLiteral("cxlbl") + ai + QStringLiteral("ReportType") + sfx;
    n.lblChange = QStringLiteral("cxlbl") + ai + QStringLiteral("ChangeValue") + sfx;
    n.lblTrigger = QStringLiteral("cxlbl") + ai + QStringLiteral("ReportControl") + sfx;
    n.lblLowest = QStringLiteral("cxlblLowest") + ai + sfx;
    n.lblHighest = QStringLiteral("cxlblHighest") + ai + sfx;
    // Only channel 1's enable caption leaves out the channel number.
    n.capEnable =
        channel == 1 ? word + QStringLiteral("主动上报使能") : word + c + QStringLiteral("主动上报使能");
    n.capType = word + c + QStringLiteral("上报类型");
    n.capChange = word + c + QStringLiteral("变化值");
    n.capTrigger = word + c + QStringLiteral("上报触发条件");
    n.capLowest = word + c + QStringLiteral("最低值");
    n.capHighest = word + c + QStringLiteral("最高值");
    n.hint = v ? QStringLiteral("[0-10]") : QStringLiteral("[0-20]");
    return n;
}

QLabel* label(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QRadioButton* radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

QLineEdit* edit(const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(72);
    return e;
}

}  // namespace

TReportArea::TReportArea(TDeviceSession* session, int productType, const TSensorFlags& sensors,
                         QWidget* parent)
    : QScrollArea(parent), session_(session), productType_(productType), sensors_(sensors) {
    setObjectName(QStringLiteral("cxScrollBox2"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Order matters. build makes every control that the later steps use. The first rule pass works
    // on the controls' initial, empty state. TranslationChanged then sets the model's captions
    // over the built-in ones.
    build();
    applyVisibility();
    applyAllTypeRules(state());
    TranslationChanged();
    // Each reply is pushed into the controls through ShowReport or ShowReportDeltaAI below.
    if (session) {
        connect(session->state(), &TSessionState::reportReceived, this,
                [this](quint16 a, const QByteArray& v) { ShowReport(a, v); });
        connect(session->state(), &TSessionState::reportDeltaAIReceived, this,
                [this](quint16 a, const QByteArray& v) { ShowReportDeltaAI(a, v); });
    }
}

bool TReportArea::hasReport() const {
    return HasReport(productType_);
}

TReportArea::TSetCtl& TReportArea::ctl(int channel, TReportKind kind) {
    // Channel 0 is the temperature set whatever the kind; channel 1 maps to index 0 of cur_ or
    // volt_, channel 4 to index 3.
    if (channel == 0) return temp_;
    return kind == TReportKind::Current ? cur_[channel - 1] : volt_[channel - 1];
}
const TReportArea::TSetCtl& TReportArea::ctl(int channel, TReportKind kind) const {
    if (channel == 0) return temp_;
    return kind == TReportKind::Current ? cur_[channel - 1] : volt_[channel - 1];
}

// ---- building ------------------------------------------------------------------

void TReportArea::build() {
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("cxScrollBox2Contents"));
    auto* outer = new QVBoxLayout(inner);
    outer->setContentsMargins(0, 0, 0, 0);
    cxGroupBoxReportParam_ = new QGroupBox(QStringLiteral("主动上报参数"), inner);
    cxGroupBoxReportParam_->setObjectName(QStringLiteral("cxGroupBoxReportParam"));
    outer->addWidget(cxGroupBoxReportParam_);
    outer->addStretch(1);

    auto* grid = new QGridLayout(cxGroupBoxReportParam_);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    // box is a reference, so the member the caller names is set to the new check box.
    auto enableGroup = [&](const QString& groupName, const QString& boxName, const QString& caption,
                           QCheckBox*& box) {
        auto* g = new QGroupBox(cxGroupBoxReportParam_);
        g->setObjectName(groupName);
        auto* l = new QHBoxLayout(g);
        l->setContentsMargins(6, 2, 6, 2);
        box = new QCheckBox(caption, g);
        box->setObjectName(boxName);
        l->addWidget(box);
        return g;
    };
    doGroup_ = enableGroup(QStringLiteral("cxgrpbxEnableDO"), QStringLiteral("CheckBoxEnableDo"),
                           QStringLiteral("DO主动上报使能"), doBox_);
    diGroup_ = enableGroup(QStringLiteral("cxgrpbxEnableDI"), QStringLiteral("CheckBoxEnableDI"),
                           QStringLiteral("DI主动上报使能"), diBox_);
    auto* top = new QHBoxLayout;
    top->addWidget(doGroup_);
    top->addWidget(diGroup_);
    top->addStretch(1);
    // The DO and DI groups share grid row 0 across both columns.
    grid->addLayout(top, 0, 0, 1, 2);

    // clicked fires on user clicks but not on setChecked, so read-back updates to the boxes send
    // nothing.
    connect(doBox_, &QCheckBox::clicked, this, [this](bool on) { writeEnable(TReportSwitch::Do, on); });
    connect(diBox_, &QCheckBox::clicked, this, [this](bool on) { writeEnable(TReportSwitch::Di, on); });

    // Row 1 is temperature; then each channel takes two rows, current before voltage, so channel 1
    // is rows 2 and 3 and channel 4 rows 8 and 9.
    int row = 1;
    buildSet(temp_, 0, TReportKind::Voltage, cxGroupBoxReportParam_);
    grid->addWidget(temp_.group, row, 0, Qt::AlignTop);
    grid->addWidget(temp_.panel, row++, 1);
    for (int n = 1; n <= 4; ++n)
        for (const TReportKind kind : {TReportKind::Current, TReportKind::Voltage}) {
            TSetCtl& c = ctl(n, kind);
            buildSet(c, n, kind, cxGroupBoxReportParam_);
            grid->addWidget(c.group, row, 0, Qt::AlignTop);
            grid->addWidget(c.panel, row++, 1);
        }
    // Stretching the empty third column keeps the groups and panels at their natural width on the
    // left.
    grid->setColumnStretch(2, 1);
    setWidget(inner);
}

void TReportArea::buildSet(TSetCtl& c, int channel, TReportKind kind, QWidget* parent) {
    const TSetNames n = setNames(channel, kind);
    c.group = new QGroupBox(parent);
    c.group->setObjectName(n.group);
    auto* gl = new QHBoxLayout(c.group);
    gl->setContentsMargins(6, 2, 6, 2);
    c.enable = new QCheckBox(n.capEnable, c.group);
    c.enable->setObjectName(n.enable);
    gl->addWidget(c.enable);

    auto* panel = new QFrame(parent);
    panel->setObjectName(n.panel);
    panel->setFrameShape(QFrame::StyledPanel);
    c.panel = panel;
    auto* pl = new QGridLayout(panel);
    pl->setContentsMargins(6, 3, 6, 3);
    pl->setHorizontalSpacing(6);
    pl->setVerticalSpacing(2);
    c.rbChange = radio(n.rbChange, QStringLiteral("变化量上报"), panel);
    c.rbRange = radio(n.rbRange, QStringLiteral("范围上报"), panel);
    c.rbIn = radio(n.rbIn, QStringLiteral("范围内上报"), panel);
    c.rbOut = radio(n.rbOut, QStringLiteral("范围外上报"), panel);
    c.rbTimed = radio(n.rbTimed, QStringLiteral("定时上报"), panel);
    // Hidden, but in the trigger group, so a Timed trigger that is read back is still held and
    // collectSet reports it.
    c.rbTimed->hide();
    c.change = edit(n.change, panel);
    c.lowest = edit(n.lowest, panel);
    c.highest = edit(n.highest, panel);
    // Two button groups make the type radios exclusive among themselves and the trigger radios
    // among themselves; without them, all radios sharing this panel as parent would form one
    // exclusive set.
    c.typeGroup = new QButtonGroup(panel);
    c.typeGroup->addButton(c.rbChange);
    c.typeGroup->addButton(c.rbRange);
    c.triggerGroup = new QButtonGroup(panel);
    c.triggerGroup->addButton(c.rbIn);
    c.triggerGroup->addButton(c.rbOut);
    c.triggerGroup->addButton(c.rbTimed);

    pl->addWidget(label(n.lblType, n.capType, panel), 0, 0);
    pl->addWidget(c.rbChange, 0, 1);
    pl->addWidget(c.rbRange, 0, 2);
    pl->addWidget(label(n.lblChange, n.capChange, panel), 0, 3, Qt::AlignRight);
    pl->addWidget(c.change, 0, 4);
    pl->addWidget(label(n.lblTrigger, n.capTrigger, panel), 1, 0);
    pl->addWidget(c.rbIn, 1, 1);
    pl->addWidget(c.rbOut, 1, 2);
    pl->addWidget(label(n.lblLowest, n.capLowest, panel), 1, 3, Qt::AlignRight);
    pl->addWidget(c.lowest, 1, 4);
    pl->addWidget(label(n.lblHighest, n.capHighest, panel), 1, 5, Qt::AlignRight);
    pl->addWidget(c.highest, 1, 6);
    auto* hint = label(n.panel + QStringLiteral("Hint"), n.hint, panel);
    pl->addWidget(hint, 1, 7);
    // Column 8 takes the spare width, packing the panel's controls to the left.
    pl->setColumnStretch(8, 1);

    connect(c.enable, &QCheckBox::clicked, this, [this, channel, kind] { enableClicked(channel, kind); });
    connect(c.rbChange, &QRadioButton::clicked, this,
            [this, channel, kind] { typeClicked(channel, kind, TReportType::Change); });
    connect(c.rbRange, &QRadioButton::clicked, this,
            [this, channel, kind] { typeClicked(channel, kind, TReportType::Range); });
    // Either trigger radio writes the range at once, using whichever radio is now checked and the
    // edits' current texts.
    connect(c.rbIn, &QRadioButton::clicked, this, [this, channel] { rangeAction(channel, true); });
    connect(c.rbOut, &QRadioButton::clicked, this, [this, channel] { rangeAction(channel, true); });
    // edits_ lets eventFilter tell which set and which value an edit belongs to.
    edits_.insert(c.lowest, {channel, kind, TEditRole::Lowest});
    edits_.insert(c.highest, {channel, kind, TEditRole::Highest});
    edits_.insert(c.change, {channel, kind, TEditRole::Change});
    for (QLineEdit* e : {c.lowest, c.highest, c.change}) e->installEventFilter(this);
}

void TReportArea::applyVisibility() {
    const int p = productType_;
    // The whole page hides for models without reports; the DO box follows the same test.
    cxGroupBoxReportParam_->setVisible(HasReport(p));
    doGroup_->setVisible(HasReport(p));
    diGroup_->setVisible(HasReportDI(p));
    temp_.group->setVisible(HasReportTemperature(p));
    temp_.panel->setVisible(HasReportTemperature(p));
    for (int n = 1; n <= 4; ++n)
        for (const TReportKind kind : {TReportKind::Current, TReportKind::Voltage}) {
            TSetCtl& c = ctl(n, kind);
            // The enable box and the panel have separate tests, so a channel may show one without
            // the other.
            c.group->setVisible(ReportEnableBoxShown(p, sensors_, n, kind));
            c.panel->setVisible(ReportPanelShown(p, sensors_, n, kind));
        }
}

void TReportArea::TranslationChanged() {
    for (const TCaption& c : ModelCaptions(productType_)) {
        // Only entries with a negative Editor are applied here.
        if (c.Editor >= 0) continue;
        // findChild searches all descendants and returns one match, so a caption reaches the
        // control with that object name.
        QWidget* w = c.Control == objectName() ? this : findChild<QWidget*>(c.Control);
        if (!w) continue;
        // Buttons and check boxes take text, labels take text and group boxes take a title;
        // widgets of other types are left as they are.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(c.Text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(c.Text);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(c.Text);
    }
}

// ---- state <-> controls ------------------------------------------------------------

namespace {
std::optional<double> editValue(const QLineEdit* e) {
    bool ok = false;
    const double v = e->text().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}
}  // namespace

TReportSet TReportArea::collectSet(const TSetCtl& c, bool enabled) const {
    TReportSet s;
    s.Enabled = enabled;
    // With neither radio checked the type is None; the trigger below works the same way.
    s.Type = c.rbChange->isChecked()  ? TReportType::Change
             : c.rbRange->isChecked() ? TReportType::Range
                                      : TReportType::None;
    s.Trigger = c.rbIn->isChecked()      ? TReportTrigger::InRange
                : c.rbOut->isChecked()   ? TReportTrigger::OutRange
                : c.rbTimed->isChecked() ? TReportTrigger::Timed
                                         : TReportTrigger::None;
    s.Lowest = editValue(c.lowest);
    s.Highest = editValue(c.highest);
    s.Change = editValue(c.change);
    return s;
}

TReportState TReportArea::state() const {
    TReportState st;
    st.DoEnabled = doBox_->isChecked();
    st.DiEnabled = diBox_->isChecked();
    st.Temperature = collectSet(temp_, temp_.enable->isChecked());
    const bool shared = ReportSharedEnable(productType_);
    for (int n = 1; n <= 4; ++n)
        for (const TReportKind kind : {TReportKind::Current, TReportKind::Voltage}) {
            // Where one enable serves every channel, it is the box of channel 1.
            const bool on = ctl(shared ? 1 : n, kind).enable->isChecked();
            st.set(kind, n) = collectSet(ctl(n, kind), on);
        }
    return st;
}

void TReportArea::setTrigger(TSetCtl& c, TReportTrigger t) {
    QAbstractButton* b = t == TReportTrigger::InRange    ? c.rbIn
                         : t == TReportTrigger::OutRange ? c.rbOut
                         : t == TReportTrigger::Timed    ? c.rbTimed
                                                         : nullptr;
    if (b) {
        b->setChecked(true);
        return;
    }
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // while all trigger radios are cleared, which reads back as None.
    c.triggerGroup->setExclusive(false);
    for (QAbstractButton* r : c.triggerGroup->buttons()) r->setChecked(false);
    c.triggerGroup->setExclusive(true);
}

// Only fields that differ between before and after are written, so controls the new state leaves
// alone keep what they show.
void TReportArea::pushSet(TSetCtl& c, const TReportSet& before, const TReportSet& after) {
    if (after.Enabled != before.Enabled) c.enable->setChecked(after.Enabled);
    // A None type never unchecks the type radios; checking one radio of the exclusive group
    // unchecks the other.
    if (after.Type != before.Type && after.Type != TReportType::None)
        (after.Type == TReportType::Change ? c.rbChange : c.rbRange)->setChecked(true);
    if (after.Trigger != before.Trigger) setTrigger(c, after.Trigger);
    auto text = [](QLineEdit* e, const std::optional<double>& b, const std::optional<double>& a) {
        // An edit changes only when after has a value that differs from before; an absent value
        // leaves its text as it is.
        if (a && a != b) e->setText(ReportValueText(*a));
    };
    text(c.lowest, before.Lowest, after.Lowest);
    text(c.highest, before.Highest, after.Highest);
    text(c.change, before.Change, after.Change);
}

void TReportArea::pushState(const TReportState& before, const TReportState& after) {
    if (after.DoEnabled != before.DoEnabled) doBox_->setChecked(after.DoEnabled);
    if (after.DiEnabled != before.DiEnabled) diBox_->setChecked(after.DiEnabled);
    pushSet(temp_, before.Temperature, after.Temperature);
    const bool shared = ReportSharedEnable(productType_);
    for (int n = 1; n <= 4; ++n)
        for (const TReportKind kind : {TReportKind::Current, TReportKind::Voltage}) {
            TReportSet b = before.set(kind, n), a = after.set(kind, n);
            // Where one enable serves every channel, the other channels'
            // enables are the box of channel 1: only channel 1 moves the box.
            if (shared && n != 1) a.Enabled = b.Enabled;
            pushSet(ctl(n, kind), b, a);
        }
}

void TReportArea::setEnables(TSetCtl& c, const TReportEnables& e) {
    c.rbChange->setEnabled(e.TypeRadios);
    c.rbRange->setEnabled(e.TypeRadios);
    c.change->setEnabled(e.ChangeEdit);
    c.rbIn->setEnabled(e.TriggerRadios);
    c.rbOut->setEnabled(e.TriggerRadios);
    c.lowest->setEnabled(e.RangeEdits);
    c.highest->setEnabled(e.RangeEdits);
}

// Each set's controls are enabled by ReportTypeRule, from the values collected for that set.
void TReportArea::applyAllTypeRules(const TReportState& st) {
    setEnables(temp_, ReportTypeRule(st.Temperature));
    for (int n = 1; n <= 4; ++n)
        for (const TReportKind kind : {TReportKind::Current, TReportKind::Voltage})
            setEnables(ctl(n, kind), ReportTypeRule(st.set(kind, n)));
}

// ---- read-back ------------------------------------------------------------------

void TReportArea::ShowReport(quint16 startAddr, const QByteArray& data) {
    // The reply is applied to a copy of the current state, and only the differences are pushed.
    // The rules then run on the state read again from the controls, which now show the reply. The
    // kvtio:: prefix reaches the free function that this member's name hides.
    const TReportState before = state();
    TReportState after = before;
    const bool due = kvtio::ShowReport(after, productType_, sensors_, startAddr, data);
    pushState(before, after);
    if (due) applyAllTypeRules(state());
}

// Same sequence as ShowReport, for the analog change-value replies.
void TReportArea::ShowReportDeltaAI(quint16 startAddr, const QByteArray& data) {
    const TReportState before = state();
    TReportState after = before;
    const bool due = kvtio::ShowReportDeltaAI(after, productType_, sensors_, startAddr, data);
    pushState(before, after);
    if (due) applyAllTypeRules(state());
}

// ---- user actions -------------------------------------------------------------------

void TReportArea::send(std::function<TEncoded(uint8_t)> make) {
    // Every write of the page goes through here; make receives a uint8_t id from QueueConfigWrite.
    QueueConfigWrite(session_, std::move(make));
}

void TReportArea::writeEnable(TReportSwitch which, bool on) {
    const int p = productType_;
    send([p, which, on](uint8_t id) { return encodeReportEnable(p, id, which, on); });
}

void TReportArea::enableClicked(int channel, TReportKind kind) {
    const int p = productType_;
    TSetCtl& c = ctl(channel, kind);
    // clicked has already toggled the box, so isChecked is the new value.
    const bool on = c.enable->isChecked();
    if (channel == 0) {
        setEnables(temp_, ReportEnableRule(on));
        writeEnable(TReportSwitch::Temperature, on);
        return;
    }
    if (ReportSharedEnable(p)) {
        // One box switches every analog channel on the module, so it acts on
        // the controls of all of them.
        for (int n = 1; n <= ReportChannelCount(p); ++n) setEnables(ctl(n, kind), ReportEnableRule(on));
        const TSensorFlags s = sensors_;
        send([p, s, on](uint8_t id) { return encodeAnalogEnable(p, s, id, on); });
        return;
    }
    setEnables(c, ReportEnableRule(on));
    // The mask first drops the boxes of kinds a channel does not have.
    const TReportState before = state();
    TReportState st = before;
    // AIEnableMaskWord edits st in place, and pushState shows the result before it is sent, so the
    // boxes match what goes to the module.
    AIEnableMaskWord(sensors_, st);
    pushState(before, st);
    const TSensorFlags s = sensors_;
    send([p, s, st](uint8_t id) {
        // A fresh copy is made for each call, since the captures of a non-mutable lambda are
        // const.
        TReportState copy = st;
        return encodeAIEnableMask(p, s, id, copy);
    });
}

void TReportArea::typeClicked(int channel, TReportKind kind, TReportType type) {
    // The radio is already checked when clicked fires, so state() hands the new type to
    // ReportTypeRule.
    const TReportState st = state();
    setEnables(ctl(channel, kind), ReportTypeRule(channel == 0 ? st.Temperature : st.set(kind, channel)));
    const int p = productType_;
    send([p, channel, type](uint8_t id) { return encodeReportType(p, id, channel, type); });
}

void TReportArea::rangeAction(int channel, bool write) {
    const int p = productType_;
    const TSensorFlags s = sensors_;
    TSetCtl* c = &temp_;
    if (channel != 0) {
        // ChosenKind picks the current or voltage set for the channel from the sensor flags; when
        // it gives none, nothing is checked or sent.
        const auto kind = ChosenKind(s, channel);
        if (!kind) return;
        c = &ctl(channel, *kind);
    }
    const bool inRange = c->rbIn->isChecked();
    // The texts are taken now, so the queued write uses what the edits hold at this moment.
    const QString lo = c->lowest->text(), hi = c->highest->text();
    auto make = [p, s, channel, inRange, lo, hi](uint8_t id) -> TReportWrite {
        return channel == 0 ? encodeTempRange(p, id, inRange, lo, hi)
                            : encodeChannelRange(p, s, id, channel, inRange, lo, hi);
    };
    // A trial encode with id 0 gives the verdict, and which edit to empty, before anything is
    // queued; send encodes the request again with the module's id.
    const TReportWrite w = make(0);
    // The encoder may reject one value and name its edit to be cleared; this happens whether or
    // not a write follows.
    if (w.Emptied == TReportEdit::Lowest) c->lowest->clear();
    if (w.Emptied == TReportEdit::Highest) c->highest->clear();
    // Without write, as on a key release other than Enter, the check ends here.
    if (!write) return;
    if (w.Status == TEncodeStatus::Refused) {
        // A refusal shows the encoder's warning through the session, when there is one, and sends
        // nothing; a result that is neither refused nor ok also sends nothing.
        if (!w.Warning.isEmpty() && session_) session_->warn(w.Warning);
        return;
    }
    if (w.ok()) send([make](uint8_t id) -> TEncoded { return make(id); });
}

void TReportArea::changeAction(int channel, TReportKind kind, bool write) {
    const int p = productType_;
    const TSensorFlags s = sensors_;
    QLineEdit* e = ctl(channel, kind).change;
    const QString text = e->text();
    // Same sequence as rangeAction, for the change edit of the set; the kind comes from edits_,
    // not from ChosenKind.
    auto make = [p, s, channel, text](uint8_t id) -> TReportWrite {
        return channel == 0 ? encodeTempChange(p, id, text) : encodeChannelChange(p, s, id, channel, text);
    };
    const TReportWrite w = make(0);
    if (w.Emptied == TReportEdit::Change) e->clear();
    if (!write) return;
    if (w.Status == TEncodeStatus::Refused) {
        if (!w.Warning.isEmpty() && session_) session_->warn(w.Warning);
        return;
    }
    if (w.ok()) send([make](uint8_t id) -> TEncoded { return make(id); });
}

// ---- keys of the edits ------------------------------------------------------------------

bool TReportArea::eventFilter(QObject* watched, QEvent* event) {
    const auto it = edits_.constFind(watched);
    // Events of objects not in edits_ go to the base class.
    if (it == edits_.constEnd()) return QScrollArea::eventFilter(watched, event);
    const TEditInfo info = *it;
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        switch (k->key()) {
            // Focus and commit keys pass through to normal handling.
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                return false;
            default:
                break;
        }
        const QString t = k->text();
        if (t.isEmpty()) return false;  // cursor keys, Delete, Home, End
        const QChar ch = t.at(0);
        // A minus sign is allowed only in the temperature's lowest and highest edits: "-20" can be
        // typed there, but not in a voltage lowest edit.
        const bool minusOk = info.Channel == 0 && info.Role != TEditRole::Change;
        // Besides digits and the point, three control codes are let through.
        const bool ok = (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') ||
                        ch.unicode() == 8 || ch.unicode() == 22 || ch.unicode() == 24 ||
                        (minusOk && ch == QLatin1Char('-'));
        return !ok;  // a refused character never reaches the edit
    }
    // Each key release checks the edit again: Enter also writes, while other keys only run the
    // check, which may empty a rejected value.
    if (event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (info.Role == TEditRole::Change)
            changeAction(info.Channel, info.Kind, enter);
        else
            rangeAction(info.Channel, enter);
    }
    // Returning false lets the edit handle every event seen here except refused characters.
    return false;
}

}  // namespace kvtio
