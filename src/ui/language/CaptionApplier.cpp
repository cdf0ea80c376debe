/*
 * Applies caption tables to a QObject tree and reads the tree's captions back. Each pass builds a
 * TreeIndex holding every object of the tree by object name, and every ParamGrid in it. captionOne
 * resolves one TCaption to grid editor captions when Editor is 0 or more, otherwise to grid
 * categories, and failing those to every object of that name through captionObject, whose order of
 * tests decides which property gets the text. CaptionCoverage runs the same lookup with apply
 * false, so it counts exactly what ApplyCaptions would place. CollectCaptions walks the tree on
 * its own, and LabelValues and RestoreLabelValues split "caption:value" labels at the first colon.
 */
#include "ui/language/CaptionApplier.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "device/ModelProfile.h"
#include "ui/grid/ParamGrid.h"
#include "ui/grid/RowControls.h"

namespace kvtio {

namespace {

const QString kCaptionSuffix = QStringLiteral("_Caption");

// The tree indexed once per pass: objects by name and the grids.
struct TreeIndex {
    // A list per name, since several objects may share one object name and each of them gets the
    // caption.
    QHash<QString, QList<QObject*>> byName;
    QList<ParamGrid*> grids;

    explicit TreeIndex(QObject* root) {
        if (!root) return;
        add(root);
        // findChildren searches recursively, so every descendant is indexed once, after the root.
        for (QObject* o : root->findChildren<QObject*>()) add(o);
    }
    void add(QObject* o) {
        if (!o->objectName().isEmpty()) byName[o->objectName()].append(o);
        if (auto* g = qobject_cast<ParamGrid*>(o)) grids.append(g);
    }
    QLabel* captionLabel(const QString& control) const {
        // Other objects with the "_Caption" name are passed over; the first QLabel among them
        // wins.
        for (QObject* o : byName.value(control + kCaptionSuffix))
            if (auto* l = qobject_cast<QLabel*>(o)) return l;
        return nullptr;
    }
};

bool hasCaptionProperty(const QObject* o) {
    const QMetaObject* mo = o->metaObject();
    const int i = mo->indexOfProperty("caption");
    if (i < 0) return false;
    const QMetaProperty p = mo->property(i);
    // Only a writable QString property counts, so setProperty("caption", text) can take effect.
    return p.isWritable() && p.metaType() == QMetaType::fromType<QString>();
}

// The tab widget that shows w as a page, and its index there.
QTabWidget* tabOf(QWidget* w, int* index) {
    QWidget* stack = w->parentWidget();
    // A tab page's parent is the tab widget's internal QStackedWidget, whose parent is the
    // QTabWidget itself; any other layout yields null, as does an index of -1.
    if (!qobject_cast<QStackedWidget*>(stack)) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs) return nullptr;
    *index = tabs->indexOf(w);
    return *index >= 0 ? tabs : nullptr;
}

// Sets (or, with apply false, only looks for a place for) the caption of one
// object; true when the object has a caption of that kind.
bool captionObject(const TreeIndex& tree, QObject* o, const QString& control, const QString& text,
                   bool apply) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        if (apply) a->setText(text);
        return true;
    }
    if (auto* m = qobject_cast<QMenu*>(o)) {
        if (apply) m->setTitle(text);
        return true;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    if (hasCaptionProperty(w)) {
        if (apply) w->setProperty("caption", text);
        return true;
    }
    // Tested before the general button case, so a tool button showing an action gets its text
    // through that action.
    if (auto* tb = qobject_cast<QToolButton*>(w); tb && tb->defaultAction()) {
        if (apply) tb->defaultAction()->setText(text);
        return true;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (apply) b->setText(text);
        return true;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (apply) l->setText(text);
        return true;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (apply) g->setTitle(text);
        return true;
    }
    int tab = -1;
    if (QTabWidget* tabs = tabOf(w, &tab)) {
        if (apply) tabs->setTabText(tab, text);
        return true;
    }
    // The beside-label is checked before the placeholder cases, so an edit or combo box with a
    // "_Caption" label has the label changed and keeps its placeholder.
    if (QLabel* l = tree.captionLabel(control)) {
        if (apply) l->setText(text);
        return true;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (apply) e->setPlaceholderText(text);
        return true;
    }
    // Only an editable combo box has a line edit; a plain one falls through to the window-title
    // test.
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
        if (apply) c->lineEdit()->setPlaceholderText(text);
        return true;
    }
    if (w->isWindow() || qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w)) {
        if (apply) w->setWindowTitle(text);
        return true;
    }
    return false;
}

bool captionOne(const TreeIndex& tree, const TCaption& c, bool apply) {
    bool found = false;
    // An editor caption goes to every grid that has the row and at least Editor + 1 editors in it;
    // objects named after the control are never tried for it.
    if (c.Editor >= 0) {
        const QString row = RowKeyOfControl(c.Control);
        for (ParamGrid* g : tree.grids) {
            if (!g->hasRow(row) || c.Editor >= g->editorCount(row)) continue;
            if (apply) g->setEditorCaption(row, c.Editor, c.Text);
            found = true;
        }
        return found;
    }
    for (ParamGrid* g : tree.grids) {
        if (!g->categoryNames().contains(c.Control)) continue;
        if (apply) g->setCategoryCaption(c.Control, c.Text);
        found = true;
    }
    // A category match wins: objects sharing the category's name are left untouched.
    if (found) return true;
    // |= makes every object of the name receive the text, not just the first that matches.
    for (QObject* o : tree.byName.value(c.Control)) found |= captionObject(tree, o, c.Control, c.Text, apply);
    return found;
}

class WaitCursor {
public:
    // The override cursor is set only when a QApplication runs, not in a bare QCoreApplication;
    // the destructor restores it on every way out of the caller.
    WaitCursor() : active_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_;
};

// A name for o that two trees built alike agree on: its object name, or its
// class and place among its siblings when it has none.
QString pathOf(QObject* root, QObject* o) {
    QStringList parts;
    for (QObject* at = o; at; at = at->parent()) {
        QString part = at->objectName();
        if (part.isEmpty()) {
            const QObject* parent = at->parent();
            // An unnamed QLabel that is its parent's third child becomes "QLabel#2", so
            // "FrmMain/QLabel#2" when that parent is a root named FrmMain.
            const qsizetype place = parent ? parent->children().indexOf(at) : 0;
            part = QStringLiteral("%1#%2").arg(QString::fromLatin1(at->metaObject()->className())).arg(place);
        }
        parts.prepend(part);
        // The walk stops at root, so each path starts with the root's own part.
        if (at == root) break;
    }
    return parts.join(QLatin1Char('/'));
}

void collectObject(QObject* root, QObject* o, QMap<QString, QString>& out) {
    const QString path = pathOf(root, o);
    auto put = [&](const char* what, const QString& text) {
        // Keys are "path:property"; QMap::insert overwrites, so two objects with the same path
        // keep the later text.
        out.insert(path + QLatin1Char(':') + QLatin1String(what), text);
    };
    if (auto* a = qobject_cast<QAction*>(o)) {
        put("text", a->text());
        put("toolTip", a->toolTip());
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return;
    // Tool tips and placeholders are stored only when non-empty, while a window title is stored
    // even when empty.
    if (!w->toolTip().isEmpty()) put("toolTip", w->toolTip());
    if (w->isWindow() || qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w))
        put("windowTitle", w->windowTitle());
    if (hasCaptionProperty(w)) put("caption", w->property("caption").toString());
    if (auto* m = qobject_cast<QMenu*>(w)) put("title", m->title());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) put("text", b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) put("text", l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) put("title", g->title());
    if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->placeholderText().isEmpty())
        put("placeholder", e->placeholderText());
    if (auto* t = qobject_cast<QTabWidget*>(w))
        for (int i = 0; i < t->count(); ++i)
            out.insert(path + QStringLiteral(":tab%1").arg(i), t->tabText(i));
    if (auto* g = qobject_cast<ParamGrid*>(w)) {
        for (const QString& cat : g->categoryNames())
            out.insert(path + QStringLiteral(":category ") + cat, g->categoryCaption(cat));
        for (const QString& row : g->rowNames())
            for (int i = 0; i < g->editorCount(row); ++i)
                out.insert(path + QStringLiteral(":row %1[%2]").arg(RowControlName(row)).arg(i), g->editorCaption(row, i));
    }
}

}  // namespace

int ApplyCaptions(QObject* root, const QList<TCaption>& captions) {
    if (!root) return 0;
    const TreeIndex tree(root);
    int placed = 0;
    for (const TCaption& c : captions)
        if (captionOne(tree, c, true)) ++placed;
    return placed;
}

int ApplyCaptions(QObject* root, int productType) {
    const WaitCursor wait;
    return ApplyCaptions(root, ModelCaptions(productType));
}

TCaptionCoverage CaptionCoverage(QObject* root, int productType) {
    TCaptionCoverage cov;
    const TreeIndex tree(root);
    for (const TCaption& c : ModelCaptions(productType)) {
        ++cov.Total;
        // With a null root every caption of the table is reported missing.
        if (root && captionOne(tree, c, false))
            ++cov.Found;
        else
            cov.Missing.append(c.Editor >= 0 ? QStringLiteral("%1[%2]").arg(c.Control).arg(c.Editor)
                                             : c.Control);
    }
    return cov;
}

QMap<QString, QString> CollectCaptions(QObject* root) {
    QMap<QString, QString> out;
    if (!root) return out;
    collectObject(root, root, out);
    // The root is recorded first, then every descendant.
    for (QObject* o : root->findChildren<QObject*>()) collectObject(root, o, out);
    return out;
}

namespace {
// Where the value begins: after the first colon, either width.
int valueStart(const QString& text) {
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(':') || text[i] == QChar(0xFF1A)) return i + 1;
    return -1;
}
}  // namespace

QHash<QString, QString> LabelValues(QObject* root, const QStringList& names) {
    QHash<QString, QString> values;
    for (const QString& name : names) {
        auto* label = root->findChild<QLabel*>(name);
        if (!label) continue;
        const QString text = label->text();
        const int at = valueStart(text);
        // A label ending in its colon shows no value and is left out.
        if (at > 0 && at < text.size()) values.insert(name, text.mid(at));
    }
    return values;
}

void RestoreLabelValues(QObject* root, const QHash<QString, QString>& values) {
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        auto* label = root->findChild<QLabel*>(it.key());
        if (!label) continue;
        QString caption = label->text();
        const int at = valueStart(caption);
        // The new caption keeps everything through its colon, and any text after it is dropped; a
        // caption with no colon gets one, so "Name" and a stored "ABC" become "Name:ABC".
        if (at > 0) caption.truncate(at);
        else caption += QLatin1Char(':');
        label->setText(caption + it.value());
    }
}

void NotifyLanguageChange(QWidget* window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The window itself is skipped; each other top-level widget gets the event synchronously
        // through sendEvent.
        if (w == window) continue;
        QEvent e(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &e);
    }
}

}  // namespace kvtio
