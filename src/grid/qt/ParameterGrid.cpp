// SPDX-License-Identifier: MIT
#include "grid/qt/ParameterGrid.h"

#include "grid/qt/ParameterGridCombo.h"
#include "grid/qt/ParameterGridEditInPlace.h"
#include "parameters/AllParametersList.h"
#include "parameters/Param.h"
#include "parameters/ParamFlags.h"
#include "platform/DebugOutput.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QWheelEvent>

namespace Grid_2_3 {

namespace {

// Same edge-to-size conversion as in the dialog: left, top, Width(), Height().
QRect ToQRect(const GridRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The system's sans font at a size in tenths of a point (the default size for 0 or less).
QFont SansFont(int tenthsOfPoint, int weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    if (tenthsOfPoint > 0) {
        font.setPointSizeF(tenthsOfPoint / 10.0);
    }
    // The weight is cast straight to QFont::Weight, so callers pass QFont::Normal or QFont::Bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

const QString kStar = QString(QChar(0x2605)); // a filled star

} // namespace

// The grid becomes the model's observer, so model changes come back through the OnGrid* methods
// and leave as Qt signals. The fonts are made at once, so the model has a text height before any
// layout.
ParameterGrid::ParameterGrid(bool trace, QWidget* parent) : QWidget(parent), mModel(trace) {
    mModel.SetObserver(this);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives the model the width of the style's vertical scroll bar, the same extent SyncScrollBar
    // later uses to place the bar.
    mModel.SetScrollBarWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    CreateFonts();
}

ParameterGrid::~ParameterGrid() {
    // An editor still open at destruction is deleted at once here rather than through deleteLater.
    if (mEditor != nullptr) {
        delete mEditor.data();
    }
}

// The three fonts share one size. The height of "Gg" becomes the model's text height, and Layout
// recomputes the rectangles right away, so this must follow each font-size change, as it does in
// ParameterDlg::SetNewFont.
void ParameterGrid::CreateFonts() {
    const int size = mModel.FontSize();
    mStarFont = SansFont(size, QFont::Normal);
    mNormalFont = SansFont(size, QFont::Normal);
    mBoldFont = SansFont(size, QFont::Bold);
    mFontsMade = true;
    mModel.SetTextHeight(QFontMetrics(mNormalFont).boundingRect(QStringLiteral("Gg")).height());
    mModel.Layout();
}

void ParameterGrid::Init(Parameter_1_12::AllParametersList* list) {
    // The client size is set before Init, so the first layout uses the widget's real size.
    mModel.SetClientSize(width(), height());
    mModel.Init(list);
    SyncScrollBar();
    update();
}

void ParameterGrid::BuildView() {
    // An open editor is closed, and an edit box committed, before the model rebuilds the view.
    CloseEditor();
    mModel.BuildView();
    update();
}

void ParameterGrid::UpdateScrollBar() {
    mModel.SetClientSize(width(), height());
    mModel.UpdateScrollBar();
    SyncScrollBar();
    update();
}

// Copies the model's scroll state into the Qt bar. The bar is made the first time the model
// reports one exists; after that it is only moved, hidden or disabled, never deleted.
void ParameterGrid::SyncScrollBar() {
    const ParameterGridModel::ScrollBar& state = mModel.ScrollBarState();
    if (!state.exists) {
        return;
    }
    if (mScrollBar == nullptr) {
        mScrollBar = new QScrollBar(Qt::Vertical, this);
        mScrollBar->setObjectName(QStringLiteral("1000"));
        connect(mScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
            // mSyncing is true while this method sets the value, so those setValue calls are not
            // fed back to the model as a user drag.
            if (!mSyncing) {
                mModel.Scroll(ParameterGridModel::ScrollRequest::ThumbTrack, value);
                update();
            }
        });
    }
    mSyncing = true;
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    mScrollBar->setGeometry(width() - extent, 0, extent, height());
    // Qt's maximum is the top position of the last page. For example, range 500 and page 200 give
    // 0..300, and a page larger than the range gives 0..0.
    mScrollBar->setRange(0, std::max(0, state.range - state.page));
    mScrollBar->setPageStep(state.page);
    mScrollBar->setSingleStep(mModel.RowHeight());
    mScrollBar->setValue(state.position);
    mScrollBar->setEnabled(state.enabled);
    mScrollBar->setVisible(state.visible);
    mSyncing = false;
}

// ---- Painting ---------------------------------------------------------------------------------

void ParameterGrid::paintEvent(QPaintEvent*) {
    // Layout is redone on every paint with the current size, so the rectangles read below match
    // the widget.
    mModel.SetClientSize(width(), height());
    mModel.Layout();
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor header = pal.color(QPalette::Button);
    const int margin = mModel.Margin();
    const int rowHeight = mModel.RowHeight();
    const int w = mModel.UsableWidth();
    const QRect client = rect();

    QPainter painter(this);
    painter.fillRect(client, pal.color(QPalette::Base));
    painter.setFont(mNormalFont);
    painter.setPen(text);
    const SectionSet& view = mModel.ViewSet();
    // An empty view draws only the model's placeholder text, across the middle half of the width,
    // and stops.
    if (view.IsEmpty()) {
        const QRect box = client.adjusted(client.width() / 4, 10, -client.width() / 4, 10);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromLatin1(ParameterGridModel::kEmptyText));
        return;
    }
    // bottom follows the lower edge of the last header or row laid out, painted or not, so the
    // space under the content can be filled.
    int bottom = 0;
    for (const auto& section : view.Sections()) {
        const QRect head = ToQRect(section->mHeaderRect);
        bottom = head.bottom() + 1;
        if (head.intersects(client)) {
            painter.fillRect(head, header);
            painter.setPen(text);
            painter.drawLine(0, head.top(), w, head.top());
            painter.drawLine(0, head.bottom(), w, head.bottom());
            painter.drawLine(mModel.Column(0), head.top(), mModel.Column(0), head.bottom());
            const int y = head.top();
            // An 8 by 8 box with a horizontal bar draws a minus. A collapsed section adds the
            // vertical bar, making it a plus.
            painter.drawRect(margin, y + margin + 2, 8, 8);
            painter.drawLine(margin + 2, y + margin + 6, margin + 6, y + margin + 6);
            if (section->mCollapsed) {
                painter.drawLine(margin + 4, y + margin + 4, margin + 4, y + margin + 8);
            }
            painter.setFont(mBoldFont);
            const QFontMetrics metrics(mBoldFont);
            // Header names start right of the box. With margin 2, x is 5*2+8 = 18, the same x that
            // PaintRow uses for item names.
            const int x = 5 * margin + 8;
            const QString name = metrics.elidedText(QString::fromStdString(section->mName), Qt::ElideRight,
                                                    std::max(0, w - x));
            painter.drawText(QRect(x, y, std::max(0, w - x), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             name);
            if (section.get() == mModel.SelectedSection()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                const int textHeight = metrics.height();
                // The focus frame starts just left of the name and reaches 3 margins past its
                // drawn width, centred vertically on the text.
                focus.rect = QRect(3 * margin + 8, y + (rowHeight - textHeight) / 2,
                                   metrics.horizontalAdvance(name) + 3 * margin, textHeight);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
            painter.setFont(mNormalFont);
        }
        // Rows of a collapsed section are neither painted nor counted in bottom.
        if (section->mCollapsed) {
            continue;
        }
        for (const auto& item : section->mItems) {
            const QRect row = ToQRect(item->mRowRect);
            bottom = row.bottom() + 1;
            if (row.intersects(client)) {
                PaintRow(painter, *item);
            }
        }
    }
    if (bottom < client.height()) {
        painter.fillRect(QRect(0, bottom, client.width(), client.height() - bottom), header);
    }
}

// Paints one item: the star cell, the grid lines, the highlighted name when selected, the value
// (grey when not editable) and grey bounds text in the third column.
void ParameterGrid::PaintRow(QPainter& painter, const ASectionItem& item) {
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor gray = pal.color(QPalette::Disabled, QPalette::Text);
    const int margin = mModel.Margin();
    const int rowHeight = mModel.RowHeight();
    const int w = mModel.UsableWidth();
    const int col0 = mModel.Column(0);
    const int col1 = mModel.Column(1);
    const int y = item.mRowRect.top;
    const Parameter_1_12::Param& param = *item.mParam;
    const bool selected = &item == mModel.SelectedItem();
    const bool editable = ParameterGridModel::IsEditable(param);

    painter.fillRect(ToQRect(item.mStarRect), pal.color(QPalette::Button));
    if (param.HasFlags(Parameter_1_12::Favourite)) {
        painter.setFont(mStarFont);
        painter.setPen(text);
        painter.drawText(QRect(0, y, 3 * margin + 8, rowHeight), Qt::AlignCenter, kStar);
        painter.setFont(mNormalFont);
    }
    painter.setPen(text);
    painter.drawLine(0, y + rowHeight - 1, w, y + rowHeight - 1);
    painter.drawLine(col0, y, col0, y + rowHeight - 1);
    painter.drawLine(col0 + col1, y, col0 + col1, y + rowHeight - 1);

    // The value normally ends at the second column line. For the selected row with a drop button,
    // it ends at the button's left edge.
    int valueRight = col0 + col1 - 1;
    const GridRect& button = mModel.DropButtonRect();
    if (selected && !button.IsEmpty()) {
        valueRight = button.left;
        // The button is drawn only for the drop-down list kind. For other kinds its space is still
        // kept free of value text but left blank.
        if (ParameterGridModel::KindOf(param) == EditorKind::DropDownList) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = ToQRect(button);
            option.state |= mModel.DropButtonDrawnPressed() ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
            option.rect = ToQRect(button).adjusted(4, 4, -4, -4);
            style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
        }
    }

    const QFontMetrics metrics(mNormalFont);
    const int nameLeft = item.mStarRect.right;
    if (selected) {
        painter.fillRect(QRect(nameLeft, y, col0 - nameLeft, rowHeight - 1), pal.color(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::HighlightedText));
    } else {
        painter.setPen(text);
    }
    // Equals 5*margin+8, which lines item names up with section names.
    const int nameX = margin + 8 + 4 * margin;
    const int nameWidth = std::max(0, col0 - 1 - nameX);
    painter.drawText(QRect(nameX, y, nameWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QString::fromStdString(param.mName), Qt::ElideRight, nameWidth));

    painter.setPen(editable ? text : gray);
    const int valueWidth = std::max(0, valueRight - col0 - margin);
    painter.drawText(
        QRect(col0 + margin, y, valueWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(QString::fromStdString(param.GetString()), Qt::ElideRight, valueWidth));

    // An empty bounds text leaves the third column blank.
    const std::string bounds = ParameterGridModel::BoundsText(param);
    if (!bounds.empty()) {
        painter.setPen(gray);
        const int boundsWidth = std::max(0, w - (col0 + col1) - margin);
        painter.drawText(QRect(col0 + col1 + margin, y, boundsWidth, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(QString::fromStdString(bounds), Qt::ElideRight, boundsWidth));
    }
}

// ---- Input ------------------------------------------------------------------------------------

void ParameterGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    mModel.SetClientSize(width(), height());
    // Until the scroll bar exists, the new size is only recorded in the model.
    if (mScrollBar != nullptr) {
        UpdateScrollBar();
    }
}

// Shared by left press, right release and SelectParameter. It takes the focus, closes and commits
// any editor, then lets the model decide. A section toggle changes the content height, so the
// scroll bar is synced.
void ParameterGrid::LeftDown(const QPoint& point) {
    setFocus(Qt::MouseFocusReason);
    CloseEditor();
    const auto press = mModel.MouseDown(point.x(), point.y());
    if (press == ParameterGridModel::Press::BorderDrag) {
        setCursor(Qt::SizeHorCursor);
    }
    if (press == ParameterGridModel::Press::SectionToggled) {
        SyncScrollBar();
    }
    update();
}

void ParameterGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        LeftDown(e->position().toPoint());
    }
}

void ParameterGrid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // The model is told whether an editor is open and answers the cursor. A repaint is needed only
    // while a button is held, for a drag.
    const auto cursor = mModel.MouseMove(p.x(), p.y(), mEditor != nullptr);
    setCursor(cursor == ParameterGridModel::Cursor::SizeWE ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (e->buttons() != Qt::NoButton) {
        update();
    }
}

void ParameterGrid::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // A right click first selects as a left press does. The menu shows only when that leaves an
    // item selected, and the unique_ptr deletes it after exec returns.
    if (e->button() == Qt::RightButton) {
        LeftDown(p);
        if (mModel.SelectedItem() != nullptr) {
            std::unique_ptr<QMenu> menu(MakeContextMenu());
            menu->exec(e->globalPosition().toPoint());
        }
        return;
    }
    if (e->button() != Qt::LeftButton) {
        return;
    }
    const auto release = mModel.MouseUp(p.x(), p.y());
    if (release.endDrag) {
        setCursor(Qt::ArrowCursor);
    }
    if (release.toggleStar) {
        // As a posted command: runs after this event.
        QTimer::singleShot(0, this, [this] { RunCommand(kCmdStar); });
    }
    update();
    // The editor opens last, once the model has handled the release and given the editor
    // rectangle.
    if (release.open != EditorKind::None) {
        OpenEditor(release);
    }
}

void ParameterGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        CloseEditor();
        mModel.DoubleClick();
        update();
    }
}

void ParameterGrid::wheelEvent(QWheelEvent* e) {
    mModel.Wheel(e->angleDelta().y());
    SyncScrollBar();
    update();
}

void ParameterGrid::keyPressEvent(QKeyEvent* e) {
    // Left and Right go to the model first, and a true answer refreshes the scroll bar and view.
    // Unhandled Left or Right, and Up and Down, are swallowed and not passed on.
    if ((e->key() == Qt::Key_Left && mModel.KeyLeft()) || (e->key() == Qt::Key_Right && mModel.KeyRight())) {
        SyncScrollBar();
        update();
        return;
    }
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ||
        e->key() == Qt::Key_Down) {
        return; // the grid keeps the arrows
    }
    QWidget::keyPressEvent(e);
}

// ---- Editors ----------------------------------------------------------------------------------

void ParameterGrid::OpenEditor(const ParameterGridModel::Release& release) {
    // Only one editor exists at a time; the old one is closed, and committed, first.
    CloseEditor();
    ASectionItem* item = mModel.SelectedItem();
    if (item == nullptr) {
        return;
    }
    const Parameter_1_12::Param& param = *item->mParam;
    // The edit box starts with the current value, takes the grid's text and base colours, and
    // reports through OnTextCommitted.
    if (release.open == EditorKind::EditBox) {
        auto* edit = new ParameterGridEditInPlace(QString::fromStdString(param.GetString()), this);
        edit->setFont(mNormalFont);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, palette().color(QPalette::Text));
        pal.setColor(QPalette::Base, palette().color(QPalette::Base));
        edit->setPalette(pal);
        edit->setGeometry(ToQRect(release.editorRect));
        connect(edit, &ParameterGridEditInPlace::committed, this, &ParameterGrid::OnTextCommitted);
        mEditor = edit;
        edit->show();
        edit->setFocus(Qt::OtherFocusReason);
    } else if (release.open == EditorKind::DropDownList) {
        // An enum passes its current integer as the preselected entry, while other types pass -1.
        // ShowAt gets the editor rectangle mapped to screen coordinates.
        const bool isEnum = param.mType == static_cast<int>(Parameter_1_12::ParamType::Enum);
        auto* combo = new ParameterGridCombo(ParameterGridModel::ListEntries(param),
                                             isEnum ? param.GetInt() : -1, mNormalFont, this);
        connect(combo, &ParameterGridCombo::chosen, this, &ParameterGrid::OnChoice);
        mEditor = combo;
        const QRect r = ToQRect(release.editorRect);
        combo->ShowAt(QRect(mapToGlobal(r.topLeft()), r.size()));
    }
}

void ParameterGrid::CloseEditor() {
    if (mEditor == nullptr) {
        return;
    }
    // mEditor is cleared before Commit. A committed signal that reaches OnTextCommitted and calls
    // CloseEditor again then finds no editor and returns.
    QWidget* editor = mEditor.data();
    mEditor = nullptr;
    // Leaving the edit box commits it, as losing the focus does.
    if (auto* edit = qobject_cast<ParameterGridEditInPlace*>(editor)) {
        edit->Commit();
    }
    editor->hide();
    // deleteLater is used because this can run inside a signal the editor itself sent.
    editor->deleteLater();
}

void ParameterGrid::OnTextCommitted(const QString& text) {
    mModel.CommitText(text.toStdString());
    CloseEditor();
    update();
}

void ParameterGrid::OnChoice(int value) {
    mModel.CommitChoice(value);
    CloseEditor();
    update();
}

// ---- Commands ---------------------------------------------------------------------------------

QMenu* ParameterGrid::MakeContextMenu() {
    // Each action stores its command id as data and runs it through RunCommand, so the menu and
    // the posted star toggle share one path.
    auto* menu = new QMenu(this);
    const auto add = [this, menu](const char* text, int command) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    };
    add("Star on/off", kCmdStar);
    menu->addSeparator();
    add("Copy name to Clipboard", kCmdCopyName);
    add("Copy  value to Clipboard", kCmdCopyValue);
    add("Copy description to Clipboard", kCmdCopyDescription);
    return menu;
}

void ParameterGrid::RunCommand(int command) {
    // The model runs the command and returns text only when there is something to copy. repaint
    // then redraws at once, not on a later update.
    const std::optional<std::string> text = mModel.RunCommand(command);
    if (text.has_value()) {
        CopyToClipboard(*text);
    }
    repaint();
}

void ParameterGrid::CopyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        platform::DebugOutput("Cannot open the Clipboard");
        return;
    }
    clipboard->setText(QString::fromStdString(text));
}

// Looks for an exact name in the current view. It expands the item's section, scrolls it into view
// and syncs the bar, then presses at the centre of the name cell and releases at -1,-1. The
// release result is dropped, so no editor opens. The answer is whether that item ended up
// selected.
bool ParameterGrid::SelectParameter(const std::string& name) {
    for (const auto& section : mModel.ViewSet().Sections()) {
        for (const auto& item : section->mItems) {
            if (item->mParam->mName != name) {
                continue;
            }
            section->mCollapsed = false;
            mModel.UpdateScrollBar();
            mModel.EnsureVisible(*item);
            SyncScrollBar();
            const GridRect& r = item->mNameRect;
            LeftDown(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            mModel.MouseUp(-1, -1);
            return mModel.SelectedItem() == item.get();
        }
    }
    return false;
}

// Selects the parameter, then commits the text through the same path an edit box uses, without
// opening one.
bool ParameterGrid::EditValue(const std::string& name, const std::string& text) {
    if (!SelectParameter(name)) {
        return false;
    }
    OnTextCommitted(QString::fromStdString(text));
    return true;
}

// ---- Notifications ----------------------------------------------------------------------------

void ParameterGrid::OnGridEnumChanged(int rowId, const std::string& name) {
    // ParameterDlg forwards these signals to its listener by name.
    emit enumChanged(rowId, QString::fromStdString(name));
}
void ParameterGrid::OnGridTextChanged(int rowId, const std::string& name) {
    emit textChanged(rowId, QString::fromStdString(name));
}
void ParameterGrid::OnGridBoolChanged(int rowId, const std::string& name) {
    emit boolChanged(rowId, QString::fromStdString(name));
}
void ParameterGrid::OnGridSelectionChanged(int rowId, const char* name) {
    // A null name from the model becomes an empty QString.
    emit selectionChanged(rowId, name != nullptr ? QString::fromUtf8(name) : QString());
}

} // namespace Grid_2_3
