// SPDX-License-Identifier: MIT
#include "grid/ParameterDlgModel.h"

#include "parameters/AllParametersList.h"
#include "parameters/ParamFlags.h"
#include "platform/DebugOutput.h"

#include <sstream>

namespace Grid_2_3 {

using Parameter_1_12::Param;

// Index i here is index i of DialogArrangement::buttons. The normal and the pressed Fav entry, at
// indices 2 and 3, get the same rectangle from ArrangeControls.
const std::array<ToolButtonSpec, 9> kToolButtons = {{
    {"Load", kCmdLoad, "open.bmp", "Load parameters from a different file"},
    {"Save", kCmdSave, "save.bmp", "Make copy of current parameters into a different file"},
    {"Fav", kCmdFav, "star.bmp", "Show all or favourites only"},
    {"Fav", kCmdFavPressed, "star_pressed2.bmp", "Show all or favourites only"},
    {"AAA", kCmdFontUp, "incr.bmp", "Increase font"},
    {"aaa", kCmdFontDown, "decr.bmp", "Decrease font"},
    {"Apply", kCmdApply, "ok.bmp", "Apply current modifications to camera but leave dialog open"},
    {"OK", kCmdOk, "ok2.bmp", "Save current parameters and close this dialog"},
    {"Cancel", kCmdCancel, "cancel2.bmp",
     "Close the dialog and abandon any modifications, including apply commands"},
}};

ParameterDlgModel::ParameterDlgModel(Parameter_1_12::AllParametersList* list, bool trace)
    : mList(list), mTrace(trace) {}

void ParameterDlgModel::TraceText(const std::string& text) const {
    if (mTrace) {
        platform::DebugOutput(text.c_str());
    }
}

// Each layout parameter that is found replaces its default. No range check is made here, so stored
// ratios are tested with RatiosUsable before the grid takes them.
DialogLayout ParameterDlgModel::ReadLayout() const {
    DialogLayout layout;
    // With no list the defaults come back: 600 high, 1200 wide, font 80, all rows shown, ratios
    // 0.4 and 0.3.
    if (mList == nullptr) {
        return layout;
    }
    if (const Param* p = mList->Find("lib_DialogHeight")) {
        layout.height = p->GetInt();
    }
    if (const Param* p = mList->Find("lib_DialogWidth")) {
        layout.width = p->GetInt();
    }
    if (const Param* p = mList->Find("lib_DialogFontSize")) {
        layout.fontSize = p->GetInt();
    }
    if (const Param* p = mList->Find("lib_DialogFavMode")) {
        layout.favouritesOnly = p->GetBool();
    }
    if (const Param* p = mList->Find("lib_Dialogcol0ratio")) {
        layout.ratio0 = p->GetDouble();
    }
    if (const Param* p = mList->Find("lib_Dialogcol1ratio")) {
        layout.ratio1 = p->GetDouble();
    }
    return layout;
}

bool ParameterDlgModel::RatiosUsable(double ratio0, double ratio1) {
    // For example, the defaults 0.4 and 0.3 pass (sum 0.7). The pair 0.5 and 0.49 fails, because
    // its sum of 0.99 would leave the third column under 2 percent of the width.
    return ratio0 > 0.02 && ratio1 > 0.02 && ratio0 + ratio1 < 0.98;
}

void ParameterDlgModel::SaveDlgLayoutParameters(const DialogLayout& layout) const {
    TraceText("*** ParameterDlg SaveDlgLayoutParameters Entering");
    if (mList == nullptr) {
        return;
    }
    if (Param* p = mList->Find("lib_DialogHeight")) {
        // The int fields are widened to long for the integer setter; the bool and double fields
        // below go to their own overloads.
        p->SetValue(static_cast<long>(layout.height));
    }
    if (Param* p = mList->Find("lib_DialogWidth")) {
        p->SetValue(static_cast<long>(layout.width));
    }
    if (Param* p = mList->Find("lib_DialogFontSize")) {
        p->SetValue(static_cast<long>(layout.fontSize));
    }
    if (Param* p = mList->Find("lib_DialogFavMode")) {
        p->SetValue(layout.favouritesOnly);
    }
    if (Param* p = mList->Find("lib_Dialogcol0ratio")) {
        p->SetValue(layout.ratio0);
    }
    if (Param* p = mList->Find("lib_Dialogcol1ratio")) {
        p->SetValue(layout.ratio1);
    }
}

// Favourite is only ever added here, never cleared, so flags set before the call remain.
void ParameterDlgModel::InitFavParameters() const {
    TraceText("*** ParameterDlg InitFavParameters Entering");
    const Param* favourites = mList != nullptr ? mList->Find("lib_Favourites") : nullptr;
    if (favourites != nullptr) {
        std::istringstream names(favourites->GetString());
        std::string name;
        // Stream extraction splits at any run of white space; for example "Gain  Exposure\tGamma"
        // gives three names.
        while (names >> name) {
            if (Param* param = mList->Find(name)) {
                param->mFlags |= Parameter_1_12::Favourite;
            } else {
                platform::DebugOutput(("*** Favourite NOT FOUND as parameter: " + name).c_str());
            }
        }
    }
    TraceText("*** ParameterDlg InitFavParameters OK");
}

void ParameterDlgModel::SaveFavParameters() const {
    Param* favourites = mList != nullptr ? mList->Find("lib_Favourites") : nullptr;
    if (favourites == nullptr) {
        return;
    }
    TraceText("*** ParameterDlg SaveFavParameters Entering");
    std::string text;
    // Example: Favourite on Gain and then Gamma, in list order, stores "Gain Gamma". With no
    // favourite at all, the empty text is stored.
    for (const auto& param : mList->Params()) {
        if (param != nullptr && param->HasFlags(Parameter_1_12::Favourite)) {
            if (!text.empty()) {
                text += ' ';
            }
            text += param->mName;
        }
    }
    favourites->SetValue(text);
    TraceText("*** ParameterDlg SaveFavParameters OK");
    TraceText(text);
}

// Example with client 1200 x 600, text height 16 and a 50 x 60 button: w is 1197, step 55 and
// lineTop 580. Load, Save, Fav, Increase and Decrease start at x 3, 58, 113, 168 and 223. Apply,
// OK and Cancel start at 977, 1087 and 1142. The grid runs from y 66 to 520, the description from
// 525 to 578, and the file name from 580 to 598.
DialogArrangement ParameterDlgModel::ArrangeControls(int clientWidth, int clientHeight, int textHeight,
                                                     int buttonWidth, int buttonHeight) {
    DialogArrangement a;
    const int w = clientWidth - 3;
    // The button width plus 10 percent, truncated: a width of 50 gives a step of 55.
    const int step = buttonWidth + static_cast<int>(buttonWidth * 0.1);
    const int lineTop = clientHeight - 2 - textHeight - 2;
    const auto button = [&](int x) { return GridRect::FromSize(x, 3, buttonWidth, buttonHeight); };
    a.buttons[0] = button(3);            // Load
    a.buttons[1] = button(step + 3);     // Save
    a.buttons[2] = button(2 * step + 3); // Fav
    a.buttons[3] = button(2 * step + 3); // Fav, pressed
    a.buttons[4] = button(3 * step + 3); // Increase font
    a.buttons[5] = button(4 * step + 3); // Decrease font
    // Apply sits one empty step to the left of OK; OK and Cancel are adjacent, and Cancel ends one
    // step width short of w.
    a.buttons[6] = button(w - 4 * step); // Apply
    a.buttons[7] = button(w - 2 * step); // OK
    a.buttons[8] = button(w - step);     // Cancel
    // The grid fills the space below the toolbar and leaves 60 pixels above lineTop for the
    // 53-pixel description box.
    a.grid = GridRect::FromSize(3, buttonHeight + 6, w - 3, lineTop - (buttonHeight + 6) - 60);
    a.description = GridRect::FromSize(3, lineTop - 55, w - 3, 53);
    a.fileName = GridRect::FromSize(3, lineTop, w - 3, clientHeight - 2 - lineTop);
    return a;
}

} // namespace Grid_2_3
