// SPDX-License-Identifier: MIT
#pragma once
// Everything the parameter grid knows and decides, without a window: the sections built from a
// parameter list (all rows, or favourites only), which rows can be edited and with which editor,
// the bounds texts, the three columns and their draggable borders, the vertical scroll state,
// where each section and row lies (refreshed by Layout, which every paint runs first), and what a
// click, a double click, a key, the wheel or a committed edit does to the parameters. A window
// class draws the model and hands it its input; it owns the editors and the scroll bar window.
//
// The grid changes only the parameter objects: their values, Modified and Favourite. It tells
// the observer after each change. Thread use: the dialog's thread only.

#include "grid/GridRect.h"
#include "grid/ParameterGridObserver.h"
#include "grid/SectionSet.h"

#include <optional>
#include <string>
#include <vector>

namespace Parameter_1_12 {
class AllParametersList;
class Param;
} // namespace Parameter_1_12

namespace Grid_2_3 {

// The in-place editor a row gets.
enum class EditorKind : int { None = 0, EditBox = 1, DropDownList = 2 };

// One entry of the drop-down list.
struct ListEntry {
    std::string name;
    int value = 0;
    bool available = true;
};

// Context-menu commands (also the star gutter's and the dialog's menu).
enum GridCommand : int {
    kCmdCopyName = 32773,
    kCmdCopyDescription = 32778,
    kCmdCopyValue = 32779,
    kCmdStar = 32780,
};

class ParameterGridModel {
public:
    // What a mouse press did.
    enum class Press { Nothing, DropButton, BorderDrag, SectionToggled, SectionSelected, RowSelected };
    // The cursor the window should show.
    enum class Cursor { Arrow, SizeWE };
    // Scroll-bar requests, as a vertical scroll bar sends them.
    enum class ScrollRequest {
        LineUp,
        LineDown,
        PageUp,
        PageDown,
        Top,
        Bottom,
        ThumbPosition,
        ThumbTrack,
        EndScroll
    };

    // What a mouse release asks of the window.
    struct Release {
        EditorKind open = EditorKind::None; // open this editor on the selected row
        GridRect editorRect;                // its place: grid pixels (the list's top-left may lie below)
        bool endDrag = false;               // a border drag ended: arrow cursor
        bool toggleStar = false;            // run kCmdStar
    };

    // The vertical scroll bar's state.
    struct ScrollBar {
        bool visible = true;
        bool enabled = false;
        bool exists = false;
        int range = 0; // content height; positions run 0 .. range - page
        int page = 0;
        int position = 0;
    };

    // trace: progress texts go to the debug output.
    explicit ParameterGridModel(bool trace = false);
    ~ParameterGridModel();
    ParameterGridModel(const ParameterGridModel&) = delete;
    ParameterGridModel& operator=(const ParameterGridModel&) = delete;

    void SetObserver(ParameterGridObserver* observer) { mObserver = observer; }
    void SetTrace(bool trace) { mTrace = trace; }
    bool Trace() const { return mTrace; }

    // Builds the full set from every parameter that is not Hidden (clearing Modified on each),
    // then the view. Throws what SectionSet::AddToSection throws.
    void Init(Parameter_1_12::AllParametersList* list);
    bool IsInitialised() const { return mInitialised; }
    Parameter_1_12::AllParametersList* List() const { return mList; }
    // Rebuilds the view set from the full set (all rows, or favourites only); every section starts
    // expanded, and the selection is cleared.
    void BuildView();
    void SetFavouritesOnly(bool on) { mFavouritesOnly = on; }
    bool FavouritesOnly() const { return mFavouritesOnly; }
    const SectionSet& FullSet() const { return mFullSet; }
    const SectionSet& ViewSet() const { return mViewSet; }

    // None of NotReadable, ReadOnly and Locked.
    static bool IsEditable(const Parameter_1_12::Param& param);
    static EditorKind KindOf(const Parameter_1_12::Param& param);
    // The third column: range text + " " + unit for int and uint with min < max and float with
    // max > min + 0.1; empty for any other parameter.
    static std::string BoundsText(const Parameter_1_12::Param& param);
    // The drop-down entries: "true" (10) and "false" (0) for a boolean, the enumeration's entries
    // in order otherwise.
    static std::vector<ListEntry> ListEntries(const Parameter_1_12::Param& param);

    // ---- Geometry -----------------------------------------------------------------------------
    void SetClientSize(int width, int height);
    int ClientWidth() const { return mClientWidth; }
    int ClientHeight() const { return mClientHeight; }
    void SetScrollBarWidth(int width) { mScrollBarWidth = width; }
    // Row height = text height of "Gg" in the normal font + 2 x margin.
    void SetTextHeight(int textHeight) { mRowHeight = textHeight + 2 * mMargin; }
    int RowHeight() const { return mRowHeight; }
    int Margin() const { return mMargin; }
    void SetFontSize(int tenthsOfPoint) { mFontSize = tenthsOfPoint; }
    int FontSize() const { return mFontSize; }
    void SetRatios(double ratio0, double ratio1);
    double Ratio0() const { return mRatio0; }
    double Ratio1() const { return mRatio1; }
    void MarkLayoutDirty() { mLayoutDirty = true; }
    // Recomputes the column widths from the ratios when the layout is dirty.
    void RecalcColumns();
    int Column(int index) const { return mColumns[index]; }
    // The client width without the scroll bar when it is shown.
    int UsableWidth() const;

    // ---- Scrolling ------------------------------------------------------------------------------
    int ContentHeight() const;
    // Shows the scroll bar when the content does not fit, else hides it. Nothing before Init.
    void UpdateScrollBar();
    const ScrollBar& ScrollBarState() const { return mScroll; }
    // The scroll position while the bar exists and is enabled, else 0.
    int ScrollOffset() const;
    // Three rows per 120 units of delta; negative delta scrolls down.
    void Wheel(int delta);
    void Scroll(ScrollRequest request, int thumbPosition);
    // Scrolls the least that shows the whole row (a row of an expanded section).
    void EnsureVisible(const ASectionItem& item);

    // ---- Layout (run before each paint) ----------------------------------------------------------
    // Places every header and every row of the expanded sections at the current scroll offset,
    // and the value button of the selected editable row.
    void Layout();
    // The selected editable row's value button, when it has one (else empty).
    const GridRect& DropButtonRect() const { return mDropButtonRect; }
    bool DropButtonDrawnPressed() const { return mDropDrawnPressed; }

    // ---- Selection and input --------------------------------------------------------------------
    ASection* SelectedSection() const { return mSelectedSection; }
    ASectionItem* SelectedItem() const { return mSelectedItem; }
    Press MouseDown(int x, int y);
    // editorOpen: an in-place editor is shown (the cursor then stays as it is).
    Cursor MouseMove(int x, int y, bool editorOpen);
    Release MouseUp(int x, int y);
    bool IsDragging() const { return mDragging1 || mDragging2; }
    // Boolean flips, enumeration moves to the next entry (wrapping), section collapses or expands.
    void DoubleClick();
    // Left collapses the selected section, Right expands it. Answers whether the key was used.
    bool KeyLeft();
    bool KeyRight();
    // The edit box's text: the selected row's parameter parses it; Modified; notifies.
    void CommitText(const std::string& text);
    // A drop-down choice by entry value (10 / 0 for booleans); Modified; notifies.
    void CommitChoice(int value);
    // Runs a context-menu command on the selected row: kCmdStar toggles its Favourite and
    // answers nothing; the copy commands answer the text to put on the clipboard. Nothing
    // without a selected row.
    std::optional<std::string> RunCommand(int command);

    // Texts of the grid.
    static constexpr const char* kTrueText = "true";
    static constexpr const char* kFalseText = "false";
    static constexpr const char* kEmptyText = "Empty";
    static constexpr int kTrueValue = 10;
    static constexpr int kBorderGrip = 4; // pixels either side of a column border

private:
    void TraceText(const char* text) const;
    void ClearSelection();
    void NotifySelection(int rowId, const char* name);
    void ClampScroll();

    bool mTrace = false;
    Parameter_1_12::AllParametersList* mList = nullptr;
    SectionSet mFullSet;
    SectionSet mViewSet;
    bool mInitialised = false;
    bool mFavouritesOnly = false;
    bool mDropPressed = false;
    bool mDropDrawnPressed = false;
    bool mEditPending = false;
    bool mSelectReadOnlyRows = true;
    double mRatio0 = 0.33;
    double mRatio1 = 0.33;
    int mColumns[3] = {50, 50, 50};
    bool mDragging1 = false;
    bool mDragging2 = false;
    bool mLayoutDirty = true;
    ScrollBar mScroll;
    ASection* mSelectedSection = nullptr;
    ASectionItem* mSelectedItem = nullptr;
    int mMargin = 3;
    int mRowHeight = 20;
    int mDragX = 0;
    int mFontSize = 80;
    GridRect mDropButtonRect;
    GridRect mEditorRect;
    int mClientWidth = 0;
    int mClientHeight = 0;
    int mScrollBarWidth = 16;
    ParameterGridObserver* mObserver = nullptr;
};

} // namespace Grid_2_3
