#pragma once
// The configuration-file buttons of the parameter page: "保存配置…" /
// "Save configuration…", "载入配置…" / "Load configuration…" and "比较…" /
// "Compare…", on the right of the command row above the grid. Each opens its
// dialog over the session.
//
// One call installs them; their captions follow the language through
// retranslate() (the window's TranslationChanged):
//
//   auto* files = InstallConfigFileButtons(cxTabSheet2, session);
//   ...
//   files->retranslate();

#include <QObject>
#include <QPointer>
#include <functional>

#include "util/Task.h"

class QPushButton;
class QWidget;

namespace kvtio {

class TDeviceSession;

class TConfigFileButtons : public QObject {
    Q_OBJECT
public:
    enum class Kind { Save, Load, Compare };
    // What a button opens (the dialogs of ConfigFileDialogs unless set).
    using TOpener = std::function<void(Kind, QWidget* parent, TDeviceSession& session)>;

    TConfigFileButtons(QWidget* paramPage, TDeviceSession* session);

    QPushButton* saveButton() const { return save_; }
    QPushButton* loadButton() const { return load_; }
    QPushButton* compareButton() const { return compare_; }
    void setOpener(TOpener opener) { open_ = std::move(opener); }

    // The captions in the current language.
    void retranslate();

private:
    void open(Kind kind);

    QPointer<QWidget> page_;
    QPointer<TDeviceSession> session_;
    QPushButton* save_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* compare_ = nullptr;
    TOpener open_;
    // The save under way (its read waits for the module): a press meanwhile
    // is ignored; it ends with the buttons.
    TTask<> saving_;
};

TConfigFileButtons* InstallConfigFileButtons(QWidget* paramPage, TDeviceSession* session);

}  // namespace kvtio
