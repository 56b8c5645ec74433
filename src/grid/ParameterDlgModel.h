// SPDX-License-Identifier: MIT
#pragma once
// The configuration dialog's rules without a window: its toolbar (captions, command ids, image
// names, tooltips), its layout parameters read from and written to the edited list with their
// fallbacks, the favourite parameters kept as one text parameter, and where each control goes.
//
// Thread use: the dialog's thread only.

#include "grid/GridRect.h"

#include <array>
#include <string>

namespace Parameter_1_12 {
class AllParametersList;
}

namespace Grid_2_3 {

// Command ids of the toolbar buttons; OK and Cancel also answer the standard ids 1 and 2.
enum DialogCommand : int {
    kCmdLoad = 32801,
    kCmdSave = 32802,
    kCmdFav = 32803,
    kCmdFavPressed = 32804,
    kCmdOk = 32805,
    kCmdCancel = 32806,
    kCmdApply = 32807,
    kCmdFontUp = 32808,
    kCmdFontDown = 32809,
};

// Dialog end codes.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct ToolButtonSpec {
    const char* caption;
    int command;
    const char* image; // the picture's source name, shown when it cannot be made
    const char* tooltip;
};

// The nine buttons in creation order.
extern const std::array<ToolButtonSpec, 9> kToolButtons;

// The dialog's remembered layout; the defaults are the fallbacks for missing parameters.
struct DialogLayout {
    int height = 600;
    int width = 1200;
    int fontSize = 80; // tenths of a point
    bool favouritesOnly = false;
    double ratio0 = 0.4;
    double ratio1 = 0.3;
};

// Where ArrangeControls puts each control, in client pixels; buttons in kToolButtons order.
struct DialogArrangement {
    std::array<GridRect, 9> buttons;
    GridRect grid;
    GridRect description;
    GridRect fileName;
};

class ParameterDlgModel {
public:
    // list: the edited list (not owned). trace: progress texts go to the debug output.
    ParameterDlgModel(Parameter_1_12::AllParametersList* list, bool trace);

    // lib_DialogHeight, lib_DialogWidth, lib_DialogFontSize, lib_DialogFavMode,
    // lib_Dialogcol0ratio and lib_Dialogcol1ratio, each with its fallback when absent.
    DialogLayout ReadLayout() const;
    // Whether stored column ratios may replace the grid's: both above 0.02 and their sum below 0.98.
    static bool RatiosUsable(double ratio0, double ratio1);
    // Writes each layout parameter that exists (height and width of the window rectangle).
    void SaveDlgLayoutParameters(const DialogLayout& layout) const;
    // Sets Favourite on every parameter named in lib_Favourites (names split at white space).
    // An unknown name goes to the debug output whatever the trace flag.
    void InitFavParameters() const;
    // Stores the names of the Favourite parameters, in list order and separated by one blank, in
    // lib_Favourites when that parameter exists.
    void SaveFavParameters() const;

    // Positions of the controls for a client area of clientWidth x clientHeight, a text height of
    // the dialog font and the Load button's current size.
    static DialogArrangement ArrangeControls(int clientWidth, int clientHeight, int textHeight,
                                             int buttonWidth, int buttonHeight);

    // The window cannot be made smaller than this.
    static constexpr int kMinTrackWidth = 550;
    static constexpr int kMinTrackHeight = 500;
    // Narrower resizes are not arranged.
    static constexpr int kArrangeMinWidth = 500;
    // Font size step of the two font buttons (tenths of a point).
    static constexpr int kFontStep = 10;
    // First size of a toolbar button.
    static constexpr int kButtonWidth = 50;
    static constexpr int kButtonHeight = 60;

    void TraceText(const std::string& text) const;
    bool Trace() const { return mTrace; }
    Parameter_1_12::AllParametersList* List() const { return mList; }

private:
    Parameter_1_12::AllParametersList* mList;
    bool mTrace;
};

} // namespace Grid_2_3
