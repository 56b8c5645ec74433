// SPDX-License-Identifier: MIT
#pragma once
// The grid's in-place edit box. It commits its text (once) when it loses the focus: Tab and Enter
// (and, with Ctrl, Page Up, Page Down and the arrows) hand the focus back to the grid; Escape puts
// the first text back and closes, which therefore commits the first text.

#include <QLineEdit>
#include <QString>

namespace Grid_2_3 {

class ParameterGridEditInPlace : public QLineEdit {
    Q_OBJECT
public:
    // owner: the grid; it gets the focus back and the committed text.
    ParameterGridEditInPlace(const QString& initialText, QWidget* owner);

    // Commits the current text unless it was committed already.
    void Commit();
    bool IsCommitted() const { return mCommitted; }

signals:
    void committed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString mInitialText;
    QWidget* mOwner;
    bool mCommitted = false;
};

} // namespace Grid_2_3
