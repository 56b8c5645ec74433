// SPDX-License-Identifier: MIT
#include "grid/ParameterDlgModel.h"

#include "grid/GridTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Grid_2_3::DialogLayout;
using Grid_2_3::GridRect;
using Grid_2_3::ParameterDlgModel;
using gridtest::TestList;
namespace P = Parameter_1_12;

// A list with the seven dialog parameters, as the driver makes them.
void AddLayoutParameters(TestList& list) {
    // The favourites list starts empty. The stored size is 600 wide and 400 high, which is the
    // reverse of the fallback size, so the second half of the test can tell read values from
    // defaults.
    list.Text("General", "lib_Favourites", "");
    list.Int("General", "lib_DialogWidth", 600, 0, 10000);
    list.Int("General", "lib_DialogHeight", 400, 0, 10000);
    list.Int("General", "lib_DialogFontSize", 80, 0, 1000);
    list.Bool("General", "lib_DialogFavMode", false);
    list.AddParameter(new P::ParamFloat("General", "lib_Dialogcol0ratio", 0.3));
    list.AddParameter(new P::ParamFloat("General", "lib_Dialogcol1ratio", 0.4));
}

// With none of the seven parameters, ReadLayout gives 1200 x 600, font 80, all rows shown and
// ratios 0.4 / 0.3. These ratios are swapped against the list's 0.3 / 0.4, so each read value is
// told apart from its fallback.
TEST(DialogModel, LayoutFallsBackForMissingParameters) {
    TestList empty;
    const DialogLayout fallback = ParameterDlgModel(&empty, false).ReadLayout();
    EXPECT_EQ(fallback.height, 600);
    EXPECT_EQ(fallback.width, 1200);
    EXPECT_EQ(fallback.fontSize, 80);
    EXPECT_FALSE(fallback.favouritesOnly);
    EXPECT_DOUBLE_EQ(fallback.ratio0, 0.4);
    EXPECT_DOUBLE_EQ(fallback.ratio1, 0.3);

    TestList list;
    AddLayoutParameters(list);
    const DialogLayout read = ParameterDlgModel(&list, false).ReadLayout();
    EXPECT_EQ(read.height, 400);
    EXPECT_EQ(read.width, 600);
    EXPECT_DOUBLE_EQ(read.ratio0, 0.3);
    EXPECT_DOUBLE_EQ(read.ratio1, 0.4);
}

TEST(DialogModel, LayoutIsWrittenOnlyWhereParametersExist) {
    TestList list;
    AddLayoutParameters(list);
    const ParameterDlgModel model(&list, false);
    // The aggregate order is height, width, fontSize, favouritesOnly, ratio0, ratio1, as the
    // checks below show: 700 is the height and 900 the width.
    const DialogLayout layout{700, 900, 100, true, 0.25, 0.5};
    model.SaveDlgLayoutParameters(layout);
    const DialogLayout back = model.ReadLayout();
    EXPECT_EQ(back.height, 700);
    EXPECT_EQ(back.width, 900);
    EXPECT_EQ(back.fontSize, 100);
    EXPECT_TRUE(back.favouritesOnly);
    EXPECT_DOUBLE_EQ(back.ratio0, 0.25);
    EXPECT_DOUBLE_EQ(back.ratio1, 0.5);
    // The favourites-only flag is written to a ParamBool, and that parameter reports its value as
    // the text "true".
    EXPECT_EQ(list.Find("lib_DialogFavMode")->GetString(), "true");

    TestList empty;
    // Saving to a list without the layout parameters creates none: Count stays 0.
    ParameterDlgModel(&empty, false).SaveDlgLayoutParameters(layout);
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(DialogModel, StoredRatiosAreUsedOnlyWhenTheyLeaveRoom) {
    struct Case {
        double r0, r1;
        bool usable;
    };
    for (const Case& c : {Case{0.4, 0.3, true}, Case{0.6, 0.5, false}, Case{0.49, 0.49, false},
                          Case{0.02, 0.3, false}, Case{0.3, 0.021, true}}) {
        EXPECT_EQ(ParameterDlgModel::RatiosUsable(c.r0, c.r1), c.usable) << c.r0 << " " << c.r1;
    }
}

TEST(DialogModel, FavouritesAreRestoredAndSavedInListOrder) {
    gridtest::DebugRecorder debug;
    TestList list;
    AddLayoutParameters(list);
    P::Param* gain = list.Int("Analog", "Gain", 1);
    P::Param* width = list.Int("Image", "Width", 640);
    P::Param* height = list.Int("Image", "Height", 480);
    // The stored text mixes two spaces and a tab, and differs in case from the names ("height" for
    // Height, "GAIN" for Gain). Both are still found, while "Nonsense" matches no parameter.
    list.Find("lib_Favourites")->SetValue(std::string("height  Nonsense\tGAIN"));

    const ParameterDlgModel model(&list, false);
    model.InitFavParameters();
    EXPECT_TRUE(gain->HasFlags(P::Favourite));
    EXPECT_TRUE(height->HasFlags(P::Favourite));
    EXPECT_FALSE(width->HasFlags(P::Favourite));
    // Reported even without tracing.
    EXPECT_EQ(debug.Lines(), (std::vector<std::string>{"*** Favourite NOT FOUND as parameter: Nonsense"}));

    // After Width is added and Height removed, saving writes the favourites in list order and with
    // each parameter's own spelling, one space apart: "Gain Width", not the stored order.
    width->mFlags |= P::Favourite;
    height->mFlags &= ~P::Favourite;
    model.SaveFavParameters();
    EXPECT_EQ(list.Find("lib_Favourites")->GetString(), "Gain Width");
}

TEST(DialogModel, ArrangeControlsPlacesTheToolbarGridDescriptionAndFileLine) {
    // Client 1000 x 600, text 13 high, buttons 50 x 60: step 55, W 997, L 583.
    const Grid_2_3::DialogArrangement a = ParameterDlgModel::ArrangeControls(1000, 600, 13, 50, 60);
    // Load sits at the margin of 3 and the next button one step of 55 further on. Buttons 2 and 3
    // share one rectangle, so button 5 lands at 3 + 4 * 55 = 223. Apply, OK and Cancel are placed
    // from the right edge W at 4, 2 and 1 steps.
    EXPECT_EQ(a.buttons[0], GridRect::FromSize(3, 3, 50, 60));
    EXPECT_EQ(a.buttons[1], GridRect::FromSize(58, 3, 50, 60));
    EXPECT_EQ(a.buttons[2], a.buttons[3]);
    EXPECT_EQ(a.buttons[2].left, 113);
    EXPECT_EQ(a.buttons[5].left, 223);
    EXPECT_EQ(a.buttons[6].left, 997 - 220); // Apply
    EXPECT_EQ(a.buttons[7].left, 997 - 110); // OK
    EXPECT_EQ(a.buttons[8].left, 997 - 55);  // Cancel
    // The grid starts below the toolbar at 3 + 60 + 3 = 66 and ends 60 above the file line, so it
    // is 583 - 66 - 60 = 457 high. Below it comes the description, 53 high at 528, then the file
    // line, 15 high for 13-pixel text.
    EXPECT_EQ(a.grid, GridRect::FromSize(3, 66, 994, 583 - 66 - 60));
    EXPECT_EQ(a.description, GridRect::FromSize(3, 583 - 55, 994, 53));
    EXPECT_EQ(a.fileName, GridRect::FromSize(3, 583, 994, 15));
}

TEST(DialogModel, ToolbarTable) {
    // The table has nine buttons: Load is first, Apply is index 6, and Cancel is the last one,
    // whose tooltip is checked.
    ASSERT_EQ(Grid_2_3::kToolButtons.size(), 9u);
    EXPECT_STREQ(Grid_2_3::kToolButtons[0].caption, "Load");
    EXPECT_EQ(Grid_2_3::kToolButtons[6].command, Grid_2_3::kCmdApply);
    EXPECT_STREQ(Grid_2_3::kToolButtons[8].tooltip,
                 "Close the dialog and abandon any modifications, including apply commands");
}

} // namespace
