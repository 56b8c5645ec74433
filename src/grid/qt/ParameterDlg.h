// SPDX-License-Identifier: MIT
#pragma once
// The modal configuration dialog: a toolbar of nine picture buttons (Load, Save, the two Fav
// buttons, the two font buttons, Apply, OK, Cancel), the parameter grid, the description of the
// selected parameter and the parameter file's name. It edits the caller's list: only Apply writes
// to the camera; OK and Cancel store the layout and the favourites in the list and end the dialog
// with 1 or 2 (the close box and Escape count as Cancel, Enter as OK).
//
// Thread use: the GUI thread only.

#include "grid/ParameterDlgModel.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QLabel;
class QToolButton;

namespace Parameter_1_12 {
class AllParametersList;
}

namespace Grid_2_3 {

class ParameterDlgListener;
class ParameterGrid;

class ParameterDlg : public QDialog {
    Q_OBJECT
public:
    // Builds every control and shows the list. Throws what the grid's section building throws.
    ParameterDlg(const std::string& title, Parameter_1_12::AllParametersList* list,
                 ParameterDlgListener* listener, QWidget* parent, bool trace);
    ~ParameterDlg() override;

    ParameterGrid& Grid() { return *mGrid; }
    QLabel& Description() { return *mDescription; }
    QLabel& FileNameLine() { return *mFileName; }
    // The toolbar button of a command id, or null.
    QToolButton* Button(int command) const;
    bool IsInitialised() const { return mInitialised; }
    int FontSize() const;

    // Runs a toolbar command as its button does.
    void Press(int command);

    // Asks for a file to load (save = false) or to save to; empty when cancelled. The default
    // shows the toolkit's file dialog; tests replace it.
    using FileChooser = std::function<QString(QWidget* parent, bool save)>;
    void SetFileChooser(FileChooser chooser) { mChooseFile = std::move(chooser); }

public slots:
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool InitDialog();
    bool CreateToolBarButtons();
    bool ArrangeControls();
    void SetNewFont(int size);
    void ApplyDialogFont();
    void ShowFavButton();
    DialogLayout CurrentLayout() const;
    void OnApply();
    void OnOk();
    void OnCancel();
    void OnStar();
    void OnImport();
    void OnExport();
    void AfterFileCommand();
    void OnSelectionChanged(int rowId, const QString& name);

    std::string mTitle;
    ParameterGrid* mGrid = nullptr;
    QLabel* mDescription = nullptr;
    QFont mDialogFont;
    std::array<QToolButton*, 9> mButtons{};
    QLabel* mFileName = nullptr;
    bool mInitialised = false;
    bool mTrace;
    Parameter_1_12::AllParametersList* mList;
    ParameterDlgListener* mListener;
    ParameterDlgModel mModel;
    FileChooser mChooseFile;
};

} // namespace Grid_2_3
