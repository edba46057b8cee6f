#pragma once
// Widgets for controls Qt has no direct twin of: shapes, lines, picture boxes, the tab
// strip (tabs over a client area) and the up-down arrows; and a combo box that builds
// its drop-down list when it first opens.
#include <QComboBox>
#include <QFrame>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class QTabBar;
class QToolButton;

namespace vrx::ui {

class Shape;
class Line;
class PictureBox;

class ShapeWidget : public QWidget {
public:
    ShapeWidget(Shape& s, QWidget* parent);
    // Repaints when the shape's look differs from the one it last showed (a colour that
    // went and came back between two paints costs nothing).
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::array<int64_t, 8> look() const;
    Shape& s_;
    std::optional<std::array<int64_t, 8>> shown_;
};

// Covers the bounding box of the line (the host places it); draws from (X1,Y1) to (X2,Y2).
class LineWidget : public QWidget {
public:
    LineWidget(Line& l, QWidget* parent);
    // The line's ends in this widget's coordinates.
    void setEnds(QPoint a, QPoint b) {
        a_ = a;
        b_ = b;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Line& l_;
    QPoint a_, b_;
};

// A container that shows its picture at the top-left corner, unscaled.
class PictureWidget : public QFrame {
public:
    explicit PictureWidget(QWidget* parent) : QFrame(parent) {}
    void setPicture(const QString& path);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap pixmap_;
};

// Tabs on top of a framed client area; children of the widget sit over the whole control.
class TabStripWidget : public QWidget {
public:
    explicit TabStripWidget(QWidget* parent);
    QTabBar* tabBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTabBar* bar_;
};

class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent);
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }
    void setHorizontal(bool h);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutButtons();
    QToolButton *up_, *down_;
    bool horizontal_ = false;
};

// A QComboBox builds its drop-down list (a window with an item view) as soon as its font
// is set, shown or not; this one builds it when the list first opens, in the font the
// box has then. Every other font change reaches QComboBox as usual.
class ComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;

protected:
    void changeEvent(QEvent* e) override;

private:
    bool listBuilt_ = false;
    bool fontPending_ = false;
};

}  // namespace vrx::ui
