#include "ui/language/LanguageMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QToolButton>

#include "i18n/ResStrings.h"
#include "ui/language/Flags.h"

namespace kvtio {

namespace {

const QString kEnglishHint = QStringLiteral("English (Original translation)");

bool sameEntries(const QList<TLanguageMenuEntry>& a, const QList<TLanguageMenuEntry>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TLanguageMenuEntry& x = a.at(i);
        const TLanguageMenuEntry& y = b.at(i);
        if (x.Tag != y.Tag || x.LocaleId != y.LocaleId || x.Caption != y.Caption || x.FlagName != y.FlagName)
            return false;
    }
    return true;
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TLanguageMenu::TLanguageMenu(TLanguageChooser* chooser, QWidget* parent) : QMenu(parent), chooser_(chooser) {
    setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    // The chooser may have been driven since the last look (the window's
    // creation, a test): show what it holds whenever the menu opens.
    connect(this, &QMenu::aboutToShow, this, &TLanguageMenu::sync);
    // The button never hears that the pointer left it while the menu had it:
    // once the menu is gone it is told, so that it drops its raised frame.
    connect(this, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!button_) return;
            button_->setDown(false);
            if (!button_->rect().contains(button_->mapFromGlobal(QCursor::pos()))) {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(button_, &leave);
            }
            button_->update();
        });
    });
    sync();
}

QToolButton* TLanguageMenu::createButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("dxBarLargeButtonLang"));
    // The design caption; the language's own follows with the captions.
    const TResString* r = FindResString(QStringLiteral("resCptdxBarLargeButtonLang"));
    b->setText(r ? QString::fromUtf8(r->Chinese) : QStringLiteral("Language"));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    attachButton(b);
    return b;
}

void TLanguageMenu::attachButton(QToolButton* button) {
    button_ = button;
    if (!button_) return;
    button_->setMenu(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    sync();
}

void TLanguageMenu::prepareAndApplyStored(int systemLocaleId) {
    if (!chooser_) return;
    {
        const WaitCursor wait;
        chooser_->Prepare();
        if (systemLocaleId < 0)
            chooser_->ApplyStoredLanguage();
        else
            chooser_->ApplyStoredLanguage(systemLocaleId);
    }
    sync();
}

void TLanguageMenu::chooseLanguage(int tag) {
    if (!chooser_) return;
    {
        const WaitCursor wait;
        chooser_->ChooseLanguage(tag);
    }
    sync();
    emit languageChosen(tag);
}

QString TLanguageMenu::hint() const {
    if (!chooser_) return kEnglishHint;
    return chooser_->ButtonHint();
}

void TLanguageMenu::sync() {
    const QList<TLanguageMenuEntry> entries =
        chooser_ ? chooser_->MenuEntries() : QList<TLanguageMenuEntry>{};
    if (entries_.isEmpty() || !sameEntries(entries, shown_)) rebuild();
    markCurrent();
    if (button_) {
        button_->setToolTip(hint());
        button_->setStatusTip(hint());
        const TLanguage* lang = chooser_ ? chooser_->GetCurrentLanguage() : nullptr;
        button_->setIcon(FlagIcon(lang ? lang->LocaleId : 1033));
    }
}

void TLanguageMenu::rebuild() {
    // An entry may be rebuilt from inside its own triggered signal (the file
    // gained a language): the old actions go once the menu is done with them.
    for (QAction* a : std::as_const(entries_)) {
        removeAction(a);
        a->deleteLater();
    }
    entries_.clear();
    if (group_) group_->deleteLater();
    group_ = new QActionGroup(this);
    group_->setExclusive(true);

    shown_ = chooser_ ? chooser_->MenuEntries() : QList<TLanguageMenuEntry>{};
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        const TLanguageMenuEntry& e = shown_.at(i);
        auto* a = new QAction(e.Caption, this);
        a->setObjectName(QStringLiteral("dxBarPopupMenuLang_Entry%1").arg(i));
        a->setData(e.Tag);
        a->setIcon(FlagIcon(e.FlagName));
        a->setCheckable(true);
        a->setActionGroup(group_);
        const int tag = e.Tag;
        connect(a, &QAction::triggered, this, [this, tag] { chooseLanguage(tag); });
        addAction(a);
        entries_.append(a);
    }
}

void TLanguageMenu::markCurrent() {
    const QList<TLanguageMenuEntry> entries =
        chooser_ ? chooser_->MenuEntries() : QList<TLanguageMenuEntry>{};
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const bool current = i < entries.size() && entries.at(i).Current;
        QAction* a = entries_.at(i);
        QFont f = a->font();
        f.setBold(current);  // the current language stands out, the others plain
        a->setFont(f);
        a->setChecked(current);
    }
}

}  // namespace kvtio
