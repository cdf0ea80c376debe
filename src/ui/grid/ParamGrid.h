#pragma once
// The parameter grid: a vertical property grid of category rows (bold,
// collapsible) holding multi-editor rows. Each multi-editor row has one to four
// captioned editors, a line edit or a combo box with a fixed list.
//
// Names. Rows are addressed by their key ("wan-ip"). A row's editor strip is a
// widget whose object name is the row's control name (RowControlName:
// "cxMultiEditorRowWanIP"); editor i of the row is named editorName(row, i)
// ("cxMultiEditorRowWanIP_Editor0"), so findChild reaches both. Categories are
// addressed by their names through this class.
//
// Values come from outside (setValue) and never raise editCommitted. A user's
// edit is committed, and editCommitted raised once, when:
//   - Enter is pressed in an editor (always: an explicit request, also to
//     retry a write that failed);
//   - focus leaves an editor whose text differs from the last value set or
//     committed, or that carries the failed mark;
//   - an item is picked from a combo box's list (keyboard steps through a
//     closed combo box count as typing: committed on Enter or on leaving).
// The mouse wheel never changes a combo box (it scrolls the grid), so a
// value is never written by scrolling past it.
//
// A value that failed to be written can be marked (setFailed): the editor is
// tinted red until the next value is set or the user commits the editor again.
// Password rows show their editors masked, with a button in the editor to
// reveal the text.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <memory>
#include <vector>

class QLineEdit;
class QComboBox;
class QLabel;
class QAction;

namespace kvtio {

class ParamGrid : public QTreeWidget {
    Q_OBJECT
public:
    struct EditorSpec {
        QString Caption;
        QStringList Items;  // a fixed list: a combo box; empty: a line edit
        int MaxLength = 0;  // line edits: 0 = no limit
        // A drop-down of the numbered choices the caption lists, in the
        // caption's language (they follow setEditorCaption). The editor's
        // value stays the number: value() gives it, setValue() selects its
        // choice, and a number the list lacks is shown as itself.
        bool ChoicesFromCaption = false;
    };

    explicit ParamGrid(QWidget* parent = nullptr);
    ~ParamGrid() override;

    static QString editorName(const QString& row, int editor);

    // Building. Names are unique; a duplicate or an unknown category is
    // refused (false). Rows appear in the order they are added.
    bool addCategory(const QString& name, const QString& caption);
    bool addRow(const QString& category, const QString& row, const QList<EditorSpec>& editors,
                bool password = false);

    QStringList categoryNames() const;
    QStringList rowNames() const;
    QStringList rowsOf(const QString& category) const;
    bool hasRow(const QString& row) const;
    int editorCount(const QString& row) const;

    // Captions.
    QString categoryCaption(const QString& category) const;
    void setCategoryCaption(const QString& category, const QString& caption);
    QString editorCaption(const QString& row, int editor) const;
    void setEditorCaption(const QString& row, int editor, const QString& caption);

    // Values. A value that a combo box's list lacks is shown as an extra
    // entry until the next value is set (the module may hold settings the
    // list does not offer).
    void setValue(const QString& row, int editor, const QString& text);
    QString value(const QString& row, int editor) const;
    QStringList values(const QString& row) const;

    // The failed-write mark.
    // reason, when given, is the editor's tooltip while it is marked.
    void setFailed(const QString& row, int editor, bool failed = true, const QString& reason = QString());
    bool isFailed(const QString& row, int editor) const;
    // A row whose values the last read did not confirm: caption and values
    // greyed, until stale is cleared (a good read of the row). tip: the
    // caption's tooltip (since when and why; or when the values were read).
    void setStale(const QString& row, bool stale, const QString& tip = QString());
    bool isStale(const QString& row) const;

    // Visibility.
    void setRowVisible(const QString& row, bool visible);
    bool isRowVisible(const QString& row) const;
    void setCategoryVisible(const QString& category, bool visible);
    bool isCategoryVisible(const QString& category) const;
    QStringList visibleRowNames() const;
    void setCategoryExpanded(const QString& category, bool expanded);
    bool isCategoryExpanded(const QString& category) const;

    // Password rows.
    bool isPasswordRow(const QString& row) const;
    void setPasswordRevealed(const QString& row, bool revealed);
    bool isPasswordRevealed(const QString& row) const;

    QWidget* rowWidget(const QString& row) const;
    QWidget* editor(const QString& row, int editor) const;

signals:
    void editCommitted(const QString& row, int editor, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Editor;
    struct Row;
    struct Category;

    Row* findRow(const QString& row) const;
    Editor* findEditor(const QString& row, int editor) const;
    Category* findCategory(const QString& category) const;
    void commit(Row& row, int editor, bool force);
    static QString editorText(const Editor& e);
    static void fillChoices(Editor& e, const QString& caption);
    static void selectValue(Editor& e, const QString& text);
    void applyFailedLook(Editor& e);
    void applyStaleLook(Row& row);
    void updateRowHeight(Row& row);
    void updateCaptionColumn();
    int rowHeight() const;

    mutable int rowHeight_ = 0;  // from the editors' size at the current font
    bool settingCaptionWidth_ = false;
    bool captionWidthByUser_ = false;

    std::vector<std::unique_ptr<Category>> categories_;
    std::vector<std::unique_ptr<Row>> rows_;
    QHash<QString, Row*> rowByName_;
    QHash<QObject*, QPair<Row*, int>> editorOf_;
};

}  // namespace kvtio
