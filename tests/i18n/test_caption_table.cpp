// The caption table of the main window, as data.
#include <gtest/gtest.h>

#include <QSet>

#include "device/ModelProfile.h"
#include "i18n/CaptionTable.h"
#include "i18n/ResStrings.h"

using namespace kvtio;

// Each row in the three blocks must name a known resource string, use an editor index from -1 to 3
// and have a non-empty control name. The total is pinned at 226, so adding or removing a row means
// changing this number.
TEST(CaptionTable, EveryAssignmentNamesAResourceString) {
    int total = 0;
    for (auto block : {CaptionTableCommon(), CaptionTableChannelReport(), CaptionTableTail()}) {
        EXPECT_FALSE(block.empty());
        for (const TCaptionAssignment& a : block) {
            ++total;
            EXPECT_NE(FindResString(QString::fromLatin1(a.ResName)), nullptr) << a.Control << " " << a.ResName;
            EXPECT_GE(a.Editor, -1);
            EXPECT_LE(a.Editor, 3);
            EXPECT_NE(QString::fromLatin1(a.Control), QString()) << a.ResName;
        }
    }
    EXPECT_EQ(total, 226);
}

TEST(CaptionTable, ProductTypes17And19OverrideTheReportTexts) {
    const auto textOf = [](int type, const char* control, int editor = -1) {
        for (const TCaption& c : ModelCaptions(type))
            if (c.Control == QLatin1String(control) && c.Editor == editor) return c.Text;
        return QStringLiteral("<none>");
    };
    for (int type : {17, 19}) {
        EXPECT_EQ(textOf(type, "CheckBoxEnableE1"), GetResString("rescxLblAIreport1")) << type;
        EXPECT_EQ(textOf(type, "CheckBoxEnableV1"), GetResString("rescxLblAIreportV1")) << type;
        EXPECT_EQ(textOf(type, "CheckBoxEnableV4"), GetResString("rescxLblAIreportV4")) << type;
        EXPECT_EQ(textOf(type, "cxMultiEditorRowRegisterSend", 0), GetResString("resCptMultiRegistersend2"));
    }
    // These types keep the plain report texts and have no CheckBoxEnableV4 caption at all.
    for (int type : {11, 13, 18, 20}) {
        EXPECT_EQ(textOf(type, "CheckBoxEnableE1"), GetResString("rescxLblAI1report")) << type;
        EXPECT_EQ(textOf(type, "CheckBoxEnableV1"), GetResString("rescxLblAI2report")) << type;
        EXPECT_EQ(textOf(type, "CheckBoxEnableV4"), QStringLiteral("<none>")) << type;
        EXPECT_EQ(textOf(type, "cxMultiEditorRowRegisterSend", 0), GetResString("resCptMultiRegistersend"));
    }
    // Rows with several editors get one caption per editor.
    EXPECT_EQ(textOf(11, "cxMultiEditorRow485Param", 3), GetResString("resCptcxMuti485Stop"));
    EXPECT_EQ(textOf(11, "cxMultiEditorRowCalibrationA4", 1), GetResString("resCptcxMultiCalibrationV2offset"));
    EXPECT_EQ(textOf(11, "dxBarLargeButtonEthFwUp"), GetResString("resCptFwForm"));

    // Type 17 carries the channel-report block on top of what type 11 has, so the lists differ by
    // exactly that block's size.
    const QList<TCaptionAssignment> all17 = ModelCaptionAssignments(17);
    const QList<TCaptionAssignment> all11 = ModelCaptionAssignments(11);
    EXPECT_EQ(all17.size(), all11.size() + qsizetype(CaptionTableChannelReport().size()));
    // The last block comes after the product-type block.
    EXPECT_STREQ(all17.last().Control, "dxBarLargeButtonEthFwUp");
}
