#pragma once
// A stand-in for the main window's widgets: one control of a fitting kind for
// every name of the caption table, the real parameter grid, the language
// button and menu, and a few controls the table does not name. Every control
// starts with a design caption that no language has.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "device/ModelProfile.h"
#include "i18n/CaptionTable.h"
#include "i18n/TranslationStore.h"
#include "ui/instruments/AnalogInstrument.h"
#include "ui/language/CaptionApplier.h"
#include "ui/instruments/Meter120.h"
#include "ui/grid/ParamGrid.h"
#include "ui/grid/ParamGridLayout.h"
#include "ui/grid/RowControls.h"
#include "ui/instruments/Thermometer.h"

namespace kvtio::test {

inline QString designCaption(const QString& name) {
    return QStringLiteral("设计 ") + name;
}

// Every control name of the caption table, for any model.
inline QStringList tableControlNames() {
    QStringList names;
    QSet<QString> seen;
    for (int pt : {11, 17})
        for (const TCaptionAssignment& a : ModelCaptionAssignments(pt)) {
            const QString n = QString::fromLatin1(a.Control);
            if (!seen.contains(n)) {
                seen.insert(n);
                names.append(n);
            }
        }
    return names;
}

class CaptionTree : public QWidget, public ITranslationListener {
public:
    explicit CaptionTree(int productType) : productType_(productType) {
        setObjectName(QStringLiteral("FrmMain"));
        setWindowTitle(QStringLiteral("kvtio"));
        auto* layout = new QVBoxLayout(this);
        grid = new ParamGrid(this);
        grid->setObjectName(QStringLiteral("cxVerticalGridParams"));
        PopulateParamGrid(*grid);
        layout->addWidget(grid);
        bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
        layout->addWidget(bar);

        const QStringList rows = grid->rowNames();
        const QStringList cats = grid->categoryNames();
        for (const QString& n : tableControlNames()) {
            if (n.startsWith(QLatin1String("cxMultiEditor")) || n.startsWith(QLatin1String("cxVerticalGrid")))
                continue;  // the grid's own rows and categories (or a row it lacks)
            if (n == QLatin1String("dxBarLargeButtonLang")) continue;  // the language menu brings it
            add(n);
        }
        // Controls the table does not name keep their design captions.
        auto* fixed = new QLabel(QStringLiteral("固定文字"), this);
        fixed->setObjectName(QStringLiteral("cxLabel24"));
        layout->addWidget(fixed);
    }

    // The captions follow every translation pass, as the main window's do.
    void TranslationChanged() override { ApplyCaptions(this, productType_); }

    int productType() const { return productType_; }

    ParamGrid* grid = nullptr;
    QToolBar* bar = nullptr;

private:
    void add(const QString& n) {
        const QString c = designCaption(n);
        auto starts = [&](const char* p) { return n.startsWith(QLatin1String(p)); };
        QWidget* w = nullptr;
        if (starts("Action") || starts("action")) {
            auto* a = new QAction(c, this);
            a->setObjectName(n);
            // One action is shown on a tool button of another name, as the
            // window's tool bar does.
            if (n == QLatin1String("ActionUseTcp")) {
                auto* b = new QToolButton(this);
                b->setObjectName(QStringLiteral("dxBarLargeButtonTcp"));
                b->setDefaultAction(a);
                bar->addWidget(b);
            }
            return;
        }
        if (starts("dxBarLargeButton") || starts("dxBarButton")) {
            auto* b = new QToolButton(this);
            b->setText(c);
            w = b;
        } else if (starts("dxBarCombo") || n == QLatin1String("dxBarEditSearchWord") ||
                   n == QLatin1String("dxBarEditSearchPort")) {
            // A bar item: the editor with its caption label beside it.
            auto* label = new QLabel(c, this);
            label->setObjectName(n + QStringLiteral("_Caption"));
            bar->addWidget(label);
            w = starts("dxBarCombo") ? static_cast<QWidget*>(new QComboBox(this)) : new QLineEdit(this);
        } else if (starts("dxBarEdit")) {
            auto* e = new QLineEdit(this);  // no label: the caption is the placeholder
            e->setPlaceholderText(c);
            w = e;
        } else if (starts("dxBarSeparator")) {
            auto* t = new QToolBar(c, this);
            w = t;
        } else if (n == QLatin1String("dxToggleSwitch1") || starts("CheckBox") || starts("cxCheckBox")) {
            w = new QCheckBox(c, this);
        } else if (starts("rb")) {
            w = new QRadioButton(c, this);
        } else if (starts("cxButton") || starts("cxBtn")) {
            w = new QPushButton(c, this);
        } else if (starts("cxGroupBox")) {
            w = new QGroupBox(c, this);
        } else if (starts("Ab120Meter")) {
            auto* m = new Meter120(this);
            m->setCaption(c);
            w = m;
        } else if (starts("AbThermometer")) {
            auto* t = new Thermometer(this);
            t->setCaption(c);
            w = t;
        } else {
            w = new QLabel(c, this);  // cxLabel…, cxlbl…
        }
        w->setObjectName(n);
        if (qobject_cast<QToolBar*>(w) == nullptr) layout()->addWidget(w);
    }

    int productType_;
};

// What a user reads on the control that carries a name (editor: a grid row's
// editor caption).
inline QString shownCaption(CaptionTree& tree, const QString& name, int editor) {
    if (editor >= 0) {
        const QString row = RowKeyOfControl(name);
        return tree.grid->hasRow(row) ? tree.grid->editorCaption(row, editor) : QStringLiteral("<no row>");
    }
    if (tree.grid->categoryNames().contains(name)) return tree.grid->categoryCaption(name);
    QObject* o = tree.findChild<QObject*>(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* i = qobject_cast<AnalogInstrument*>(o)) return i->caption();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* l = tree.findChild<QLabel*>(name + QStringLiteral("_Caption"))) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->placeholderText();
    if (auto* t = qobject_cast<QToolBar*>(o)) return t->windowTitle();
    return QStringLiteral("<nothing named so>");
}

}  // namespace kvtio::test
