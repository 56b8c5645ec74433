// SPDX-License-Identifier: MIT
#pragma once
// The grid's drop-down list: a popup that paints its entries itself. A click, or Enter, chooses
// the current entry; Escape or a click elsewhere closes it without a choice.

#include "grid/ParameterGridModel.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <vector>

namespace Grid_2_3 {

class ParameterGridCombo : public QWidget {
    Q_OBJECT
public:
    // owner: the grid that gets the choice. current: the value to show as chosen (-1: none).
    ParameterGridCombo(std::vector<ListEntry> entries, int current, const QFont& font, QWidget* owner);

    // Shows the list at rect (global coordinates; the height follows the entries).
    void ShowAt(const QRect& rect);
    int Current() const { return mCurrent; }
    int ItemHeight() const { return mItemHeight; }
    const std::vector<ListEntry>& Entries() const { return mEntries; }

    QColor mWindow, mWindowText, mGrayText, mHighlight, mHighlightText;

signals:
    void chosen(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int IndexOf(int value) const;
    void SelectAt(int y);

    std::vector<ListEntry> mEntries;
    int mCurrent = -1;
    bool mTracking = false;
    int mItemHeight = 20;
};

} // namespace Grid_2_3
