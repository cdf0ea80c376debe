#pragma once
// The language menu of the main window ("dxBarPopupMenuLang") and the
// drop-down button that opens it ("dxBarLargeButtonLang").
//
// The menu shows TLanguageChooser::MenuEntries(): "English" first, then one
// entry per language of the store in file order, each with its flag; the
// entries form one exclusive group and the current one is checked and bold.
// Choosing an entry runs ChooseLanguage with its tag under the hourglass
// cursor; the chooser reloads "Language.ini", makes the language active, tells
// the store's listeners (the windows set their captions), and keeps the
// locale id for "Cfg.ini". Afterwards the menu shows the entries of the file
// as reloaded (a section added meanwhile becomes an entry), and the button's
// hint names the active language, "English (Original translation)" for
// English.
//
// The chooser is not owned and must outlive the menu's use; the menu never
// touches it from its destructor. When the chooser is driven directly (say
// ApplyStoredLanguage at window creation), call sync() afterwards; the menu
// also syncs itself each time it opens.

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "i18n/LanguageChooser.h"

class QActionGroup;

namespace kvtio {

class TLanguageMenu : public QMenu {
    Q_OBJECT
public:
    explicit TLanguageMenu(TLanguageChooser* chooser, QWidget* parent = nullptr);

    TLanguageChooser* chooser() const { return chooser_; }

    // A drop-down button that opens this menu on a click, named
    // "dxBarLargeButtonLang", captioned "语言" until the captions follow the
    // language, with the active language's flag and hint.
    QToolButton* createButton(QWidget* parent);
    // Makes an existing button the language button: it opens this menu and
    // receives the hint and the flag of the active language.
    void attachButton(QToolButton* button);
    QToolButton* button() const { return button_; }

    // What the main window does when it is created: prepares the store from
    // the language file and chooses the stored language (or the system's,
    // systemLocaleId; -1 asks the locale environment).
    void prepareAndApplyStored(int systemLocaleId = -1);

    // Runs the chooser's ChooseLanguage (tag: -1 English, else the language's
    // index) under the hourglass cursor and shows the result.
    void chooseLanguage(int tag);

    // Shows what the chooser holds: the entries (built again when they
    // changed), the current mark, the button's hint and flag.
    void sync();

    // The hint on the button: the active language's name, or
    // "English (Original translation)".
    QString hint() const;
    // The entry actions in menu order (their data is the tag).
    QList<QAction*> entryActions() const { return entries_; }

signals:
    // After a language was chosen through the menu (or chooseLanguage).
    void languageChosen(int tag);

private:
    void rebuild();
    void markCurrent();

    TLanguageChooser* chooser_;
    QActionGroup* group_ = nullptr;
    QList<QAction*> entries_;
    QList<TLanguageMenuEntry> shown_;
    QPointer<QToolButton> button_;
};

}  // namespace kvtio
