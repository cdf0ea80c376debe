#pragma once
// The logic instruction area of the parameter page: the group box "条件指令"
// (cxGroupBoxCondition) with the column titles and the scroll box cxScrollBox1
// holding eight TFrameLogicCmd rows "C0" to "C7". The handlers of the rows live
// here: the condition change, the enable box's click (unticking clears the
// instruction on the module), the Set button, and the read-back of the
// session's logic replies.

#include <QGroupBox>
#include <QMap>
#include <QPointer>

#include "config/Logic.h"

class QScrollArea;

namespace kvtio {

class TDeviceSession;
class TFrameLogicCmd;

class TLogicCmdArea : public QGroupBox {
    Q_OBJECT
public:
    TLogicCmdArea(TDeviceSession* session, int productType, QWidget* parent = nullptr);

    int productType() const { return productType_; }
    // Builds the eight rows once (models with instructions only); later calls
    // do nothing.
    void CreateLogicCmdRows();
    // The rows by the register address of their instruction (142 + 4 x row).
    const QMap<quint16, TFrameLogicCmd*>& FLogicDictionary() const { return rows_; }
    TFrameLogicCmd* row(int tag) const;

    // A read-back instruction for the row at startAddr.
    void ShowLogicCmd(quint16 startAddr, const TrLogicCmd& cmd);
    // The Set button of row tag.
    void WriteLogicCmd(int tag);
    // Column titles and list texts of the current language.
    void TranslationChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Column widths from the longest list entries and titles of the language
    // in force, for the header and every row.
    void layoutColumns();
    void conditionChanged(int tag, int index);
    void enableClicked(int tag, bool ticked);

    QPointer<TDeviceSession> session_;
    int productType_;
    QWidget* header_ = nullptr;
    QScrollArea* cxScrollBox1_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QMap<quint16, TFrameLogicCmd*> rows_;
};

}  // namespace kvtio
