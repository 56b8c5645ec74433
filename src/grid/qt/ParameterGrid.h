// SPDX-License-Identifier: MIT
#pragma once
// The parameter grid window: draws a ParameterGridModel (sections with their expand box, the star
// gutter, name, value and bounds columns, the value button of the selected row) and routes mouse,
// wheel and keyboard input to it. It owns the scroll bar and at most one in-place editor, offers
// the context menu and copies texts to the clipboard. The model's notifications become signals.
//
// Thread use: the GUI thread only.

#include "grid/ParameterGridModel.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class QScrollBar;

namespace Grid_2_3 {

class ParameterGridCombo;
class ParameterGridEditInPlace;

class ParameterGrid : public QWidget, public ParameterGridObserver {
    Q_OBJECT
public:
    explicit ParameterGrid(bool trace, QWidget* parent = nullptr);
    ~ParameterGrid() override;

    ParameterGridModel& Model() { return mModel; }
    // Builds the sections of list (see ParameterGridModel::Init) and shows them.
    void Init(Parameter_1_12::AllParametersList* list);
    void BuildView();
    void UpdateScrollBar();
    // Makes the normal, bold and star fonts at the model's font size; the row height follows.
    void CreateFonts();
    const QFont& NormalFont() const { return mNormalFont; }

    // Selects the row of the named parameter (expanding its section); false when it is not shown.
    bool SelectParameter(const std::string& name);
    // Selects the row and commits text as the edit box does.
    bool EditValue(const std::string& name, const std::string& text);
    // Runs a context-menu command on the selected row (star, or a copy to the clipboard).
    void RunCommand(int command);
    // The context menu of the selected row (caller owns it).
    QMenu* MakeContextMenu();
    // The open in-place editor (edit box or list), or null.
    QWidget* Editor() const { return mEditor.data(); }
    void CloseEditor();

signals:
    void enumChanged(int rowId, const QString& name);
    void textChanged(int rowId, const QString& name);
    void boolChanged(int rowId, const QString& name);
    // rowId -1 and an empty name for a section.
    void selectionChanged(int rowId, const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnGridEnumChanged(int rowId, const std::string& name) override;
    void OnGridTextChanged(int rowId, const std::string& name) override;
    void OnGridBoolChanged(int rowId, const std::string& name) override;
    void OnGridSelectionChanged(int rowId, const char* name) override;

    void LeftDown(const QPoint& point);
    void OpenEditor(const ParameterGridModel::Release& release);
    void OnTextCommitted(const QString& text);
    void OnChoice(int value);
    void SyncScrollBar();
    void PaintRow(QPainter& painter, const ASectionItem& item);
    void CopyToClipboard(const std::string& text);

    ParameterGridModel mModel;
    QScrollBar* mScrollBar = nullptr;
    QFont mNormalFont;
    QFont mBoldFont;
    QFont mStarFont;
    bool mFontsMade = false;
    QPointer<QWidget> mEditor;
    bool mSyncing = false;
};

} // namespace Grid_2_3
