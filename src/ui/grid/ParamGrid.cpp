/*
 * Builds a two-column property grid on QTreeWidget: bold top-level items are clickable categories,
 * and each parameter row is a child item whose second column holds a strip widget of one to four
 * line edits or combo boxes. Categories and rows are owned through unique_ptr vectors and found by
 * name through rowByName_, while editorOf_ maps each editor widget back to its row and index for
 * the grid's event filter. Values from outside enter through setValue and only update an editor's
 * known text. User edits go through commit, which compares them with known and emits
 * editCommitted. Failed and stale marks are stored per editor and painted by applyFailedLook.
 */
#include "ui/grid/ParamGrid.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "config/ParamWrite.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/grid/RowControls.h"

namespace kvtio {

namespace {

// A combo box that leaves the mouse wheel to the grid and tells whether a
// change of its current item came from keyboard steps.
class GridCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // True only while keyPressEvent runs, so the activated handler in addRow can tell a keyboard
    // step from a pick in the popup list.
    bool stepping() const { return stepping_; }

protected:
    // The ignored event propagates to the parent, so the wheel scrolls the grid and never changes
    // the current item.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
    // The flag brackets the base handler because activated is emitted synchronously from inside
    // it; once the handler returns the flag is false again.
    void keyPressEvent(QKeyEvent* e) override {
        stepping_ = true;
        QComboBox::keyPressEvent(e);
        stepping_ = false;
    }

private:
    bool stepping_ = false;
};

// The reveal button's eye, drawn as vectors so it is sharp at any scale. A
// plain eye offers to show the text, a crossed-out one to mask it again.
class EyeIconEngine : public QIconEngine {
public:
    EyeIconEngine(QColor color, bool crossed) : color_(std::move(color)), crossed_(crossed) {}
    // Draws an almond outline from two quadratic curves meeting at the left and right midpoints,
    // then a filled pupil, and in the crossed state a stroke from lower left to upper right. Pen
    // width follows the size: a 24 px rect gives r 21 wide and a width of 21/12 = 1.75; the 1.2
    // minimum takes over once r is narrower than 14.4.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The 1.5 inset keeps the stroke and its round caps inside the rect.
        const QRectF r = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor c = color_;
        if (mode == QIcon::Disabled) c.setAlphaF(0.4f);
        const qreal w = std::max<qreal>(1.2, r.width() / 12);
        p->setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        QPainterPath eye;
        const qreal cy = r.center().y();
        eye.moveTo(r.left(), cy);
        // Each control point lies 12% of the height beyond an edge, and a quadratic curve only
        // reaches halfway to it, so the outline peaks 19% of the height in from the top and
        // bottom.
        eye.quadTo(r.center().x(), r.top() - r.height() * 0.12, r.right(), cy);
        eye.quadTo(r.center().x(), r.bottom() + r.height() * 0.12, r.left(), cy);
        p->drawPath(eye);
        p->setBrush(c);
        // The pupil radius is 15% of the width: 3.15 for r 21 wide.
        p->drawEllipse(r.center(), r.width() * 0.15, r.width() * 0.15);
        if (crossed_) {
            p->setPen(QPen(c, w * 1.2, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(QPointF(r.left() + r.width() * 0.12, r.bottom() - r.height() * 0.05),
                        QPointF(r.right() - r.width() * 0.12, r.top() + r.height() * 0.05));
        }
        p->restore();
    }
    // Copies colour and state so copies of the QIcon draw the same eye.
    QIconEngine* clone() const override { return new EyeIconEngine(color_, crossed_); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // Renders size*scale device pixels with that device pixel ratio and paints in logical
    // coordinates, so the vector paths stay sharp on high-DPI screens; pixmap() is the scale 1
    // case.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    QColor color_;
    bool crossed_;
};

// The icon takes the palette's Text colour at creation, so it must be rebuilt after a palette
// change, as changeEvent and setPasswordRevealed do.
QIcon eyeIcon(const QPalette& pal, bool crossed) {
    return QIcon(new EyeIconEngine(pal.color(QPalette::Text), crossed));
}

// Set only on category items in column 0; the itemClicked handler and drawRow test it to tell
// categories from parameter rows.
constexpr int kCategoryRole = Qt::UserRole + 1;

}  // namespace

// One editor's state. Exactly one of line and combo is set, and widget points at that one.
struct ParamGrid::Editor {
    QWidget* widget = nullptr;
    QLineEdit* line = nullptr;
    GridCombo* combo = nullptr;
    QLabel* label = nullptr;  // caption inside the strip, editors 1 to 3
    QString caption;
    QString known;  // the last value set or committed
    bool failed = false;
    bool refused = false;  // marked with a reason: the value itself was refused
    bool stale = false;    // its row's values are not confirmed by the last read
    // Extra entries are always the last ones in the list, which selectValue and fillChoices rely
    // on when removing or skipping them.
    int extraItems = 0;  // entries added to show values the list lacks
    bool choices = false;  // items are the caption's choices, data their numbers
};

// Owned by rows_. Lambdas and editorOf_ keep raw Row pointers, which stay valid because the
// unique_ptr keeps the Row in place while the vector grows.
struct ParamGrid::Row {
    QString name;
    QString category;
    QTreeWidgetItem* item = nullptr;
    QWidget* strip = nullptr;
    std::vector<Editor> editors;
    bool password = false;
    // applyStaleLook copies this into each editor's stale.
    bool stale = false;
    QAction* reveal = nullptr;  // on editor 0 of a password row
    bool revealed = false;
};

struct ParamGrid::Category {
    QString name;
    QTreeWidgetItem* item = nullptr;
};

// No edit triggers and no selection: editing happens only in the embedded widgets, never in item
// delegates.
ParamGrid::ParamGrid(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setIndentation(14);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // Once the user drags the column border, the caption width is theirs.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        // settingCaptionWidth_ is set while updateCaptionColumn resizes the section itself, so
        // only a drag by the user switches automatic sizing off, and nothing switches it back on.
        if (section == 0 && !settingCaptionWidth_) captionWidthByUser_ = true;
    });
    // Clicking a category row opens or closes it.
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item && item->data(0, kCategoryRole).toBool()) item->setExpanded(!item->isExpanded());
    });
}

ParamGrid::~ParamGrid() {
    // The editors go with the view; stop listening to them first.
    for (auto& r : rows_)
        for (auto& e : r->editors)
            if (e.widget) e.widget->removeEventFilter(this);
}

// For example, editor 0 of "wan-ip" is RowControlName("wan-ip") followed by "_Editor0".
QString ParamGrid::editorName(const QString& row, int editor) {
    return RowControlName(row) + QStringLiteral("_Editor") + QString::number(editor);
}

// Measured lazily from throwaway editors at the grid's font, plus 2 px. The cache is mutable so
// const callers can fill it, and changeEvent resets it to 0 on a font change.
int ParamGrid::rowHeight() const {
    if (rowHeight_ == 0) {
        QLineEdit line;
        QComboBox combo;
        line.setFont(font());
        combo.setFont(font());
        rowHeight_ = std::max(line.sizeHint().height(), combo.sizeHint().height()) + 2;
    }
    return rowHeight_;
}

// Refuses an empty or duplicate name. The item is enabled but not selectable, spans both columns
// and starts expanded.
bool ParamGrid::addCategory(const QString& name, const QString& caption) {
    if (name.isEmpty() || findCategory(name)) return false;
    auto c = std::make_unique<Category>();
    c->name = name;
    c->item = new QTreeWidgetItem(this);
    c->item->setText(0, caption);
    c->item->setData(0, kCategoryRole, true);
    c->item->setFlags(Qt::ItemIsEnabled);
    QFont f = font();
    f.setBold(true);
    c->item->setFont(0, f);
    c->item->setFirstColumnSpanned(true);
    c->item->setSizeHint(0, QSize(0, rowHeight()));
    c->item->setExpanded(true);
    categories_.push_back(std::move(c));
    return true;
}

// Refuses an unknown category, an empty or duplicate row name, or an editor count outside 1 to 4.
// Editor 0's caption is the row's column-0 text; editors 1 to 3 get a QLabel before their widget
// in the strip.
bool ParamGrid::addRow(const QString& category, const QString& rowName, const QList<EditorSpec>& editors,
                       bool password) {
    Category* cat = findCategory(category);
    if (!cat || rowName.isEmpty() || rowByName_.contains(rowName) || editors.isEmpty() || editors.size() > 4)
        return false;
    auto row = std::make_unique<Row>();
    row->name = rowName;
    row->category = category;
    row->password = password;
    // A child of the category item, so collapsing or hiding the category takes the row with it.
    row->item = new QTreeWidgetItem(cat->item);
    row->item->setFlags(Qt::ItemIsEnabled);
    row->item->setText(0, editors[0].Caption);
    row->item->setToolTip(0, editors[0].Caption);

    row->strip = new QWidget;
    row->strip->setObjectName(RowControlName(rowName));
    auto* lay = new QHBoxLayout(row->strip);
    lay->setContentsMargins(2, 1, 4, 1);
    lay->setSpacing(6);
    for (int i = 0; i < editors.size(); ++i) {
        const EditorSpec& spec = editors[i];
        Editor e;
        e.caption = spec.Caption;
        if (i > 0) {
            e.label = new QLabel(spec.Caption, row->strip);
            e.label->setObjectName(editorName(rowName, i) + QStringLiteral("_Caption"));
            lay->addWidget(e.label);
        }
        // A combo box when the spec has items or takes its choices from the caption; otherwise a
        // line edit. On a password row every line edit is masked.
        if (spec.Items.isEmpty() && !spec.ChoicesFromCaption) {
            e.line = new QLineEdit(row->strip);
            if (spec.MaxLength > 0) e.line->setMaxLength(spec.MaxLength);
            if (password) e.line->setEchoMode(QLineEdit::Password);
            e.widget = e.line;
        } else {
            e.combo = new GridCombo(row->strip);
            e.choices = spec.ChoicesFromCaption;
            if (e.choices)
                fillChoices(e, spec.Caption);
            else
                e.combo->addItems(spec.Items);
            // Index -1: nothing is chosen until a value is set.
            e.combo->setCurrentIndex(-1);
            e.combo->setFocusPolicy(Qt::StrongFocus);
            e.combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            e.widget = e.combo;
            // The index and the Row pointer are captured rather than the Editor, since
            // row->editors may reallocate as later editors are pushed back, while the Row stays
            // put.
            const int idx = i;
            Row* r = row.get();
            // activated fires on user picks but not on setCurrentIndex from setValue, so outside
            // values never commit. Picks commit unforced: choosing the current value again does
            // nothing unless the editor is marked failed without a reason.
            connect(e.combo, &QComboBox::activated, this, [this, r, idx](int) {
                auto* combo = r->editors[idx].combo;
                if (!combo->stepping()) commit(*r, idx, false);
            });
        }
        e.widget->setObjectName(editorName(rowName, i));
        e.widget->setAccessibleName(spec.Caption);
        // The caption may list the meaning of the numbers: keep it at hand.
        e.widget->setToolTip(spec.Caption);
        if (e.label) e.label->setBuddy(e.widget);
        // The grid filters each editor's events to commit on Enter and on leaving the editor.
        e.widget->installEventFilter(this);
        editorOf_.insert(e.widget, {row.get(), i});
        // Line edits share the width; combo boxes keep their natural size.
        lay->addWidget(e.widget, e.line ? 1 : 0);
        row->editors.push_back(e);
    }
    // Rows of combo boxes only keep them together at the left.
    bool anyLine = false;
    for (const auto& e : row->editors) anyLine |= e.line != nullptr;
    if (!anyLine) lay->addStretch(1);
    // The reveal button exists only when editor 0 is a line edit.
    if (password && row->editors[0].line) {
        row->reveal = row->editors[0].line->addAction(eyeIcon(palette(), false), QLineEdit::TrailingPosition);
        row->reveal->setObjectName(RowControlName(rowName) + QStringLiteral("_Reveal"));
        row->reveal->setCheckable(true);
        row->reveal->setToolTip(QStringLiteral("显示 / Show"));
        Row* r = row.get();
        // setPasswordRevealed calls setChecked only when the state differs, so this toggled
        // handler does not call itself again.
        connect(row->reveal, &QAction::toggled, this,
                [this, r](bool on) { setPasswordRevealed(r->name, on); });
    }
    // The tree takes over the strip here; until now it had no parent.
    setItemWidget(row->item, 1, row->strip);
    updateRowHeight(*row);
    rowByName_.insert(rowName, row.get());
    rows_.push_back(std::move(row));
    // Each new caption may be the widest, so the column is sized again after every row.
    updateCaptionColumn();
    return true;
}

// Takes the taller of the measured single-editor height and the strip's size hint, so a strip with
// labels or a taller combo box is not clipped.
void ParamGrid::updateRowHeight(Row& row) {
    row.item->setSizeHint(0, QSize(0, std::max(rowHeight(), row.strip->sizeHint().height())));
}

// Example with indentation 14, average character width 7 and a 1000 px viewport: limit starts at
// max(168, 450) = 450. If the widest strip needs 600 px, it becomes max(120, min(450, 396)) = 396.
// A widest caption of 300 px then gives clamp(300 + 28 + 16, 120, 396) = 344.
void ParamGrid::updateCaptionColumn() {
    // Wide enough for the captions, up to a bit less than half the grid; a
    // longer caption is elided with its full text in the tooltip, and the
    // user can drag the column wider.
    if (captionWidthByUser_) return;
    const QFontMetrics fm(font());
    int widest = 0;
    for (const auto& r : rows_) widest = std::max(widest, fm.horizontalAdvance(r->item->text(0)));
    // The cap is the larger of 24 average characters and 45% of the viewport.
    int limit = std::max(fm.averageCharWidth() * 24, viewport()->width() * 45 / 100);
    // The editors come first: a row of several editors (the serial
    // parameters) keeps the room its editors need, and the captions give way.
    int editorsNeed = 0;
    for (const auto& r : rows_)
        if (!r->item->isHidden()) editorsNeed = std::max(editorsNeed, r->strip->minimumSizeHint().width());
    limit = std::max(120, std::min(limit, viewport()->width() - editorsNeed - 4));
    // The flag keeps the sectionResized handler from taking this resize for the user's.
    settingCaptionWidth_ = true;
    setColumnWidth(0, std::clamp(widest + 2 * indentation() + 16, 120, limit));
    settingCaptionWidth_ = false;
}

// The limit depends on the viewport width, so every resize sizes the column again.
void ParamGrid::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    updateCaptionColumn();
}

QStringList ParamGrid::categoryNames() const {
    QStringList l;
    for (const auto& c : categories_) l << c->name;
    return l;
}

QStringList ParamGrid::rowNames() const {
    QStringList l;
    for (const auto& r : rows_) l << r->name;
    return l;
}

QStringList ParamGrid::rowsOf(const QString& category) const {
    QStringList l;
    for (const auto& r : rows_)
        if (r->category == category) l << r->name;
    return l;
}

bool ParamGrid::hasRow(const QString& row) const {
    return rowByName_.contains(row);
}

int ParamGrid::editorCount(const QString& row) const {
    const Row* r = findRow(row);
    return r ? int(r->editors.size()) : 0;
}

// Unknown names give nullptr; the public methods then return an empty value, false or 0, or do
// nothing.
ParamGrid::Row* ParamGrid::findRow(const QString& row) const {
    return rowByName_.value(row, nullptr);
}

// An index outside 0 to editorCount-1 is treated like an unknown row.
ParamGrid::Editor* ParamGrid::findEditor(const QString& row, int editor) const {
    Row* r = findRow(row);
    if (!r || editor < 0 || editor >= int(r->editors.size())) return nullptr;
    return &r->editors[size_t(editor)];
}

ParamGrid::Category* ParamGrid::findCategory(const QString& category) const {
    for (const auto& c : categories_)
        if (c->name == category) return c.get();
    return nullptr;
}

QString ParamGrid::categoryCaption(const QString& category) const {
    const Category* c = findCategory(category);
    return c ? c->item->text(0) : QString();
}

void ParamGrid::setCategoryCaption(const QString& category, const QString& caption) {
    if (Category* c = findCategory(category)) c->item->setText(0, caption);
}

QString ParamGrid::editorCaption(const QString& row, int editor) const {
    const Editor* e = findEditor(row, editor);
    return e ? e->caption : QString();
}

// On a choices combo, the new caption's numbered choices replace the items while keeping the
// chosen number. Editor 0's caption is also the row text, so the column may need resizing; the
// other editors show theirs in their label.
void ParamGrid::setEditorCaption(const QString& row, int editor, const QString& caption) {
    Row* r = findRow(row);
    Editor* e = findEditor(row, editor);
    if (!r || !e) return;
    e->caption = caption;
    e->widget->setAccessibleName(caption);
    e->widget->setToolTip(caption);
    if (e->choices) fillChoices(*e, caption);
    if (editor == 0) {
        r->item->setText(0, caption);
        r->item->setToolTip(0, caption);
        updateCaptionColumn();
    } else if (e->label) {
        e->label->setText(caption);
    }
}

// Shows the text from its start (cursor 0), makes it known so leaving the editor unchanged commits
// nothing, and clears the failed mark. The stale mark is left as it is.
void ParamGrid::setValue(const QString& row, int editor, const QString& text) {
    Editor* e = findEditor(row, editor);
    if (!e) return;
    if (e->line) {
        e->line->setText(text);
        e->line->setCursorPosition(0);
    } else {
        selectValue(*e, text);
    }
    e->known = text;
    if (e->failed) {
        e->failed = false;
        applyFailedLook(*e);
    }
}

QString ParamGrid::value(const QString& row, int editor) const {
    const Editor* e = findEditor(row, editor);
    return e ? editorText(*e) : QString();
}

// On a choices combo with an item chosen, this gives the item's data, the number as text.
// selectValue gives an extra entry the text itself as data, so a number the list lacks comes back
// unchanged.
QString ParamGrid::editorText(const Editor& e) {
    if (e.line) return e.line->text();
    // A choice stands for its number.
    if (e.choices && e.combo->currentIndex() >= 0) return e.combo->currentData().toString();
    return e.combo->currentText();
}

// Example on a choices combo holding data "0", "1", "2": " 2" trims to 2, and findData("2")
// selects index 2. "7" is not found, so an entry "7" is appended with extraItems 1, and the next
// call removes it first. Empty text selects -1, nothing. Plain combos match the whole text
// exactly.
void ParamGrid::selectValue(Editor& e, const QString& text) {
    // Drop the entries added for earlier values the list lacked.
    while (e.extraItems > 0) {
        e.combo->removeItem(e.combo->count() - 1);
        --e.extraItems;
    }
    int idx = -1;
    if (!text.isEmpty()) {
        bool isNumber = false;
        const int n = text.trimmed().toInt(&isNumber);
        idx = e.choices ? (isNumber ? e.combo->findData(QString::number(n)) : -1)
                        : e.combo->findText(text, Qt::MatchExactly);
    }
    if (idx < 0 && !text.isEmpty()) {
        e.combo->addItem(text, text);
        ++e.extraItems;
        idx = e.combo->count() - 1;
    }
    e.combo->setCurrentIndex(idx);
}

// The chosen number is read before the list is cleared and then selected again, so a number the
// new caption lacks returns as an extra entry. The blocker keeps clear and addItem from emitting
// signals during the rebuild.
void ParamGrid::fillChoices(Editor& e, const QString& caption) {
    QList<QPair<int, QString>> choices = CaptionChoices(caption);
    // A caption that lists nothing (some models caption the row without the
    // numbers) keeps the numbers of the list, each shown as itself: a text of
    // another language would be wrong.
    if (choices.isEmpty())
        for (int i = 0; i < e.combo->count() - e.extraItems; ++i) {
            const QString n = e.combo->itemData(i).toString();
            choices.append({n.toInt(), n});
        }
    const bool chosen = e.combo->currentIndex() >= 0;
    const QString current = editorText(e);
    const QSignalBlocker block(e.combo);
    e.combo->clear();
    e.extraItems = 0;
    for (const auto& [n, text] : choices) e.combo->addItem(text, QString::number(n));
    if (chosen) selectValue(e, current);
}

QStringList ParamGrid::values(const QString& row) const {
    QStringList l;
    for (int i = 0; i < editorCount(row); ++i) l << value(row, i);
    return l;
}

// Tooltip and refused are updated even when the mark does not change, so a later reason replaces
// an earlier one. refused is set only when failing with a non-empty reason; commit then skips a
// focus-out retry of that value.
void ParamGrid::setFailed(const QString& row, int editor, bool failed, const QString& reason) {
    Editor* e = findEditor(row, editor);
    if (!e) return;
    e->widget->setToolTip(failed && !reason.isEmpty() ? reason : e->caption);
    e->refused = failed && !reason.isEmpty();
    if (e->failed == failed) return;
    e->failed = failed;
    applyFailedLook(*e);
}

// The tooltip is always replaced; the look is applied again only when the state changes.
void ParamGrid::setStale(const QString& row, bool stale, const QString& tip) {
    Row* r = findRow(row);
    if (!r) return;
    r->item->setToolTip(0, tip);
    if (r->stale == stale) return;
    r->stale = stale;
    applyStaleLook(*r);
}

bool ParamGrid::isStale(const QString& row) const {
    const Row* r = findRow(row);
    return r && r->stale;
}

// Copies the row's state into each editor; applyFailedLook then builds one palette holding both
// the grey text and any red tint.
void ParamGrid::applyStaleLook(Row& r) {
    // The palette's own placeholder grey: legible, and plainly not current.
    const QColor grey = palette().color(QPalette::PlaceholderText);
    r.item->setForeground(0, r.stale ? QBrush(grey) : QBrush());
    for (Editor& e : r.editors) {
        e.stale = r.stale;
        applyFailedLook(e);
    }
}

bool ParamGrid::isFailed(const QString& row, int editor) const {
    const Editor* e = findEditor(row, editor);
    return e && e->failed;
}

// Starts from the grid's palette each time, so grey and red combine instead of piling up on
// earlier changes. The writeFailed property mirrors the mark.
void ParamGrid::applyFailedLook(Editor& e) {
    e.widget->setProperty("writeFailed", e.failed);
    QPalette pal = palette();
    // A stale row's values in the placeholder grey.
    if (e.stale)
        for (auto group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::Text, pal.color(group, QPalette::PlaceholderText));
    if (!e.failed) {
        // Clearing the mark also clears refused and restores the caption tooltip.
        e.refused = false;
        e.widget->setToolTip(e.caption);
        e.widget->setPalette(e.stale ? pal : QPalette());
        return;
    }
    // Tint the field red, keeping the theme's text colour readable on it.
    const QColor red(0xe0, 0x30, 0x30);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, MixColor(pal.color(group, QPalette::Base), red, 0.28));
        pal.setColor(group, QPalette::Button, MixColor(pal.color(group, QPalette::Button), red, 0.28));
    }
    e.widget->setPalette(pal);
}

void ParamGrid::setRowVisible(const QString& row, bool visible) {
    if (Row* r = findRow(row)) r->item->setHidden(!visible);
}

bool ParamGrid::isRowVisible(const QString& row) const {
    const Row* r = findRow(row);
    return r && !r->item->isHidden();
}

void ParamGrid::setCategoryVisible(const QString& category, bool visible) {
    if (Category* c = findCategory(category)) c->item->setHidden(!visible);
}

bool ParamGrid::isCategoryVisible(const QString& category) const {
    const Category* c = findCategory(category);
    return c && !c->item->isHidden();
}

// A row counts only when neither its own item nor its category is hidden; a collapsed category's
// rows still count.
QStringList ParamGrid::visibleRowNames() const {
    QStringList l;
    for (const auto& r : rows_)
        if (!r->item->isHidden() && isCategoryVisible(r->category)) l << r->name;
    return l;
}

void ParamGrid::setCategoryExpanded(const QString& category, bool expanded) {
    if (Category* c = findCategory(category)) c->item->setExpanded(expanded);
}

bool ParamGrid::isCategoryExpanded(const QString& category) const {
    const Category* c = findCategory(category);
    return c && c->item->isExpanded();
}

bool ParamGrid::isPasswordRow(const QString& row) const {
    const Row* r = findRow(row);
    return r && r->password;
}

// Ignored for rows not built as password rows. It switches the echo mode of every line edit in the
// row, not only editor 0.
void ParamGrid::setPasswordRevealed(const QString& row, bool revealed) {
    Row* r = findRow(row);
    if (!r || !r->password) return;
    r->revealed = revealed;
    for (auto& e : r->editors)
        if (e.line) e.line->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    if (r->reveal) {
        r->reveal->setIcon(eyeIcon(palette(), revealed));
        r->reveal->setToolTip(revealed ? QStringLiteral("隐藏 / Hide") : QStringLiteral("显示 / Show"));
        if (r->reveal->isChecked() != revealed) r->reveal->setChecked(revealed);
    }
}

bool ParamGrid::isPasswordRevealed(const QString& row) const {
    const Row* r = findRow(row);
    return r && r->revealed;
}

QWidget* ParamGrid::rowWidget(const QString& row) const {
    const Row* r = findRow(row);
    return r ? r->strip : nullptr;
}

QWidget* ParamGrid::editor(const QString& row, int editor) const {
    const Editor* e = findEditor(row, editor);
    return e ? e->widget : nullptr;
}

// force (Enter) always emits, even an unchanged value. With known "5": a refused "5" is not sent
// again on focus-out; a "5" that timed out without a reason is. Emitting clears the failed mark
// first, so the new write starts unmarked.
void ParamGrid::commit(Row& row, int editor, bool force) {
    Editor& e = row.editors[size_t(editor)];
    const QString text = editorText(e);
    // Leaving a cell commits a changed value, and retries one whose write
    // failed; a refused value was warned about already (Enter sends it again).
    if (!force && text == e.known && (!e.failed || e.refused)) return;
    e.known = text;
    if (e.failed) {
        e.failed = false;
        applyFailedLook(e);
    }
    emit editCommitted(row.name, editor, text);
}

// Events of widgets that are not editors pass to the base class unchanged.
bool ParamGrid::eventFilter(QObject* watched, QEvent* event) {
    const auto it = editorOf_.constFind(watched);
    if (it == editorOf_.constEnd()) return QTreeWidget::eventFilter(watched, event);
    Row* row = it->first;
    const int idx = it->second;
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(event);
            if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
                (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                Editor& e = row->editors[size_t(idx)];
                // An open list takes Enter itself (picking an item commits).
                if (e.combo && e.combo->view() && e.combo->view()->isVisible()) break;
                // Holding Enter sends once. The key is consumed even when repeated, so the editor
                // itself never acts on it.
                if (!ke->isAutoRepeat()) commit(*row, idx, true);
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            // Tabbing to an editor below the visible area scrolls its row into view.
            scrollToItem(row->item);
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A context menu, the combo's own list or another window taking
            // the focus does not end the edit.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                commit(*row, idx, false);
            break;
        }
        default:
            break;
    }
    return QTreeWidget::eventFilter(watched, event);
}

void ParamGrid::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const bool isCategory = index.data(kCategoryRole).toBool();
    if (isCategory) {
        // Category rows: a band across the grid, like a section heading.
        const QColor band = MixColor(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.08);
        painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()), band);
    }
    QTreeWidget::drawRow(painter, option, index);
    // Hairlines between rows and between the caption and value columns.
    painter->save();
    const QColor line = MixColor(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.16);
    painter->setPen(line);
    const int y = option.rect.bottom();
    painter->drawLine(0, y, viewport()->width(), y);
    if (!isCategory) {
        const int x = columnViewportPosition(1) - 1;
        painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
    }
    painter->restore();
}

// A palette change repaints the failed editors' tint from the new palette and rebuilds the eye
// icons. A font change clears the cached height and redoes the category fonts, row heights and
// caption column.
void ParamGrid::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (auto& r : rows_) {
            for (auto& e : r->editors)
                if (e.failed) applyFailedLook(e);
            if (r->reveal) r->reveal->setIcon(eyeIcon(palette(), r->revealed));
        }
    } else if (event->type() == QEvent::FontChange) {
        rowHeight_ = 0;
        for (auto& c : categories_) {
            QFont f = font();
            f.setBold(true);
            c->item->setFont(0, f);
            c->item->setSizeHint(0, QSize(0, rowHeight()));
        }
        for (auto& r : rows_) updateRowHeight(*r);
        updateCaptionColumn();
    }
}

}  // namespace kvtio
