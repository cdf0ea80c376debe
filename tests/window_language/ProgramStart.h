#pragma once
// One start of the program as far as its language goes: "Cfg.ini" read, the
// window stand-in listening to the store, the language menu and its button
// built, the store prepared from "Language.ini" and the stored (or the
// system's) language chosen. Destroyed as the program ends, without writing.

#include <QString>
#include <memory>

#include "CaptionTree.h"
#include "i18n/LanguageChooser.h"
#include "i18n/ResStrings.h"
#include "settings/Settings.h"
#include "ui/language/LanguageMenu.h"

namespace kvtio::test {

struct ProgramStart {
    ProgramStart(const QString& cfgFile, const QString& langFile, int productType, int systemLocaleId) {
        sys.LoadFromFile(cfgFile);
        chooser = std::make_unique<TLanguageChooser>(&sys, langFile);
        tree = std::make_unique<CaptionTree>(productType);
        chooser->Store().AddListener(tree.get());
        menu = new TLanguageMenu(chooser.get(), tree.get());
        tree->bar->addWidget(menu->createButton(tree->bar));
        menu->prepareAndApplyStored(systemLocaleId);
    }
    ~ProgramStart() {
        chooser->Store().RemoveListener(tree.get());
        tree.reset();  // the menu goes with the window, before the chooser
        chooser.reset();
        PublishResStringTexts(nullptr);
    }
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // The menu entry for a locale id (1033: English).
    QAction* entry(int localeId) const {
        const QList<TLanguageMenuEntry>& e = chooser->MenuEntries();
        const QList<QAction*> actions = menu->entryActions();
        for (qsizetype i = 0; i < e.size() && i < actions.size(); ++i)
            if (e.at(i).LocaleId == localeId) return actions.at(i);
        return nullptr;
    }

    TIniSys sys;
    std::unique_ptr<TLanguageChooser> chooser;
    std::unique_ptr<CaptionTree> tree;
    TLanguageMenu* menu = nullptr;
};

}  // namespace kvtio::test
