// SPDX-License-Identifier: MIT
#include "grid/ParameterGridModel.h"

#include "grid/GridTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Grid_2_3::EditorKind;
using Grid_2_3::ParameterGridModel;
using gridtest::TestList;
namespace P = Parameter_1_12;

// What the grid told its owner, one text per notification.
class Recorder : public Grid_2_3::ParameterGridObserver {
public:
    // Each notification becomes "kind id name". A null name is recorded as "null", which is how a
    // section selection shows up, as "select -1 null".
    void OnGridEnumChanged(int id, const std::string& name) override { Add("enum", id, name.c_str()); }
    void OnGridTextChanged(int id, const std::string& name) override { Add("text", id, name.c_str()); }
    void OnGridBoolChanged(int id, const std::string& name) override { Add("bool", id, name.c_str()); }
    void OnGridSelectionChanged(int id, const char* name) override { Add("select", id, name); }
    std::vector<std::string> calls;

private:
    void Add(const char* what, int id, const char* name) {
        calls.push_back(std::string(what) + " " + std::to_string(id) + " " +
                        (name != nullptr ? name : "null"));
    }
};

// Turns each section into "name:count" so a whole set can be compared in one line.
std::vector<std::string> SectionNames(const Grid_2_3::SectionSet& set) {
    std::vector<std::string> names;
    for (const auto& section : set.Sections()) {
        names.push_back(section->mName + ":" + std::to_string(section->mItems.size()));
    }
    return names;
}

// A grid of 400 x 300 pixels, rows 20 high, over a small list of three sections.
class GridModelTest : public ::testing::Test {
protected:
    // Gain is marked Modified before Init so that the first test can show Init clears the flag.
    // The Hidden parameter is the only one in General, so no General section appears.
    void SetUp() override {
        gain = list.Int("Analog", "Gain", 5, 0, 100);
        gain->mFlags |= P::Modified;
        reverse = list.Bool("Image", "ReverseX", false);
        list.Int("General", "Hidden", 1, 0, 1, P::Hidden);
        mode = list.Enum("Analog", "GainAuto", {"Off", "Once", "Continuous"}, 2);
        locked = list.Bool("Image", "Locked", true, P::ReadOnly);
        name = list.Text("Device", "DeviceUserID", "cam");
        // Observer, text height, scroll bar width and client size are all set before Init, which
        // builds the rows. With 14-pixel text the rows are 20 high.
        model.SetObserver(&seen);
        model.SetTextHeight(14);
        model.SetScrollBarWidth(16);
        model.SetClientSize(400, 300);
        model.Init(&list);
    }
    // Searches the view set by parameter name and throws when the row is absent, so a missing row
    // fails the test with a message.
    Grid_2_3::ASectionItem& Row(const char* param) {
        for (const auto& section : model.ViewSet().Sections()) {
            for (const auto& item : section->mItems) {
                if (item->mParam->mName == param) {
                    return *item;
                }
            }
        }
        throw std::runtime_error(std::string("no row ") + param);
    }
    // A click (press and release) in the middle of a rectangle.
    ParameterGridModel::Release Click(const Grid_2_3::GridRect& r) {
        // Integer halves of the edges give a point inside any rectangle at least one pixel wide.
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        model.MouseDown(x, y);
        return model.MouseUp(x, y);
    }

    TestList list;
    P::Param* gain = nullptr;
    P::Param* reverse = nullptr;
    P::Param* mode = nullptr;
    P::Param* locked = nullptr;
    P::Param* name = nullptr;
    Recorder seen;
    ParameterGridModel model;
};

// Analog holds Gain and GainAuto, Image holds ReverseX and Locked, and Device holds DeviceUserID.
// Sections follow the first appearance of each section name in the list.
TEST_F(GridModelTest, InitBuildsSectionsInOrderOfFirstAppearanceWithoutHiddenRows) {
    EXPECT_EQ(SectionNames(model.FullSet()), (std::vector<std::string>{"Analog:2", "Image:2", "Device:1"}));
    EXPECT_EQ(SectionNames(model.ViewSet()), SectionNames(model.FullSet()));
    // Row ids run through the full set in list order, and through the view set section by section.
    EXPECT_EQ(model.FullSet().Sections()[0]->mItems[1]->mId, 2);
    EXPECT_EQ(Row("Gain").mId, 0);
    EXPECT_EQ(Row("GainAuto").mId, 1);
    EXPECT_EQ(Row("ReverseX").mId, 2);
    EXPECT_FALSE(gain->HasFlags(P::Modified));
    // 3 section headers and 5 rows make 8 lines of 20 pixels, so the content is 160 high.
    EXPECT_EQ(model.ContentHeight(), 20 * 8);
}

// The flag is set on the parameters directly and the view is rebuilt explicitly. Image has no
// favourite left, so it is dropped, and the ids restart: GainAuto 0, DeviceUserID 1.
TEST_F(GridModelTest, FavouritesOnlyShowsFavouriteRowsAndDropsEmptySections) {
    mode->mFlags |= P::Favourite;
    name->mFlags |= P::Favourite;
    model.SetFavouritesOnly(true);
    model.BuildView();
    EXPECT_EQ(SectionNames(model.ViewSet()), (std::vector<std::string>{"Analog:1", "Device:1"}));
    // Ids are new in the view set.
    EXPECT_EQ(Row("DeviceUserID").mId, 1);

    mode->mFlags &= ~P::Favourite;
    name->mFlags &= ~P::Favourite;
    model.BuildView();
    // With no favourites at all the view set holds no sections, not empty ones.
    EXPECT_TRUE(model.ViewSet().IsEmpty());
}

TEST_F(GridModelTest, ViewRebuildClearsSelectionAndExpandsSections) {
    // A click on the expand box collapses Analog; the rebuild then expands it again and drops the
    // selected section.
    Click(model.ViewSet().Sections()[0]->mBoxRect);
    ASSERT_TRUE(model.ViewSet().Sections()[0]->mCollapsed);
    model.BuildView();
    EXPECT_FALSE(model.ViewSet().Sections()[0]->mCollapsed);
    EXPECT_EQ(model.SelectedSection(), nullptr);
}

// A parameter with an empty section name makes Init throw. The FAIL line guards against Init
// returning normally.
TEST(GridModelSections, AParameterWithoutSectionStopsTheBuild) {
    TestList list;
    list.Int("", "NoSection", 1);
    ParameterGridModel model;
    try {
        model.Init(&list);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Adding parameter to non-initialized section");
    }
}

// Booleans and enumerations get a drop-down list, while numbers, text and IP get an edit box. A
// Command gets no editor but still counts as editable. NotReadable, ReadOnly and Locked each make
// a row not editable, while Volatile, Chunk and Hidden together do not.
TEST(GridModelRules, EditorKindAndEditableByTypeAndFlags) {
    TestList list;
    struct Case {
        P::Param* param;
        EditorKind kind;
        bool editable;
    };
    // The IP and Command types are set through mType on a ParamString, since TestList has no maker
    // for them.
    auto* ip = new P::ParamString("S", "Ip", "1.2.3.4");
    ip->mType = static_cast<int>(P::ParamType::IP);
    list.AddParameter(ip);
    auto* command = new P::ParamString("S", "Cmd", "");
    command->mType = static_cast<int>(P::ParamType::Command);
    list.AddParameter(command);
    auto* flt = new P::ParamFloat("S", "Exposure", 1.5);
    list.AddParameter(flt);
    const std::vector<Case> cases = {
        {list.Bool("S", "B", true), EditorKind::DropDownList, true},
        {list.Enum("S", "E", {"A"}, 0), EditorKind::DropDownList, true},
        {list.Int("S", "I", 1), EditorKind::EditBox, true},
        {flt, EditorKind::EditBox, true},
        {list.Text("S", "T", "x"), EditorKind::EditBox, true},
        {ip, EditorKind::EditBox, true},
        {command, EditorKind::None, true},
        {list.Int("S", "NotReadable", 1, 0, 1, P::NotReadable), EditorKind::EditBox, false},
        {list.Int("S", "ReadOnly", 1, 0, 1, P::ReadOnly), EditorKind::EditBox, false},
        {list.Int("S", "Locked", 1, 0, 1, P::Locked), EditorKind::EditBox, false},
        {list.Int("S", "Volatile", 1, 0, 1, P::Volatile | P::Chunk | P::Hidden), EditorKind::EditBox, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParameterGridModel::KindOf(*c.param), c.kind) << c.param->mName;
        EXPECT_EQ(ParameterGridModel::IsEditable(*c.param), c.editable) << c.param->mName;
    }
}

// Bounds are shown as "[min..max] unit", with a trailing space when there is no unit. A range of
// 5..5 shows nothing, and neither does text. The UInt range up to 4294967295 is printed as that
// number. A float range of 0..0.2 is shown while 0..0.1 is not.
TEST(GridModelRules, BoundsTextOnlyForMeaningfulRanges) {
    TestList list;
    P::Param* gain = list.Int("S", "Gain", 5, 0, 100);
    gain->SetUnit("dB");
    P::Param* fixed = list.Int("S", "Fixed", 5, 5, 5);
    auto* unsignedParam = new P::ParamInt("S", "Big", 1);
    unsignedParam->mType = static_cast<int>(P::ParamType::UInt);
    unsignedParam->SetRange(0LL, 4294967295LL);
    list.AddParameter(unsignedParam);
    auto* wide = new P::ParamFloat("S", "Wide", 1.0);
    wide->SetRange(0.0, 0.2);
    list.AddParameter(wide);
    auto* narrow = new P::ParamFloat("S", "Narrow", 1.0);
    narrow->SetRange(0.0, 0.1);
    list.AddParameter(narrow);
    P::Param* text = list.Text("S", "Text", "x");

    EXPECT_EQ(ParameterGridModel::BoundsText(*gain), "[0..100] dB");
    EXPECT_EQ(ParameterGridModel::BoundsText(*fixed), "");
    EXPECT_EQ(ParameterGridModel::BoundsText(*unsignedParam), "[0..4294967295] ");
    EXPECT_EQ(ParameterGridModel::BoundsText(*wide), "[0..0.2] ");
    EXPECT_EQ(ParameterGridModel::BoundsText(*narrow), "");
    EXPECT_EQ(ParameterGridModel::BoundsText(*text), "");
}

// A boolean lists "true" as 10 and "false" as 0. An enumeration lists its entries with their
// values, here 10 and 20 from TestList::Enum.
TEST(GridModelRules, ListEntriesForBooleansAndEnumerations) {
    TestList list;
    const auto boolEntries = ParameterGridModel::ListEntries(*list.Bool("S", "B", false));
    ASSERT_EQ(boolEntries.size(), 2u);
    EXPECT_EQ(boolEntries[0].name, "true");
    EXPECT_EQ(boolEntries[0].value, 10);
    EXPECT_EQ(boolEntries[1].name, "false");
    EXPECT_EQ(boolEntries[1].value, 0);
    const auto enumEntries = ParameterGridModel::ListEntries(*list.Enum("S", "E", {"A", "B"}, 0));
    ASSERT_EQ(enumEntries.size(), 2u);
    EXPECT_EQ(enumEntries[1].name, "B");
    EXPECT_EQ(enumEntries[1].value, 20);
}

// A click on the name cell selects the row, and a double-click on it flips the boolean and marks
// it Modified.
TEST_F(GridModelTest, DoubleClickFlipsBooleansAndCyclesEnumerations) {
    Click(Row("ReverseX").mNameRect);
    model.DoubleClick();
    EXPECT_TRUE(reverse->GetBool());
    EXPECT_TRUE(reverse->HasFlags(P::Modified));

    // At the last entry the next is the first.
    Click(Row("GainAuto").mNameRect);
    // GainAuto starts at Continuous, its last entry, so the first double-click wraps to Off and
    // the second gives Once. The notification carries the view id 1.
    model.DoubleClick();
    EXPECT_EQ(std::string(mode->GetText()), "Off");
    model.DoubleClick();
    EXPECT_EQ(std::string(mode->GetText()), "Once");
    EXPECT_EQ(seen.calls.back(), "enum 1 GainAuto");

    // A read-only row can be selected but not changed.
    Click(Row("Locked").mNameRect);
    ASSERT_EQ(model.SelectedItem(), &Row("Locked"));
    // The double-click leaves the value true and sets no Modified flag.
    model.DoubleClick();
    EXPECT_TRUE(locked->GetBool());
    EXPECT_FALSE(locked->HasFlags(P::Modified));

    // On a section header it collapses and expands.
    Click(model.ViewSet().Sections()[2]->mHeaderRect);
    model.DoubleClick();
    EXPECT_TRUE(model.ViewSet().Sections()[2]->mCollapsed);
}

TEST_F(GridModelTest, ClickOnAValueOpensTheEditorOfItsKindAndCommitsChangeTheParameter) {
    // Only the press and release select the row, which the "select 0 Gain" notification shows. The
    // editor rectangle is the value cell moved in by 1 on the left and 3 at the top.
    const auto edit = Click(Row("Gain").mValueRect);
    EXPECT_EQ(seen.calls.back(), "select 0 Gain");
    ASSERT_EQ(edit.open, EditorKind::EditBox);
    const Grid_2_3::GridRect cell = Row("Gain").mValueRect;
    EXPECT_EQ(edit.editorRect, (Grid_2_3::GridRect{cell.left + 1, cell.top + 3, cell.right, cell.bottom}));
    // The text "42" is parsed into the integer, the row is marked Modified, and a text
    // notification follows.
    model.CommitText("42");
    EXPECT_EQ(gain->GetInt(), 42);
    EXPECT_TRUE(gain->HasFlags(P::Modified));
    EXPECT_EQ(seen.calls.back(), "text 0 Gain");

    // The selected row's value button opens the list, one row below the cell, 100 pixels high.
    const Grid_2_3::GridRect button = model.DropButtonRect();
    EXPECT_EQ(button.right, cell.right);
    EXPECT_EQ(button.Width(), model.RowHeight());
    Click(Row("GainAuto").mNameRect);
    // The value passed to CommitChoice is the entry value, not its index: 20 picks "Once".
    const auto list = Click(model.DropButtonRect());
    ASSERT_EQ(list.open, EditorKind::DropDownList);
    const Grid_2_3::GridRect modeCell = Row("GainAuto").mValueRect;
    EXPECT_EQ(list.editorRect,
              (Grid_2_3::GridRect{model.Column(0), modeCell.top + 20, modeCell.right, modeCell.top + 120}));
    model.CommitChoice(20);
    EXPECT_EQ(std::string(mode->GetText()), "Once");
    EXPECT_EQ(seen.calls.back(), "enum 1 GainAuto");

    // Committing 10, the value of "true" from ListEntries, to the boolean row sets it and sends a
    // bool notification.
    Click(Row("ReverseX").mValueRect);
    model.CommitChoice(10);
    EXPECT_TRUE(reverse->GetBool());
    EXPECT_EQ(seen.calls.back(), "bool 2 ReverseX");
}

TEST_F(GridModelTest, ReadOnlyRowsGetNoEditor) {
    // The read-only row is still selected, but the release opens no editor and there is no drop
    // button.
    const auto release = Click(Row("Locked").mValueRect);
    EXPECT_EQ(model.SelectedItem(), &Row("Locked"));
    EXPECT_EQ(release.open, EditorKind::None);
    EXPECT_TRUE(model.DropButtonRect().IsEmpty());
}

TEST_F(GridModelTest, StarGutterAndContextCommands) {
    // Press selects, release asks for the star command.
    const auto release = Click(Row("Gain").mStarRect);
    EXPECT_EQ(model.SelectedItem(), &Row("Gain"));
    ASSERT_TRUE(release.toggleStar);
    // The star command toggles Favourite on the selected row and returns no text. A second run
    // clears the flag again.
    EXPECT_FALSE(model.RunCommand(Grid_2_3::kCmdStar).has_value());
    EXPECT_TRUE(gain->HasFlags(P::Favourite));
    model.RunCommand(Grid_2_3::kCmdStar);
    EXPECT_FALSE(gain->HasFlags(P::Favourite));

    gain->SetDescription("Analog gain");
    // The copy commands return the selected row's name, its description, or its value as shown,
    // which for the enumeration is its entry text "Continuous".
    EXPECT_EQ(model.RunCommand(Grid_2_3::kCmdCopyName).value(), "Gain");
    EXPECT_EQ(model.RunCommand(Grid_2_3::kCmdCopyDescription).value(), "Analog gain");
    Click(Row("GainAuto").mNameRect);
    EXPECT_EQ(model.RunCommand(Grid_2_3::kCmdCopyValue).value(), "Continuous");

    // Nothing without a selected row.
    Click(model.ViewSet().Sections()[0]->mHeaderRect);
    EXPECT_FALSE(model.RunCommand(Grid_2_3::kCmdCopyName).has_value());
}

// A click on the box collapses Analog and selects the section, which is reported with id -1 and no
// name. What remains are 3 headers plus ReverseX, Locked and DeviceUserID: 6 lines.
TEST_F(GridModelTest, ExpandBoxTogglesTheSectionAndNotifiesASectionSelection) {
    auto& analog = *model.ViewSet().Sections()[0];
    Click(analog.mBoxRect);
    EXPECT_TRUE(analog.mCollapsed);
    EXPECT_EQ(model.SelectedSection(), &analog);
    EXPECT_EQ(seen.calls.back(), "select -1 null");
    EXPECT_EQ(model.ContentHeight(), 20 * 6);
    // Rows of a collapsed section cannot be hit.
    EXPECT_TRUE(Row("Gain").mRowRect.IsEmpty());
    // KeyRight expands the selected section and KeyLeft collapses it again; both return true here.
    EXPECT_TRUE(model.KeyRight());
    EXPECT_FALSE(analog.mCollapsed);
    EXPECT_TRUE(model.KeyLeft());
    EXPECT_TRUE(analog.mCollapsed);
}

TEST_F(GridModelTest, DraggedBordersStayWithinTheirLimitsAndSetTheRatios) {
    // 160 pixels of content fit in 300, so no scroll bar takes width. With the ratio 0.33 the
    // first border sits at 132.
    model.RecalcColumns();
    const int w = model.UsableWidth();
    ASSERT_EQ(w, 400); // everything fits: no scroll bar
    EXPECT_EQ(model.Column(0), static_cast<int>(0.33 * 400));

    // Border 1 to the far left stops at w / 20.
    ASSERT_EQ(model.MouseDown(model.Column(0) + 2, 5), ParameterGridModel::Press::BorderDrag);
    EXPECT_EQ(model.MouseMove(-500, 5, false), ParameterGridModel::Cursor::SizeWE);
    EXPECT_EQ(model.Column(0), w / 20);
    EXPECT_DOUBLE_EQ(model.Ratio0(), (w / 20) / 400.0);
    // To the far right it leaves 5 % of w right of the value column.
    model.MouseMove(2000, 5, false);
    // To the right the first column may grow only until 400 * 0.05 = 20 pixels are left past the
    // value column: Column(0) = 400 - 20 - Column(1).
    EXPECT_EQ(model.Column(0), w - static_cast<int>(w * 0.05) - model.Column(1));
    EXPECT_TRUE(model.MouseUp(2000, 5).endDrag);

    // Border 2 likewise.
    model.MouseDown(model.Column(0) + model.Column(1), 5);
    model.MouseMove(-2000, 5, false);
    EXPECT_EQ(model.Column(1), w / 20);
    EXPECT_DOUBLE_EQ(model.Ratio1(), (w / 20) / 400.0);
    model.MouseUp(0, 5);
    // After the release, hovering 3 pixels from the first border shows the resize cursor; with the
    // last argument true the arrow is shown instead.
    EXPECT_EQ(model.MouseMove(model.Column(0) + 3, 50, false), ParameterGridModel::Cursor::SizeWE);
    EXPECT_EQ(model.MouseMove(model.Column(0) + 3, 50, true), ParameterGridModel::Cursor::Arrow);
}

// A list long enough to scroll: 2 sections of 20 rows in a 200 pixel high grid.
class GridScrollTest : public ::testing::Test {
protected:
    // P0..P19 go into A and P20..P39 into B: 2 headers plus 40 rows make 42 lines, 840 pixels, in
    // a grid 200 high. No scroll bar width is set, and the bar then takes 16 pixels.
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            list.Int(i < 20 ? "A" : "B", ("P" + std::to_string(i)).c_str(), i);
        }
        model.SetTextHeight(14);
        model.SetClientSize(300, 200);
        model.Init(&list);
    }
    TestList list;
    ParameterGridModel model;
};

TEST_F(GridScrollTest, ScrollBarAppearsWhenTheContentDoesNotFit) {
    const auto& bar = model.ScrollBarState();
    EXPECT_TRUE(bar.visible);
    EXPECT_EQ(bar.range, 42 * 20);
    EXPECT_EQ(bar.page, 200);
    EXPECT_EQ(model.UsableWidth(), 300 - 16);
    // Collapsing both sections makes it fit.
    model.MouseDown(model.ViewSet().Sections()[0]->mBoxRect.left + 1,
                    model.ViewSet().Sections()[0]->mBoxRect.top + 1);
    model.MouseDown(model.ViewSet().Sections()[1]->mBoxRect.left + 1,
                    model.ViewSet().Sections()[1]->mBoxRect.top + 1);
    EXPECT_FALSE(bar.visible);
    EXPECT_EQ(model.ScrollOffset(), 0);
}

TEST_F(GridScrollTest, WheelScrollsThreeRowsPerNotchWithinTheRange) {
    // A notch up and back down leaves the offset at 0. One notch of -120 scrolls down 3 rows of
    // 20, which is 60, and the headers move up by the same amount.
    model.Wheel(60);
    model.Wheel(-60);
    EXPECT_EQ(model.ScrollOffset(), 0);
    model.Wheel(-120);
    EXPECT_EQ(model.ScrollOffset(), 60);
    EXPECT_EQ(model.ViewSet().Sections()[0]->mHeaderRect.top, -60);
    // A hundred notches clamp at 0 going up and at 840 - 200 = 640 going down.
    model.Wheel(120 * 100);
    EXPECT_EQ(model.ScrollOffset(), 0);
    model.Wheel(-120 * 100);
    EXPECT_EQ(model.ScrollOffset(), 42 * 20 - 200);
}

TEST_F(GridScrollTest, ScrollRequests) {
    using R = ParameterGridModel::ScrollRequest;
    struct Case {
        R request;
        int thumb;
        int from;
        int expected;
    };
    // 840 pixels of content minus a 200 pixel page give a largest offset of 640.
    const int max = 42 * 20 - 200;
    const std::vector<Case> cases = {
        {R::LineDown, 0, 0, 20},      {R::LineUp, 0, 0, 0},
        {R::PageDown, 0, 0, 200},     {R::PageUp, 0, 300, 100},
        {R::Bottom, 0, 0, max},       {R::Top, 0, 300, 0},
        {R::ThumbTrack, 123, 0, 123}, {R::ThumbPosition, 900, max, max},
        {R::EndScroll, 0, 40, 40},    {R::PageDown, 0, max - 10, max},
    };
    // Each case starts from the top and moves to from by thumb tracking, so cases do not depend on
    // each other. A line is 20, a page 200, and thumb positions and page steps are clamped to
    // 0..640: 900 gives 640, and a page down from 630 gives 640.
    for (const Case& c : cases) {
        model.Scroll(R::Top, 0);
        model.Scroll(R::ThumbTrack, c.from);
        ASSERT_EQ(model.ScrollOffset(), c.from);
        model.Scroll(c.request, c.thumb);
        EXPECT_EQ(model.ScrollOffset(), c.expected) << static_cast<int>(c.request) << " from " << c.from;
    }
}

TEST_F(GridScrollTest, EnsureVisibleScrollsTheLeastThatShowsTheRow) {
    const auto& rows = model.ViewSet().Sections()[1]->mItems;
    // Row 27 spans 540 to 560, so the least scroll that shows it puts its bottom at the grid's
    // bottom: 560 - 200 = 360.
    model.EnsureVisible(*rows[5]); // row 27 of 42: top at 27 * 20
    EXPECT_EQ(model.ScrollOffset(), 28 * 20 - 200);
    EXPECT_EQ(rows[5]->mRowRect.bottom, 200);
    model.EnsureVisible(*model.ViewSet().Sections()[0]->mItems[0]);
    EXPECT_EQ(model.ScrollOffset(), 20);
}

TEST(GridModelTrace, TraceTextsGoToTheDebugOutputOnlyWhenAsked) {
    gridtest::DebugRecorder debug;
    TestList list;
    list.Int("S", "P", 1);
    {
        ParameterGridModel quiet(false);
        quiet.Init(&list);
    }
    EXPECT_TRUE(debug.Lines().empty());
    {
        ParameterGridModel traced(true);
        traced.Init(&list);
    }
    EXPECT_EQ(debug.Lines(), (std::vector<std::string>{
                                 "*** ParameterGrid ctor entering", "*** ParameterGrid ctor ended",
                                 "*** ParameterGrid Init entering", "*** ParameterGrid::Init point 2",
                                 "*** ParameterGrid::Init complete", "*** ParameterGrid dtor entering"}));
}

} // namespace
