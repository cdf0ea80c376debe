#pragma once
// The lower part of the parameter page: the check box "条件指令"
// (cxCheckBoxCondition) and the splitter RzSplitter1 with the logic
// instruction group (pane 1, shown by the check box) above the report area
// (pane 2). The height the area asks for follows the model and the check box;
// the page may give it more or less (it shares the page with the grid).

#include <QPointer>
#include <QWidget>

#include "device/RegisterMap.h"

class QCheckBox;
class QSplitter;

namespace kvtio {

class TDeviceSession;
class TLogicCmdArea;
class TReportArea;

// The splitter's height: with the logic group shown 305, or 192 on a model
// without report settings; without it 113, or 1 without report settings.
int ConfigSplitterHeight(int productType, bool logicShown);

class TParamConfigArea : public QWidget {
    Q_OBJECT
public:
    // Builds both areas for the model (the logic rows only where the model has
    // instructions, the report area only where it has report settings).
    TParamConfigArea(TDeviceSession* session, int productType, const TSensorFlags& sensors,
                     QWidget* parent = nullptr);

    QCheckBox* cxCheckBoxCondition() const { return cxCheckBoxCondition_; }
    QSplitter* RzSplitter1() const { return RzSplitter1_; }
    TLogicCmdArea* logicArea() const { return logic_; }
    TReportArea* reportArea() const { return report_; }

    // "条件指令": shows or hides the logic group and sets the splitter's height.
    void cxCheckBoxConditionClick();
    // Captions and list texts of the current language.
    void TranslationChanged();
    // The splitter's height for the model and the check box.
    int preferredSplitterHeight() const;
    QSize sizeHint() const override;

signals:
    // The check box changed what the area asks for.
    void preferredHeightChanged();

private:
    int productType_;
    QCheckBox* cxCheckBoxCondition_ = nullptr;
    QSplitter* RzSplitter1_ = nullptr;
    TLogicCmdArea* logic_ = nullptr;
    TReportArea* report_ = nullptr;
};

}  // namespace kvtio
