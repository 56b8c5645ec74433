// SPDX-License-Identifier: MIT
#include "grid/ParameterGridModel.h"

#include "parameters/AllParametersList.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstdlib>

namespace Grid_2_3 {

using Parameter_1_12::Param;
using Parameter_1_12::ParamType;

namespace {

// A parameter with any of these three flags gets no editor, and it can only be selected when
// read-only rows are selectable.
constexpr uint32_t kNotEditableMask =
    Parameter_1_12::NotReadable | Parameter_1_12::ReadOnly | Parameter_1_12::Locked; // 0x00D

bool IsType(const Param& param, ParamType type) {
    // The stored type number is compared directly, so no type identity is needed across libraries.
    return param.mType == static_cast<int>(type);
}

} // namespace

ParameterGridModel::ParameterGridModel(bool trace) : mTrace(trace) {
    TraceText("*** ParameterGrid ctor entering");
    TraceText("*** ParameterGrid ctor ended");
}

ParameterGridModel::~ParameterGridModel() {
    TraceText("*** ParameterGrid dtor entering");
}

void ParameterGridModel::TraceText(const char* text) const {
    if (mTrace) {
        platform::DebugOutput(text);
    }
}

void ParameterGridModel::Init(Parameter_1_12::AllParametersList* list) {
    TraceText("*** ParameterGrid Init entering");
    mList = list;
    // The full set is rebuilt from scratch on every Init, so a second Init replaces the rows of
    // the first.
    mFullSet.Clear();
    if (list != nullptr) {
        for (const auto& param : list->Params()) {
            // Hidden parameters get no row. Only the parameters that are shown have Modified
            // cleared, so a hidden parameter keeps its flag.
            if (param == nullptr || param->HasFlags(Parameter_1_12::Hidden)) {
                continue;
            }
            mFullSet.AddToSection(param->mSection, param.get());
            param->mFlags &= ~static_cast<uint32_t>(Parameter_1_12::Modified);
        }
    }
    TraceText("*** ParameterGrid::Init point 2");
    // mInitialised must be set first: UpdateScrollBar does nothing until then.
    mInitialised = true;
    BuildView();
    UpdateScrollBar();
    TraceText("*** ParameterGrid::Init complete");
}

void ParameterGridModel::BuildView() {
    // The old selection pointed at items of the set being rebuilt, so it is dropped along with
    // them.
    mViewSet.Clear();
    ClearSelection();
    for (const auto& section : mFullSet.Sections()) {
        for (const auto& item : section->mItems) {
            // In favourites-only mode, a section of the view is created only through AddToSection
            // for a favourite item it holds.
            if (!mFavouritesOnly || item->mParam->HasFlags(Parameter_1_12::Favourite)) {
                mViewSet.AddToSection(section->mName, item->mParam);
            }
        }
    }
    Layout();
}

void ParameterGridModel::ClearSelection() {
    mSelectedSection = nullptr;
    mSelectedItem = nullptr;
    mDropButtonRect = {};
    mEditorRect = {};
    mDropPressed = false;
    mDropDrawnPressed = false;
    mEditPending = false;
}

bool ParameterGridModel::IsEditable(const Param& param) {
    return (param.mFlags & kNotEditableMask) == 0;
}

EditorKind ParameterGridModel::KindOf(const Param& param) {
    switch (static_cast<ParamType>(param.mType)) {
    case ParamType::Bool:
    case ParamType::Enum:
        return EditorKind::DropDownList;
    case ParamType::Int:
    case ParamType::UInt:
    case ParamType::Float:
    case ParamType::String:
    case ParamType::Vector:
    case ParamType::IP:
        return EditorKind::EditBox;
    default:
        return EditorKind::None;
    }
}

std::string ParameterGridModel::BoundsText(const Param& param) {
    bool meaningful = false;
    if (IsType(param, ParamType::Int)) {
        // Int bounds are compared as signed values and UInt bounds as the same storage read
        // unsigned, so UInt bounds of 0 and -1 count as 0 to the largest value.
        meaningful = param.mMin.intValue < param.mMax.intValue;
    } else if (IsType(param, ParamType::UInt)) {
        meaningful = static_cast<uint64_t>(param.mMin.intValue) < static_cast<uint64_t>(param.mMax.intValue);
    } else if (IsType(param, ParamType::Float)) {
        // A float range counts only when it is wider than 0.1; for example 0 to 0.05 shows no
        // bounds text.
        meaningful = param.mMax.doubleValue > param.mMin.doubleValue + 0.1;
    }
    return meaningful ? param.GetRangeText() + " " + param.mUnit : std::string();
}

std::vector<ListEntry> ParameterGridModel::ListEntries(const Param& param) {
    std::vector<ListEntry> entries;
    if (IsType(param, ParamType::Bool)) {
        // A bool list holds two entries: true with kTrueValue and false with 0. CommitChoice maps
        // them back by comparing with kTrueValue.
        entries.push_back({kTrueText, kTrueValue, true});
        entries.push_back({kFalseText, 0, true});
    } else if (IsType(param, ParamType::Enum)) {
        // The class is known from the type number: no type identity needs to cross libraries.
        for (const auto& entry : static_cast<const Parameter_1_12::ParamEnum&>(param).mEntries) {
            entries.push_back({entry.name, entry.value, true});
        }
    }
    return entries;
}

// ---- Geometry ---------------------------------------------------------------------------------

void ParameterGridModel::SetClientSize(int width, int height) {
    // Columns are recomputed only when the size really changes.
    if (width != mClientWidth || height != mClientHeight) {
        mClientWidth = width;
        mClientHeight = height;
        mLayoutDirty = true;
    }
}

void ParameterGridModel::SetRatios(double ratio0, double ratio1) {
    mRatio0 = ratio0;
    mRatio1 = ratio1;
    mLayoutDirty = true;
}

int ParameterGridModel::UsableWidth() const {
    return mScroll.visible ? mClientWidth - mScrollBarWidth : mClientWidth;
}

void ParameterGridModel::RecalcColumns() {
    if (!mLayoutDirty) {
        return;
    }
    mLayoutDirty = false;
    const double w = UsableWidth();
    // Each column is truncated separately. Example: a usable width of 1000 with ratios 0.4 and 0.3
    // gives columns of 400, 300 and 300.
    mColumns[0] = static_cast<int>(mRatio0 * w);
    mColumns[1] = static_cast<int>(mRatio1 * w);
    mColumns[2] = static_cast<int>((1.0 - mRatio0 - mRatio1) * w);
}

// ---- Scrolling --------------------------------------------------------------------------------

int ParameterGridModel::ContentHeight() const {
    int height = 0;
    for (const auto& section : mViewSet.Sections()) {
        height +=
            section->mCollapsed ? mRowHeight : mRowHeight * static_cast<int>(section->mItems.size() + 1);
    }
    return height;
}

void ParameterGridModel::UpdateScrollBar() {
    if (!mInitialised) {
        return;
    }
    const bool wasVisible = mScroll.visible;
    const int height = ContentHeight();
    // The bar is hidden only when the content is strictly shorter than the client area; equal
    // heights still show it. While it is disabled, ScrollOffset is 0 whatever the stored position
    // is.
    if (height < mClientHeight) {
        mScroll.enabled = false;
        mScroll.visible = false;
    } else {
        mScroll.exists = true;
        mScroll.enabled = true;
        mScroll.range = height;
        mScroll.page = mClientHeight;
        mScroll.visible = true;
        ClampScroll();
    }
    // The usable width changes with the bar.
    if (wasVisible != mScroll.visible) {
        mLayoutDirty = true;
    }
    Layout();
}

void ParameterGridModel::ClampScroll() {
    // Example: a range of 900 and a page of 400 allow positions 0 to 500. When the page exceeds
    // the range, only 0 is allowed.
    const int maximum = std::max(0, mScroll.range - mScroll.page);
    mScroll.position = std::clamp(mScroll.position, 0, maximum);
}

int ParameterGridModel::ScrollOffset() const {
    return mScroll.exists && mScroll.enabled ? mScroll.position : 0;
}

void ParameterGridModel::Wheel(int delta) {
    // Each full wheel notch of 120 moves three rows, so a delta of 240 moves six rows. A delta
    // smaller than 120 moves nothing. A negative delta scrolls toward the end.
    const int steps = (std::abs(delta) / 120) * 3;
    for (int i = 0; i < steps && mScroll.visible; ++i) {
        if (delta < 0) {
            mScroll.position =
                std::min(mScroll.position + mRowHeight, std::max(0, mScroll.range - mScroll.page));
        } else {
            mScroll.position = std::max(mScroll.position - mRowHeight, 0);
        }
    }
    Layout();
}

void ParameterGridModel::Scroll(ScrollRequest request, int thumbPosition) {
    if (!mScroll.visible || request == ScrollRequest::EndScroll) {
        return;
    }
    const int maximum = std::max(0, mScroll.range - mScroll.page);
    int position = mScroll.position;
    switch (request) {
    case ScrollRequest::LineUp:
        position -= mRowHeight;
        break;
    case ScrollRequest::LineDown:
        position += mRowHeight;
        break;
    case ScrollRequest::PageUp:
        position -= mClientHeight;
        break;
    case ScrollRequest::PageDown:
        position += mClientHeight;
        break;
    case ScrollRequest::Top:
        position = 0;
        break;
    case ScrollRequest::Bottom:
        position = maximum;
        break;
    case ScrollRequest::ThumbPosition:
    case ScrollRequest::ThumbTrack:
        // Thumb messages that would not move the view are dropped without a new layout: no change
        // of position, or pushing past the top or past the bottom.
        if (thumbPosition == position || (position == 0 && thumbPosition < position) ||
            (position >= maximum && thumbPosition > position)) {
            return;
        }
        position = thumbPosition;
        break;
    // This case is never reached, because EndScroll returns before the switch; it only completes
    // the switch.
    case ScrollRequest::EndScroll:
        return;
    }
    mScroll.position = std::clamp(position, 0, maximum);
    Layout();
}

void ParameterGridModel::EnsureVisible(const ASectionItem& item) {
    // The layout is done first so that the row rectangle is current. A row in a collapsed section
    // has an empty rectangle, and nothing is scrolled for it.
    Layout();
    if (!mScroll.visible || item.mRowRect.IsEmpty()) {
        return;
    }
    const int offset = ScrollOffset();
    // Row rectangles are in client coordinates, so adding the offset gives the row's place in the
    // content.
    const int top = item.mRowRect.top + offset;
    if (item.mRowRect.top < 0) {
        mScroll.position = top;
    } else if (item.mRowRect.bottom > mClientHeight) {
        // Aligns the row's bottom with the client bottom. Example: client height 400, row height
        // 20, offset 100 and row top 410 give a content top of 510 and a position of 130.
        mScroll.position = top + mRowHeight - mClientHeight;
    }
    ClampScroll();
    Layout();
}

// ---- Layout -----------------------------------------------------------------------------------

void ParameterGridModel::Layout() {
    RecalcColumns();
    const int width = UsableWidth();
    const int indent = mMargin + 8;
    // Example: a margin of 2 gives an indent of 10 and a 14-pixel star gutter. The name cell spans
    // from the gutter to the first column border, and the value cell spans the second column. No
    // item cell covers the third column.
    const int gutter = indent + 2 * mMargin;
    const int valueRight = mColumns[0] + mColumns[1];
    // The editor rectangles are rebuilt on each layout, so a selected row that is collapsed or not
    // editable ends up with none.
    mDropButtonRect = {};
    mEditorRect = {};
    // Drawing starts above the client area by the scroll offset, so rows scrolled out of view get
    // negative tops.
    int y = -ScrollOffset();
    for (const auto& section : mViewSet.Sections()) {
        section->mHeaderRect = {0, y, width, y + mRowHeight};
        section->mBoxRect = GridRect::FromSize(mMargin, y + mMargin + 2, 9, 9);
        y += mRowHeight;
        for (const auto& item : section->mItems) {
            if (section->mCollapsed) {
                item->mRowRect = item->mNameRect = item->mValueRect = item->mStarRect = {};
                continue;
            }
            item->mRowRect = {0, y, width, y + mRowHeight};
            item->mStarRect = {0, y, gutter, y + mRowHeight};
            item->mNameRect = {gutter, y, mColumns[0], y + mRowHeight};
            item->mValueRect = {mColumns[0], y, valueRight, y + mRowHeight};
            if (item.get() == mSelectedItem && IsEditable(*item->mParam) &&
                KindOf(*item->mParam) != EditorKind::None) {
                // The drop button is a square one row high at the right end of the value cell.
                mDropButtonRect = {valueRight - mRowHeight, y, valueRight, y + mRowHeight};
                mEditorRect = item->mValueRect;
            }
            y += mRowHeight;
        }
    }
}

// ---- Input ------------------------------------------------------------------------------------

void ParameterGridModel::NotifySelection(int rowId, const char* name) {
    if (mObserver != nullptr) {
        mObserver->OnGridSelectionChanged(rowId, name);
    }
}

ParameterGridModel::Press ParameterGridModel::MouseDown(int x, int y) {
    RecalcColumns();
    // Hits are tested in a fixed order: the drop button, then the two column borders, then section
    // boxes and headers, then rows. A border press therefore keeps the selection.
    if (mDropButtonRect.Contains(x, y)) {
        mDropPressed = true;
        mDropDrawnPressed = true;
        return Press::DropButton;
    }
    // The border grip ignores y, so a column border can be dragged from any row, including section
    // headers.
    if (std::abs(x - mColumns[0]) <= kBorderGrip) {
        mDragging1 = true;
        mDragX = x;
        return Press::BorderDrag;
    }
    if (std::abs(x - (mColumns[0] + mColumns[1])) <= kBorderGrip) {
        mDragging2 = true;
        mDragX = x;
        return Press::BorderDrag;
    }
    ClearSelection();
    for (const auto& section : mViewSet.Sections()) {
        if (section->mBoxRect.Contains(x, y)) {
            // The expand box is tested before the header that contains it, so a click on the box
            // toggles the section instead of only selecting it.
            section->mCollapsed = !section->mCollapsed;
            mSelectedSection = section.get();
            NotifySelection(-1, nullptr);
            UpdateScrollBar();
            Layout();
            return Press::SectionToggled;
        }
        if (section->mHeaderRect.Contains(x, y)) {
            mSelectedSection = section.get();
            NotifySelection(-1, nullptr);
            Layout();
            return Press::SectionSelected;
        }
    }
    for (const auto& section : mViewSet.Sections()) {
        if (section->mCollapsed) {
            continue;
        }
        for (const auto& item : section->mItems) {
            const bool hit = item->mNameRect.Contains(x, y) || item->mValueRect.Contains(x, y) ||
                             item->mRowRect.Contains(x, y);
            // A read-only row is hit-tested but skipped unless mSelectReadOnlyRows allows
            // selecting it.
            if (!hit || !(IsEditable(*item->mParam) || mSelectReadOnlyRows)) {
                continue;
            }
            mSelectedItem = item.get();
            NotifySelection(item->mId, item->mParam->mName.c_str());
            const int type = item->mParam->mType;
            // Only a press in the value cell, of a type numbered from Bool through IP, marks an
            // edit. MouseUp opens the editor only when the release also falls in that cell.
            if (item->mValueRect.Contains(x, y) && type >= static_cast<int>(ParamType::Bool) &&
                type <= static_cast<int>(ParamType::IP)) {
                mEditPending = true;
            }
            Layout();
            return Press::RowSelected;
        }
    }
    // A press on empty space leaves the selection cleared.
    Layout();
    return Press::Nothing;
}

ParameterGridModel::Cursor ParameterGridModel::MouseMove(int x, int y, bool editorOpen) {
    if (mDropPressed) {
        // While the drop button is held, its pressed look follows whether the pointer is still
        // over it.
        mDropDrawnPressed = mDropButtonRect.Contains(x, y);
        return Cursor::Arrow;
    }
    if (IsDragging()) {
        const int width = UsableWidth();
        const int minimum = width / 20;
        const int reserve = static_cast<int>(width * 0.05);
        const int dx = x - mDragX;
        if (mDragging1) {
            // A column keeps at least a twentieth of the width, and the drag leaves 5 percent for
            // the third column. Example: width 1000 with columns 400 and 300, dragging the first
            // border by +400 gives min(max(800, 50), 650), which is 650, and ratio0 becomes 0.65.
            const int column = std::min(std::max(mColumns[0] + dx, minimum), width - reserve - mColumns[1]);
            mColumns[0] = column;
            // The ratio is stored so that a later RecalcColumns, after a resize, keeps the dragged
            // proportions.
            mRatio0 = width > 0 ? static_cast<double>(column) / width : mRatio0;
        } else {
            const int column = std::min(std::max(mColumns[1] + dx, minimum), width - reserve - mColumns[0]);
            mColumns[1] = column;
            mRatio1 = width > 0 ? static_cast<double>(column) / width : mRatio1;
        }
        mColumns[2] = width - mColumns[0] - mColumns[1];
        mDragX = x;
        Layout();
        return Cursor::SizeWE;
    }
    // The resize cursor is not offered over a border while an editor is open.
    if (!editorOpen && (std::abs(x - mColumns[0]) <= kBorderGrip ||
                        std::abs(x - (mColumns[0] + mColumns[1])) <= kBorderGrip)) {
        return Cursor::SizeWE;
    }
    return Cursor::Arrow;
}

ParameterGridModel::Release ParameterGridModel::MouseUp(int x, int y) {
    Release release;
    if (mDropPressed || mEditPending) {
        // The release opens an editor when it lands on the drop button, or in the value cell after
        // an edit press. The pending press and the drop button are reset either way.
        const bool open = mDropButtonRect.Contains(x, y) || (mEditPending && mSelectedItem != nullptr &&
                                                             mSelectedItem->mValueRect.Contains(x, y));
        mDropPressed = false;
        mDropDrawnPressed = false;
        mEditPending = false;
        // A row that cannot be edited gets no editor, whichever way the click came.
        if (open && mSelectedItem != nullptr && IsEditable(*mSelectedItem->mParam)) {
            const GridRect& cell = mSelectedItem->mValueRect;
            release.open = KindOf(*mSelectedItem->mParam);
            if (release.open == EditorKind::DropDownList) {
                // The drop-down list opens one row below the cell's top, spans from the first
                // border to the value cell's right edge, and is 100 pixels tall.
                release.editorRect = {mColumns[0], cell.top + mRowHeight, cell.right,
                                      cell.top + mRowHeight + 100};
            } else if (release.open == EditorKind::EditBox) {
                release.editorRect = {cell.left + 1, cell.top + mMargin, cell.right, cell.bottom};
            }
        }
        return release;
    }
    if (IsDragging()) {
        mDragging1 = false;
        mDragging2 = false;
        release.endDrag = true;
        return release;
    }
    if (mSelectedItem != nullptr && mSelectedItem->mStarRect.Contains(x, y)) {
        // Only reported to the caller: the favourite flag is not changed here.
        release.toggleStar = true;
    }
    return release;
}

void ParameterGridModel::DoubleClick() {
    if (mSelectedItem != nullptr) {
        Param& param = *mSelectedItem->mParam;
        if (!IsEditable(param)) {
            return;
        }
        if (IsType(param, ParamType::Bool)) {
            param.SetValue(!param.GetBool());
            param.mFlags |= Parameter_1_12::Modified;
            if (mObserver != nullptr) {
                mObserver->OnGridBoolChanged(mSelectedItem->mId, param.mName);
            }
        } else if (IsType(param, ParamType::Enum) && param.GetEnumCount() > 0) {
            // The enum advances to the next index and wraps to 0. Example: with 3 entries, index 2
            // gives 3, which becomes 0. An index below -1 also restarts at 0.
            int index = param.GetEnumIndex() + 1;
            if (index >= param.GetEnumCount() || index < 0) {
                index = 0;
            }
            param.SetEnumIndex(index);
            param.mFlags |= Parameter_1_12::Modified;
            if (mObserver != nullptr) {
                mObserver->OnGridEnumChanged(mSelectedItem->mId, param.mName);
            }
        }
    } else if (mSelectedSection != nullptr) {
        // A double click on a section header, with no row selected, toggles the section.
        mSelectedSection->mCollapsed = !mSelectedSection->mCollapsed;
        Layout();
    }
}

bool ParameterGridModel::KeyLeft() {
    if (mSelectedSection == nullptr) {
        return false;
    }
    // UpdateScrollBar also lays out again, because the content height changes with collapsing or
    // expanding.
    mSelectedSection->mCollapsed = true;
    UpdateScrollBar();
    return true;
}

bool ParameterGridModel::KeyRight() {
    if (mSelectedSection == nullptr) {
        return false;
    }
    mSelectedSection->mCollapsed = false;
    UpdateScrollBar();
    return true;
}

void ParameterGridModel::CommitText(const std::string& text) {
    if (mSelectedItem == nullptr) {
        return;
    }
    Param& param = *mSelectedItem->mParam;
    // The Modified flag and the notification follow the call whatever text was given.
    param.SetValue(text.c_str());
    param.mFlags |= Parameter_1_12::Modified;
    if (mObserver != nullptr) {
        mObserver->OnGridTextChanged(mSelectedItem->mId, param.mName);
    }
}

void ParameterGridModel::CommitChoice(int value) {
    if (mSelectedItem == nullptr) {
        return;
    }
    Param& param = *mSelectedItem->mParam;
    if (IsType(param, ParamType::Bool)) {
        // Only kTrueValue counts as true; any other value gives false.
        param.SetValue(value == kTrueValue);
        param.mFlags |= Parameter_1_12::Modified;
        if (mObserver != nullptr) {
            mObserver->OnGridBoolChanged(mSelectedItem->mId, param.mName);
        }
    } else if (IsType(param, ParamType::Enum)) {
        // For an enum the value is passed on as an unsigned number. Selections of any other type
        // are ignored.
        param.SetValue(static_cast<unsigned int>(value));
        param.mFlags |= Parameter_1_12::Modified;
        if (mObserver != nullptr) {
            mObserver->OnGridEnumChanged(mSelectedItem->mId, param.mName);
        }
    }
}

std::optional<std::string> ParameterGridModel::RunCommand(int command) {
    if (mSelectedItem == nullptr) {
        return std::nullopt;
    }
    Param& param = *mSelectedItem->mParam;
    switch (command) {
    case kCmdStar:
        // XOR toggles the favourite flag, so the same command marks and unmarks.
        param.mFlags ^= Parameter_1_12::Favourite;
        return std::nullopt;
    case kCmdCopyName:
        return param.mName;
    case kCmdCopyValue:
        // The copy commands return the text for the caller to place; no selection or an unknown
        // command returns nothing.
        return std::string(param.GetText());
    case kCmdCopyDescription:
        return param.mDescription;
    default:
        return std::nullopt;
    }
}

} // namespace Grid_2_3
