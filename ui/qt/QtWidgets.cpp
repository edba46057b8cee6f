/*
 * Draws and lays out Qt widgets that stand in for controls. ShapeWidget and LineWidget paint from
 * a referenced model object and let mouse events pass through to what lies beneath. PictureWidget
 * draws a pixmap unscaled inside its frame. TabStripWidget keeps a QTabBar across its top and
 * paints a tab-widget frame below it. UpDownWidget splits itself between two auto-repeating arrow
 * buttons. ComboWidget holds back font changes from QComboBox until its popup first opens, then
 * replays one FontChange before showing the list.
 */
#include "ui/qt/QtWidgets.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>

#include "ui/Controls.h"
#include "ui/qt/QtColors.h"

namespace vrx::ui {

ShapeWidget::ShapeWidget(Shape& s, QWidget* parent) : QWidget(parent), s_(s) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Packs every property that affects painting into one array, colours widened to int64_t, so two
// looks compare in a single equality test.
std::array<int64_t, 8> ShapeWidget::look() const {
    return {s_.ShapeType, s_.BackStyle, int64_t{s_.BackColor}, s_.FillStyle, int64_t{s_.FillColor}, s_.BorderStyle,
            s_.BorderWidth, int64_t{s_.BorderColor}};
}

void ShapeWidget::refresh() {
    const auto now = look();
    // shown_ starts empty, so the first refresh before any paint always schedules an update.
    if (shown_ == now) return;
    shown_ = now;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    // Recording the look at paint time lets a later refresh with the same values skip the repaint,
    // even when refresh never ran.
    shown_ = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, s_.ShapeType == vbShapeOval || s_.ShapeType == vbShapeCircle ||
                                                s_.ShapeType >= vbShapeRoundedRectangle);
    // No border when BorderStyle is 0; otherwise at least 1 pixel, so BorderWidth 0 with a border
    // style still gives 1.
    const int bw = s_.BorderStyle == 0 ? 0 : std::max<int>(1, s_.BorderWidth);
    // A stroke is centred on the path, so inset by half the pen: bw 4 on a 100x60 widget gives a
    // rect at (2,2) of 96x56 and the border stays inside.
    QRectF r = QRectF(rect()).adjusted(bw / 2.0, bw / 2.0, -bw / 2.0, -bw / 2.0);
    const int kind = s_.ShapeType;
    if (kind == vbShapeSquare || kind == vbShapeCircle || kind == vbShapeRoundedSquare) {
        // Square kinds take the shorter side, centred: 96x56 becomes 56x56 at (22,2).
        const double side = std::min(r.width(), r.height());
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    QPainterPath path;
    if (kind == vbShapeOval || kind == vbShapeCircle)
        path.addEllipse(r);
    else if (kind == vbShapeRoundedRectangle || kind == vbShapeRoundedSquare)
        path.addRoundedRect(r, std::min(r.width(), r.height()) / 6, std::min(r.width(), r.height()) / 6);
    else
        path.addRect(r);
    // Back colour goes down first and the solid fill over it, so FillColor wins when both apply.
    if (s_.BackStyle == 1) p.fillPath(path, toQColor(s_.BackColor));
    if (s_.FillStyle == vbFSSolid) p.fillPath(path, toQColor(s_.FillColor));
    if (bw > 0) {
        p.setPen(QPen(toQColor(s_.BorderColor), bw));
        p.drawPath(path);
    }
}

LineWidget::LineWidget(Line& l, QWidget* parent) : QWidget(parent), l_(l) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(toQColor(l_.BorderColor), std::max<int>(1, l_.BorderWidth)));
    // Ends come from setEnds and stay at their defaults until it is called.
    p.drawLine(a_, b_);
}

void PictureWidget::setPicture(const QString& path) {
    // An empty path clears the picture; a file that fails to load also leaves a null pixmap, and
    // then only the frame is painted.
    pixmap_ = path.isEmpty() ? QPixmap() : QPixmap(path);
    update();
}

void PictureWidget::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (pixmap_.isNull()) return;
    QPainter p(this);
    // Drawn at contentsRect's corner so the picture sits inside the frame's border.
    p.drawPixmap(contentsRect().topLeft(), pixmap_);
}

TabStripWidget::TabStripWidget(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    // No base line under the tabs, and tabs keep their natural width instead of stretching across
    // the bar.
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
}

void TabStripWidget::resizeEvent(QResizeEvent*) {
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
}

void TabStripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // The frame starts one pixel above the bar's bottom edge so the tab and frame borders overlap.
    opt.rect = QRect(0, bar_->height() - 1, width(), height() - bar_->height() + 1);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

UpDownWidget::UpDownWidget(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // Held buttons keep emitting clicks; NoFocus keeps keyboard focus off them.
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);
}

void UpDownWidget::setHorizontal(bool h) {
    horizontal_ = h;
    up_->setArrowType(h ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(h ? Qt::LeftArrow : Qt::DownArrow);
    layoutButtons();
}

void UpDownWidget::resizeEvent(QResizeEvent*) { layoutButtons(); }

void UpDownWidget::layoutButtons() {
    if (horizontal_) {
        // Odd sizes give the extra pixel to the second button: width 21 splits into 10 and 11.
        down_->setGeometry(0, 0, width() / 2, height());
        up_->setGeometry(width() / 2, 0, width() - width() / 2, height());
    } else {
        up_->setGeometry(0, 0, width(), height() / 2);
        down_->setGeometry(0, height() / 2, width(), height() - height() / 2);
    }
}

// ---------------------------------------------------------------- combo box

void ComboWidget::changeEvent(QEvent* e) {
    // Before the list exists, the change only marks a pending font, refreshes the size hint and
    // goes to QWidget, bypassing QComboBox's handling.
    if (e->type() == QEvent::FontChange && !listBuilt_) {
        fontPending_ = true;  // caught up with when the list is built
        updateGeometry();
        QWidget::changeEvent(e);
        return;
    }
    QComboBox::changeEvent(e);
}

void ComboWidget::showPopup() {
    // Set first so every later font change goes straight to QComboBox.
    listBuilt_ = true;
    if (fontPending_) {
        // What QComboBox does on a change of type: its size hint, the list's type and layout.
        fontPending_ = false;
        QEvent font(QEvent::FontChange);
        QComboBox::changeEvent(&font);
    }
    QComboBox::showPopup();
}

}  // namespace vrx::ui
