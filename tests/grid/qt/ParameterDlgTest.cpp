// SPDX-License-Identifier: MIT
#include "grid/qt/ParameterDlg.h"

#include "grid/GridTestSupport.h"
#include "grid/qt/DialogRunner.h"
#include "grid/qt/ParameterGrid.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using Grid_2_3::ParameterDlg;
using gridtest::TestList;
namespace P = Parameter_1_12;

// A list with the dialog's own parameters and three camera parameters.
class DialogTest : public ::testing::Test {
protected:
    // The favourites name Gain, and the stored size is 800 x 600. The ratio parameters are kept so
    // a test can change them before the dialog reads them.
    void SetUp() override {
        list.Text("General", "lib_Favourites", "Gain");
        list.Int("General", "lib_DialogWidth", 800, 0, 10000);
        list.Int("General", "lib_DialogHeight", 600, 0, 10000);
        list.Int("General", "lib_DialogFontSize", 80, 0, 1000);
        list.Bool("General", "lib_DialogFavMode", false);
        ratio0 = new P::ParamFloat("General", "lib_Dialogcol0ratio", 0.3);
        ratio1 = new P::ParamFloat("General", "lib_Dialogcol1ratio", 0.4);
        list.AddParameter(ratio0);
        list.AddParameter(ratio1);
        gain = list.Int("Analog", "Gain", 5, 0, 100);
        gain->SetDescription("Analog gain of the sensor");
        width = list.Int("Image", "Width", 640, 16, 1280);
        list.Bool("Image", "ReverseX", false);
    }
    std::unique_ptr<ParameterDlg> Open() {
        // show() and waiting for exposure make the layout run, so sizes and button geometry can be
        // checked right away.
        auto dialog = std::make_unique<ParameterDlg>("Configure camera on port #1: Cam1", &list, nullptr,
                                                     nullptr, false);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // Runs the dialog modally; action runs once it is shown.
    int RunModal(ParameterDlg& dialog, const std::function<void()>& action) {
        // The zero timer posts the action to the event loop, so it runs only after exec() has
        // started the modal loop. With the dialog as context, the action is dropped if the dialog
        // is gone.
        QTimer::singleShot(0, &dialog, action);
        return dialog.exec();
    }

    TestList list;
    P::Param* ratio0 = nullptr;
    P::Param* ratio1 = nullptr;
    P::Param* gain = nullptr;
    P::Param* width = nullptr;
};

TEST_F(DialogTest, OpensWithTheStoredLayoutFavouritesAndFileName) {
    auto dialog = Open();
    EXPECT_TRUE(dialog->IsInitialised());
    EXPECT_EQ(dialog->windowTitle(), "Configure camera on port #1: Cam1");
    // The window takes the stored 800 x 600, the file line shows GetIniFileName, and Gain is
    // marked Favourite from lib_Favourites.
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->FileNameLine().text(), "/config/camdrv.ini");
    EXPECT_TRUE(gain->HasFlags(P::Favourite));
    EXPECT_DOUBLE_EQ(dialog->Grid().Model().Ratio0(), 0.3);
    EXPECT_DOUBLE_EQ(dialog->Grid().Model().Ratio1(), 0.4);
    // The toolbar: Load at the left, Cancel at the right, the pressed Fav button hidden.
    EXPECT_EQ(dialog->Button(Grid_2_3::kCmdLoad)->geometry(), QRect(3, 3, 50, 60));
    // Cancel ends at the right margin of 3, one 55-pixel step in: 800 - 3 - 55 = 742.
    EXPECT_EQ(dialog->Button(Grid_2_3::kCmdCancel)->geometry().left(), 800 - 3 - 55);
    EXPECT_TRUE(dialog->Button(Grid_2_3::kCmdFav)->isVisible());
    EXPECT_FALSE(dialog->Button(Grid_2_3::kCmdFavPressed)->isVisible());
    EXPECT_EQ(dialog->Button(Grid_2_3::kCmdApply)->toolTip(),
              "Apply current modifications to camera but leave dialog open");
}

TEST_F(DialogTest, RatiosThatLeaveNoRoomAreIgnoredAndFavouritesModeIsRestored) {
    // 0.6 + 0.5 leave no room, so both ratios fall back to 0.33. The stored favourites mode shows
    // the pressed button, and only Analog, which holds Gain, remains.
    ratio0->SetValue(0.6);
    ratio1->SetValue(0.5);
    list.Find("lib_DialogFavMode")->SetValue(true);
    auto dialog = Open();
    EXPECT_DOUBLE_EQ(dialog->Grid().Model().Ratio0(), 0.33);
    EXPECT_DOUBLE_EQ(dialog->Grid().Model().Ratio1(), 0.33);
    EXPECT_TRUE(dialog->Button(Grid_2_3::kCmdFavPressed)->isVisible());
    EXPECT_FALSE(dialog->Button(Grid_2_3::kCmdFav)->isVisible());
    ASSERT_EQ(dialog->Grid().Model().ViewSet().Sections().size(), 1u);
    EXPECT_EQ(dialog->Grid().Model().ViewSet().Sections()[0]->mName, "Analog");
}

TEST_F(DialogTest, SelectingARowShowsItsDescription) {
    auto dialog = Open();
    // Gain has a description, which the label shows. Width has none, so the label is emptied
    // rather than keeping Gain's text.
    ASSERT_TRUE(dialog->Grid().SelectParameter("Gain"));
    EXPECT_EQ(dialog->Description().text(), "Analog gain of the sensor");
    ASSERT_TRUE(dialog->Grid().SelectParameter("Width"));
    EXPECT_EQ(dialog->Description().text(), "");
}

TEST_F(DialogTest, FavButtonSwitchesToFavouritesOnly) {
    auto dialog = Open();
    // With all rows shown there are three sections, General for the dialog's own parameters,
    // Analog and Image; favourites-only leaves Analog alone.
    QTest::mouseClick(dialog->Button(Grid_2_3::kCmdFav), Qt::LeftButton);
    EXPECT_TRUE(dialog->Grid().Model().FavouritesOnly());
    EXPECT_TRUE(dialog->Button(Grid_2_3::kCmdFavPressed)->isVisible());
    EXPECT_EQ(dialog->Grid().Model().ViewSet().Sections().size(), 1u);
    QTest::mouseClick(dialog->Button(Grid_2_3::kCmdFavPressed), Qt::LeftButton);
    EXPECT_FALSE(dialog->Grid().Model().FavouritesOnly());
    EXPECT_EQ(dialog->Grid().Model().ViewSet().Sections().size(), 3u);
}

TEST_F(DialogTest, ApplyWritesAndReadsBackAndKeepsTheDialogOpen) {
    auto dialog = Open();
    // Apply calls ApplyParameters once and UpdateParameters once and keeps the dialog open. The
    // edited Gain keeps its Modified flag.
    dialog->Grid().EditValue("Gain", "7");
    QTest::mouseClick(dialog->Button(Grid_2_3::kCmdApply), Qt::LeftButton);
    EXPECT_EQ(list.mApplied, 1);
    EXPECT_EQ(list.mUpdated, 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(gain->HasFlags(P::Modified));
}

TEST_F(DialogTest, OkAndCancelStoreLayoutAndFavouritesAndEndWithTheirCodes) {
    {
        auto dialog = Open();
        // Starring Width adds it to the favourites, and one font step up takes 80 to 90. OK ends
        // exec() with 1, and the size and favourites are found in the list once the dialog is
        // gone.
        const int code = RunModal(*dialog, [&] {
            dialog->resize(900, 700);
            dialog->Grid().SelectParameter("Width");
            dialog->Grid().RunCommand(Grid_2_3::kCmdStar);
            dialog->Press(Grid_2_3::kCmdFontUp);
            dialog->Press(Grid_2_3::kCmdOk);
        });
        EXPECT_EQ(code, 1);
    }
    EXPECT_EQ(list.Find("lib_Favourites")->GetString(), "Gain Width");
    EXPECT_EQ(list.Find("lib_DialogWidth")->GetInt(), 900);
    EXPECT_EQ(list.Find("lib_DialogHeight")->GetInt(), 700);
    EXPECT_EQ(list.Find("lib_DialogFontSize")->GetInt(), 90);
    {
        auto dialog = Open();
        // The close box, Escape and Cancel end alike.
        const int code = RunModal(*dialog, [&] {
            dialog->Press(Grid_2_3::kCmdFav);
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        });
        EXPECT_EQ(code, 2);
    }
    EXPECT_TRUE(list.Find("lib_DialogFavMode")->GetBool());
}

TEST_F(DialogTest, ImportMarksEveryParameterModifiedAndExportSavesToTheChosenFile) {
    auto dialog = Open();
    // The chooser stands in for the file dialog: it gets the save flag and returns the path. Load
    // passes the chosen path to Restore and then marks every parameter Modified, and Save passes
    // its path to Save.
    dialog->SetFileChooser(
        [](QWidget*, bool save) { return save ? QString("/x/out.ini") : QString("/x/in.ini"); });
    dialog->Press(Grid_2_3::kCmdLoad);
    EXPECT_EQ(list.mRestored, "/x/in.ini");
    for (const auto& param : list.Params()) {
        EXPECT_TRUE(param->HasFlags(P::Modified)) << param->mName;
    }
    dialog->Press(Grid_2_3::kCmdSave);
    EXPECT_EQ(list.mSaved, "/x/out.ini");

    // A cancelled choice changes nothing.
    list.mRestored.clear();
    // An empty path from the chooser makes Load skip Restore, so mRestored stays empty.
    dialog->SetFileChooser([](QWidget*, bool) { return QString(); });
    dialog->Press(Grid_2_3::kCmdLoad);
    EXPECT_EQ(list.mRestored, "");
}

TEST_F(DialogTest, FontCanShrinkToNothingWithoutHarm) {
    auto dialog = Open();
    // Eight steps down from 80 reach 0 with steps of 10, and the dialog still paints.
    for (int i = 0; i < 8; ++i) {
        dialog->Press(Grid_2_3::kCmdFontDown);
    }
    EXPECT_EQ(dialog->FontSize(), 0);
    EXPECT_FALSE(dialog->grab().isNull());
}

TEST_F(DialogTest, TheWindowKeepsItsMinimumSize) {
    auto dialog = Open();
    // The minimum is 550 x 500, and a smaller resize leaves the width at no less than 550.
    EXPECT_EQ(dialog->minimumSize(), QSize(550, 500));
    dialog->resize(300, 200);
    EXPECT_GE(dialog->width(), 550);
}

} // namespace

namespace {

// A list the grid cannot show ends the run with the reason instead of an exception in the host.
TEST(DialogRunnerTest, AListThatCannotBeShownIsRefusedWithTheReason) {
    // Run reports failure as -1 and copies the exception text into the caller's buffer, up to
    // errorSize.
    gridtest::TestList list;
    list.Int("", "NoSection", 1);
    char reason[128] = {};
    Grid_2_3::DialogRequest request;
    request.title = "t";
    request.list = &list;
    request.error = reason;
    request.errorSize = sizeof(reason);
    EXPECT_EQ(Grid_2_3::DialogRunner::Run(&request), -1);
    EXPECT_STREQ(reason, "Adding parameter to non-initialized section");

    // A copy whose size field says 8 bytes is refused before the list is used, and the reason
    // buffer is overwritten.
    Grid_2_3::DialogRequest stale = request;
    stale.size = 8;
    EXPECT_EQ(Grid_2_3::DialogRunner::Run(&stale), -1);
    EXPECT_STREQ(reason, "malformed dialog request");
}

// The script hook receives the shown dialog, and pressing Cancel ends its modal run with
// kIdCancel.
void PressCancel(Grid_2_3::DialogHandle* dialog, void*) {
    Grid_2_3::DialogRunner::Dialog(dialog)->Press(Grid_2_3::kCmdCancel);
}

// The host runs Qt itself (this program does), and still its parent is a native window handle: it
// is never taken for a widget.
TEST(DialogRunnerTest, TheParentIsANativeHandleEvenWhenTheHostRunsQt) {
    gridtest::TestList list;
    list.Int("Image", "Width", 640, 16, 1280);
    // Memory that is no widget, and an arbitrary number as a window handle.
    struct NotAWidget {
        uint64_t words[2] = {0x5a5a5a5a5a5a5a5a, 0};
    } notAWidget;
    // Both parents must lead to a normal run that ends with Cancel. On failure the reason text is
    // printed with the check.
    for (void* parent : {static_cast<void*>(&notAWidget), reinterpret_cast<void*>(uintptr_t{0x3e00007})}) {
        char reason[128] = {};
        Grid_2_3::DialogRequest request;
        request.title = "t";
        request.list = &list;
        request.parent = parent;
        request.error = reason;
        request.errorSize = sizeof(reason);
        // The hook is cleared after each run so later dialogs in the program are not scripted.
        Grid_2_3::DialogRunner::SetScriptHook(&PressCancel, nullptr);
        EXPECT_EQ(Grid_2_3::DialogRunner::Run(&request), Grid_2_3::kIdCancel) << reason;
        Grid_2_3::DialogRunner::SetScriptHook(nullptr, nullptr);
    }
}

// A second dialog asked for while one is open is refused with the reason, not run beside it.
TEST(DialogRunnerTest, OneDialogAtATime) {
    gridtest::TestList list;
    list.Int("Image", "Width", 640, 16, 1280);
    struct Runs {
        gridtest::TestList* list;
        int shown = 0;
        int nested = 0;
        std::string reason;
    } runs{&list};
    // The hook runs for each shown dialog. On the first it asks for a second dialog and then
    // cancels the first. If a second dialog is shown anyway, it is cancelled at once so the test
    // still ends.
    Grid_2_3::DialogRunner::SetScriptHook(
        [](Grid_2_3::DialogHandle* dialog, void* context) {
            auto* runs = static_cast<Runs*>(context);
            if (runs->shown++ > 0) { // a second dialog came up after all
                Grid_2_3::DialogRunner::Dialog(dialog)->Press(Grid_2_3::kCmdCancel);
                return;
            }
            char reason[128] = {};
            Grid_2_3::DialogRequest request;
            request.title = "second";
            request.list = runs->list;
            request.error = reason;
            request.errorSize = sizeof(reason);
            runs->nested = Grid_2_3::DialogRunner::Run(&request);
            runs->reason = reason;
            Grid_2_3::DialogRunner::Dialog(dialog)->Press(Grid_2_3::kCmdCancel);
        },
        &runs);
    Grid_2_3::DialogRequest request;
    request.title = "first";
    request.list = &list;
    EXPECT_EQ(Grid_2_3::DialogRunner::Run(&request), Grid_2_3::kIdCancel);
    Grid_2_3::DialogRunner::SetScriptHook(nullptr, nullptr);
    // Only one dialog was shown; the nested request returned -1 with its reason, and the outer run
    // ended with Cancel.
    EXPECT_EQ(runs.shown, 1);
    EXPECT_EQ(runs.nested, -1);
    EXPECT_EQ(runs.reason, "another configuration dialog is open");
}

} // namespace
