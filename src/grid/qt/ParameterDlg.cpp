// SPDX-License-Identifier: MIT
#include "grid/qt/ParameterDlg.h"

#include "grid/ParameterDlgListener.h"
#include "grid/qt/ParameterGrid.h"
#include "grid/qt/ToolbarImages.h"
#include "parameters/AllParametersList.h"
#include "parameters/ParamFlags.h"
#include "platform/DebugOutput.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace Grid_2_3 {

namespace {

// Builds the font for the description and file-name labels from the system's general font with a
// sans-serif hint. The size is in tenths of a point, so 90 gives 9.0 pt; 0 or less keeps the
// system's default size.
QFont DialogFont(int tenthsOfPoint) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    if (tenthsOfPoint > 0) {
        font.setPointSizeF(tenthsOfPoint / 10.0);
    }
    return font;
}

// Converts a model rectangle given by its edges into Qt's left, top, width, height form, using
// GridRect's own Width and Height.
QRect ToQRect(const GridRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The save flag picks the toolkit's save dialog over its open dialog. Both answer an empty string
// when the user cancels, which OnImport and OnExport treat as nothing to do.
QString DefaultChooser(QWidget* parent, bool save) {
    return save ? QFileDialog::getSaveFileName(parent) : QFileDialog::getOpenFileName(parent);
}

} // namespace

// The two labels are made before InitDialog, which sets their fonts and text and places them in
// ArrangeControls. The constructor drops InitDialog's result, so after a failure the dialog still
// exists with mInitialised false, and resizeEvent then never rearranges it.
ParameterDlg::ParameterDlg(const std::string& title, Parameter_1_12::AllParametersList* list,
                           ParameterDlgListener* listener, QWidget* parent, bool trace)
    : QDialog(parent), mTitle(title), mTrace(trace), mList(list), mListener(listener), mModel(list, trace),
      mChooseFile(&DefaultChooser) {
    mModel.TraceText("*** ParameterDlg ctor Entering");
    // Window flags give only a title bar, a system menu and a close box. The close box ends in
    // reject() and so in OnCancel.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setMinimumSize(ParameterDlgModel::kMinTrackWidth, ParameterDlgModel::kMinTrackHeight);
    mModel.TraceText("*** ParameterDlg OnCreate Entering");
    mDescription = new QLabel(this);
    mDescription->setObjectName(QStringLiteral("32783"));
    mDescription->setFrameShape(QFrame::Box);
    mDescription->setWordWrap(true);
    mDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mFileName = new QLabel(this);
    mFileName->setObjectName(QStringLiteral("32785"));
    mModel.TraceText("*** ParameterDlg OnCreate OK");
    InitDialog();
    mModel.TraceText("*** ParameterDlg ctor OK");
}

ParameterDlg::~ParameterDlg() {
    mModel.TraceText("*** ParameterDlg dtor");
}

bool ParameterDlg::InitDialog() {
    mModel.TraceText("*** ParameterDlg OnInitDialog starting");
    setWindowTitle(QString::fromStdString(mTitle));
    // The stored layout gives the first size, font size, favourites flag and column ratios. OnOk
    // and OnCancel write the same fields back through CurrentLayout.
    const DialogLayout layout = mModel.ReadLayout();
    resize(layout.width, layout.height);
    mModel.TraceText("*** ParameterDlg OnInitDialog point 1");
    mDialogFont = DialogFont(layout.fontSize);
    mDescription->setFont(mDialogFont);
    mFileName->setFont(mDialogFont);
    mFileName->setText(QString::fromStdString(mList->GetIniFileName()));
    mModel.TraceText("*** ParameterDlg OnInitDialog point 2");

    // The grid is made here, and every later step that touches mGrid depends on it, including
    // ShowFavButton, which CreateToolBarButtons calls.
    mGrid = new ParameterGrid(mTrace, this);
    mGrid->setObjectName(QStringLiteral("32782"));
    // The favourites flag goes into the grid model before the favourites are read and before the
    // grid gets the list in Init below.
    if (layout.favouritesOnly) {
        mGrid->Model().SetFavouritesOnly(true);
    }
    mModel.InitFavParameters();
    mModel.TraceText("*** ParameterDlg OnInitDialog point 3");
    mGrid->Model().SetFontSize(layout.fontSize);
    mGrid->CreateFonts();
    mModel.TraceText("*** ParameterDlg OnInitDialog point 4");
    // All three change signals reach the listener with the parameter name only, and the row id is
    // dropped. A selection change also refreshes the description label.
    connect(mGrid, &ParameterGrid::selectionChanged, this, &ParameterDlg::OnSelectionChanged);
    connect(mGrid, &ParameterGrid::enumChanged, this, [this](int, const QString& name) {
        if (mListener != nullptr) {
            mListener->OnEnumChanged(name.toStdString(), mGrid);
        }
    });
    connect(mGrid, &ParameterGrid::textChanged, this, [this](int, const QString& name) {
        if (mListener != nullptr) {
            mListener->OnTextChanged(name.toStdString(), mGrid);
        }
    });
    connect(mGrid, &ParameterGrid::boolChanged, this, [this](int, const QString& name) {
        if (mListener != nullptr) {
            mListener->OnBoolChanged(name.toStdString(), mGrid);
        }
    });

    // The buttons must exist first, because ArrangeControls measures the Load button to lay out
    // the dialog.
    if (!CreateToolBarButtons()) {
        platform::DebugOutput("*** ParameterDlg: CreateToolBarButtons failed");
        return false;
    }
    if (!ArrangeControls()) {
        platform::DebugOutput("*** ParameterDlg: ArrangeControls failed");
        return false;
    }
    mGrid->Model().SetTrace(mTrace);
    // Init runs only when the grid model is not yet initialised, and it is given the client size
    // the controls have just been set to.
    if (!mGrid->Model().IsInitialised()) {
        mGrid->Init(mList);
    }
    // The saved column ratios are used only when the model accepts them as usable; otherwise the
    // grid keeps its own split.
    if (ParameterDlgModel::RatiosUsable(layout.ratio0, layout.ratio1)) {
        mGrid->Model().SetRatios(layout.ratio0, layout.ratio1);
        mGrid->update();
    }
    mGrid->UpdateScrollBar();
    // Set last, so resize events raised while building (for example by resize() above) do not try
    // to arrange controls that are not all made.
    mInitialised = true;
    mModel.TraceText("*** ParameterDlg OnInitDialog OK");
    return true;
}

bool ParameterDlg::CreateToolBarButtons() {
    // Index i links spec i, picture i and slot i of mButtons. A missing picture stops the whole
    // toolbar and leaves the later slots null.
    for (size_t i = 0; i < kToolButtons.size(); ++i) {
        const ToolButtonSpec& entry = kToolButtons[i];
        const QPixmap image = ToolbarImages::Make(static_cast<int>(i));
        if (image.isNull()) {
            platform::DebugOutput(
                (std::string("ParameterDlg::CreateToolBarButtons failed to create CMFCButton button: ") +
                 entry.image)
                    .c_str());
            return false;
        }
        auto* button = new QToolButton(this);
        button->setObjectName(QString::number(entry.command));
        button->setText(QString::fromLatin1(entry.caption));
        button->setToolTip(QString::fromLatin1(entry.tooltip));
        button->setIcon(QIcon(image));
        button->setIconSize(QSize(ToolbarImages::kSize, ToolbarImages::kSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        button->resize(ParameterDlgModel::kButtonWidth, ParameterDlgModel::kButtonHeight);
        const int command = entry.command;
        // The command is captured by value, so a click takes the same path as Press(command).
        connect(button, &QToolButton::clicked, this, [this, command] { Press(command); });
        mButtons[i] = button;
    }
    // Both Fav buttons exist, and the grid's favourites flag decides which one is visible.
    ShowFavButton();
    return true;
}

// Linear search over the spec table, where the matching index is the slot in mButtons. A command
// not in the table, or a button never made, gives null.
QToolButton* ParameterDlg::Button(int command) const {
    for (size_t i = 0; i < kToolButtons.size(); ++i) {
        if (kToolButtons[i].command == command) {
            return mButtons[i];
        }
    }
    return nullptr;
}

// kCmdFav shows while the full list is shown and kCmdFavPressed while only favourites are, so the
// pair acts as one toggle.
void ParameterDlg::ShowFavButton() {
    const bool on = mGrid->Model().FavouritesOnly();
    if (QToolButton* plain = Button(kCmdFav)) {
        plain->setVisible(!on);
    }
    if (QToolButton* pressed = Button(kCmdFavPressed)) {
        pressed->setVisible(on);
    }
}

bool ParameterDlg::ArrangeControls() {
    mModel.TraceText("*** ParameterDlg ArrangeControls entering");
    // The Load button's current size stands for every toolbar button. When it or the grid is
    // missing, nothing moves and the result is false.
    const QToolButton* load = Button(kCmdLoad);
    if (load == nullptr || mGrid == nullptr) {
        return false;
    }
    // The height of "Ay" spans ascender and descender of the dialog font; it is the line height
    // the model uses for the label rows.
    const int textHeight = QFontMetrics(mDialogFont).boundingRect(QStringLiteral("Ay")).height();
    const DialogArrangement a =
        ParameterDlgModel::ArrangeControls(width(), height(), textHeight, load->width(), load->height());
    // Expects the arrangement to hold a rectangle for each of the nine slots, and each slot to be
    // filled.
    for (size_t i = 0; i < mButtons.size(); ++i) {
        mButtons[i]->setGeometry(ToQRect(a.buttons[i]));
    }
    mGrid->setGeometry(ToQRect(a.grid));
    mDescription->setGeometry(ToQRect(a.description));
    mFileName->setGeometry(ToQRect(a.fileName));
    ShowFavButton();
    return true;
}

int ParameterDlg::FontSize() const {
    return mGrid->Model().FontSize();
}

DialogLayout ParameterDlg::CurrentLayout() const {
    DialogLayout layout;
    layout.height = height();
    layout.width = width();
    layout.fontSize = FontSize();
    layout.favouritesOnly = mGrid->Model().FavouritesOnly();
    // The ratios are read back from the grid model, so a column width the user dragged is stored.
    layout.ratio0 = mGrid->Model().Ratio0();
    layout.ratio1 = mGrid->Model().Ratio1();
    return layout;
}

void ParameterDlg::resizeEvent(QResizeEvent* e) {
    mModel.TraceText("*** ParameterDlg OnSize entering");
    // Below the model's arrange width the event is dropped with no relayout.
    if (width() < ParameterDlgModel::kArrangeMinWidth) {
        return;
    }
    QDialog::resizeEvent(e);
    // Before InitDialog finishes only the base handling runs. Afterwards the grid's layout is
    // marked stale before the controls move.
    if (mInitialised) {
        mGrid->Model().MarkLayoutDirty();
        ArrangeControls();
        update();
    }
}

void ParameterDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOk();
        return;
    }
    QDialog::keyPressEvent(e); // Escape ends in reject()
}

void ParameterDlg::Press(int command) {
    // Toolbar command ids and the dialog ids kIdOk and kIdCancel both lead to OK and Cancel. Ids
    // not listed are ignored.
    switch (command) {
    case kCmdLoad:
        OnImport();
        break;
    case kCmdSave:
        OnExport();
        break;
    case kCmdFav:
    case kCmdFavPressed:
        OnStar();
        break;
    case kCmdFontUp:
        // The grid model's current size plus one model step, passed to SetNewFont without a range
        // check here.
        SetNewFont(FontSize() + ParameterDlgModel::kFontStep);
        break;
    case kCmdFontDown:
        SetNewFont(FontSize() - ParameterDlgModel::kFontStep);
        break;
    case kCmdApply:
        OnApply();
        break;
    case kCmdOk:
    case kIdOk:
        OnOk();
        break;
    case kCmdCancel:
    case kIdCancel:
        OnCancel();
        break;
    default:
        break;
    }
}

// Escape, the close box and the Cancel button all reach OnCancel, so the layout and favourites are
// saved on every way out.
void ParameterDlg::reject() {
    OnCancel();
}

void ParameterDlg::OnApply() {
    mModel.TraceText("*** ParameterDlg OnBtn_Apply entering");
    // Closing the editor commits an open edit box, so its text is in the list before it is
    // applied.
    mGrid->CloseEditor();
    // Writes the list, then reads it back. Any exception from either call leaves the dialog open
    // and unchanged.
    try {
        mList->ApplyParameters();
        mList->UpdateParameters();
    } catch (...) {
        // The camera refused; the dialog stays as it is.
    }
    mGrid->UpdateScrollBar();
    mGrid->setFocus();
}

void ParameterDlg::OnOk() {
    mModel.TraceText("*** ParameterDlg OnBtn_OK entering");
    mGrid->CloseEditor();
    // OK and Cancel save the same layout and favourites; only the end code given to done differs.
    mModel.SaveDlgLayoutParameters(CurrentLayout());
    mModel.SaveFavParameters();
    done(kIdOk);
}

void ParameterDlg::OnCancel() {
    mModel.TraceText("*** ParameterDlg OnBtn_Cancel entering");
    mGrid->CloseEditor();
    mModel.SaveDlgLayoutParameters(CurrentLayout());
    mModel.SaveFavParameters();
    done(kIdCancel);
}

void ParameterDlg::OnStar() {
    mModel.TraceText("*** ParameterDlg OnBtn_Star entering");
    ParameterGridModel& grid = mGrid->Model();
    // Flipping the flag needs a rebuilt view and a new scroll range, and the visible Fav button is
    // swapped to match.
    grid.SetFavouritesOnly(!grid.FavouritesOnly());
    mGrid->BuildView();
    mGrid->UpdateScrollBar();
    ShowFavButton();
    mGrid->setFocus();
}

void ParameterDlg::SetNewFont(int size) {
    mModel.TraceText("*** ParameterDlg SetNewFont entering");
    mGrid->Model().SetFontSize(size);
    mGrid->CreateFonts();
    mGrid->update();
    // The labels take the same tenths-of-point size as the grid, and ArrangeControls then moves
    // everything because the text height changed.
    mDialogFont = DialogFont(size);
    mDescription->setFont(mDialogFont);
    mFileName->setFont(mDialogFont);
    ArrangeControls();
    mGrid->UpdateScrollBar();
    mGrid->setFocus();
}

void ParameterDlg::OnImport() {
    mModel.TraceText("*** ParameterDlg OnBtn_Import entering");
    mGrid->CloseEditor();
    const QString file = mChooseFile(this, false);
    if (!file.isEmpty()) {
        // The chosen name is passed as the UTF-8 bytes of the QString.
        mList->Restore(file.toStdString().c_str());
        // Everything counts as changed, so that Apply writes it all.
        for (const auto& param : mList->Params()) {
            param->mFlags |= Parameter_1_12::Modified;
        }
        mGrid->update();
    }
    AfterFileCommand();
}

void ParameterDlg::OnExport() {
    mModel.TraceText("*** ParameterDlg OnBtn_Export entering");
    mGrid->CloseEditor();
    const QString file = mChooseFile(this, true);
    if (!file.isEmpty()) {
        mList->Save(file.toStdString().c_str());
    }
    AfterFileCommand();
}

// Runs after import and export alike, also when the chooser was cancelled, so the label always
// shows the list's current file name.
void ParameterDlg::AfterFileCommand() {
    mFileName->setText(QString::fromStdString(mList->GetIniFileName()));
    mFileName->repaint();
    mGrid->setFocus();
}

void ParameterDlg::OnSelectionChanged(int rowId, const QString& name) {
    if (mListener != nullptr) {
        mListener->OnSelectionChanged(name.toStdString(), mGrid);
    }
    // A negative row id clears the description without a lookup. A name the list cannot find
    // clears it too.
    const Parameter_1_12::Param* param = rowId >= 0 ? mList->Find(name.toStdString()) : nullptr;
    mDescription->setText(param != nullptr ? QString::fromStdString(param->mDescription) : QString());
}

} // namespace Grid_2_3
