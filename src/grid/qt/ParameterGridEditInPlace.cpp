// SPDX-License-Identifier: MIT
#include "grid/qt/ParameterGridEditInPlace.h"

#include <QKeyEvent>

namespace Grid_2_3 {

ParameterGridEditInPlace::ParameterGridEditInPlace(const QString& initialText, QWidget* owner)
    : QLineEdit(owner), mInitialText(initialText), mOwner(owner) {
    setFrame(false);
    setText(initialText);
    // The caret ends after the text, nothing selected.
    deselect();
    setCursorPosition(static_cast<int>(initialText.size()));
}

void ParameterGridEditInPlace::Commit() {
    if (mCommitted) {
        return;
    }
    mCommitted = true;
    emit committed(text());
}

bool ParameterGridEditInPlace::event(QEvent* e) {
    // Tab must reach keyPressEvent instead of moving the focus along the dialog.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void ParameterGridEditInPlace::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Commit();
        mOwner->setFocus();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (ctrl) {
            Commit();
            mOwner->setFocus();
            return;
        }
        break;
    case Qt::Key_Escape:
        setText(mInitialText);
        Commit();
        mOwner->setFocus();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void ParameterGridEditInPlace::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A popup (the line edit's own context menu) takes the focus only for a while.
    if (e->reason() != Qt::PopupFocusReason) {
        Commit();
    }
}

} // namespace Grid_2_3
