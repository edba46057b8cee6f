// The Qt host: model properties mirrored onto the widgets.
#include "ui/qt/QtHost.h"
#include "ui/qt/QtHostSupport.h"

namespace vrx::ui {

using namespace qthost;

// ---------------------------------------------------------------- mirroring

bool QtHost::deferrable(const Control& c, const Change& ch) {
    const PropId id = ch.id;
    // Colours can wait for most kinds because they only change how the widget is drawn.
    const bool colour = id == PropId::BackColor || id == PropId::ForeColor;
    // A tip only matters once the pointer rests on the control: a page that writes a
    // live value into a tip does not make every other deferred value reach its widget at once.
    if (id == PropId::ToolTipText) return true;
    switch (c.kind()) {
        case ControlKind::TextBox: return id == PropId::Text || colour;
        case ControlKind::Label: return id == PropId::Caption || colour;
        case ControlKind::CheckBox:
        case ControlKind::OptionButton: return id == PropId::Value || colour;
        case ControlKind::ProgressBar: return id == PropId::Value;
        case ControlKind::Shape: return colour || id == PropId::FillColor || id == PropId::BorderColor;
        case ControlKind::Grid:
            // Only a single cell (a and b both 0 or more) can wait; whole-grid changes use a < 0
            // and go through at once.
            return (id == PropId::Cell || id == PropId::CellBackColor || id == PropId::CellForeColor) && ch.a >= 0 && ch.b >= 0;
        default: return false;
    }
}

void QtHost::defer(Control& c, const Change& ch) {
    // The key holds control, property and the a and b indexes, so each grid cell is its own entry,
    // and repeats of one cell collapse into one.
    const DeferredKey k{&c, static_cast<int>(ch.id), ch.a, ch.b};
    auto it = deferred_.find(k);
    if (it != deferred_.end()) {
        *it = ch;
        return;
    }
    deferred_.insert(k, ch);
    deferredOrder_.append(k);
    if (!deferTimer_) {
        // The timer is made on first use, with the host as its parent.
        deferTimer_ = new QTimer(this);
        deferTimer_->setSingleShot(true);
        deferTimer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
        connect(deferTimer_, &QTimer::timeout, this, [this] { applyDeferred(); });
    }
    // The first change after a quiet moment shows at the next turn; while changes keep
    // coming, the widgets take the newest values at most every LIVE_PAINT_MS.
    if (!deferTimer_->isActive()) {
        // If the last apply was 10 ms ago, the timer waits LIVE_PAINT_MS − 10 ms; after
        // LIVE_PAINT_MS or more, or if nothing was ever applied, it waits 0.
        const qint64 since = deferredApplied_.isValid() ? deferredApplied_.elapsed() : LIVE_PAINT_MS;
        deferTimer_->start(int(std::clamp<qint64>(LIVE_PAINT_MS - since, 0, LIVE_PAINT_MS)));
    }
}

// Every deferred value onto its widget, in the order the values first changed.
void QtHost::applyDeferred() {
    // With nothing deferred, neither the timer nor the apply clock is touched.
    if (deferred_.isEmpty()) return;
    // Everything goes now, so a pending timeout would find nothing to do.
    if (deferTimer_) deferTimer_->stop();
    // The clock restarts, so the next burst is paced from this apply.
    deferredApplied_.start();
    // Both containers are taken before anything is applied, so any change deferred meanwhile
    // starts a new batch instead of joining the one being walked.
    const QList<DeferredKey> order = std::exchange(deferredOrder_, {});
    QHash<DeferredKey, Change> changes = std::exchange(deferred_, {});
    for (const DeferredKey& k : order) {
        auto it = changes.find(k);
        // Keys whose value forgetDeferred() removed are skipped; a key is appended only once, so
        // each value is applied once.
        if (it == changes.end()) continue;
        const Change ch = *it;
        changes.erase(it);
        // A control whose widget went meanwhile is only a key here: apply() looks it up first.
        apply(*const_cast<Control*>(k.control), ch);
    }
}

void QtHost::forgetDeferred(const Control& c) {
    // Only the values go; deferredOrder_ keeps the keys and applyDeferred() skips them.
    for (auto it = deferred_.begin(); it != deferred_.end();) {
        if (it.key().control == &c) it = deferred_.erase(it);
        else ++it;
    }
}

void QtHost::applyAll(Control& c) {
    QWidget* w = widgets_.value(&c);
    if (!w) return;
    // Width stands for the whole geometry, since applyCommon() applies Left, Top, Width and Height
    // together.
    for (PropId id : {PropId::Width, PropId::Enabled, PropId::BackColor, PropId::ToolTipText, PropId::FontSize, PropId::MousePointer})
        applyCommon(c, w, id);
    static const PropId kinds[] = {PropId::Text, PropId::Caption, PropId::Value, PropId::Alignment, PropId::BorderStyle,
                                   PropId::WordWrap, PropId::BackStyle, PropId::MaxLength, PropId::Locked, PropId::PasswordChar,
                                   PropId::Style, PropId::Picture, PropId::Items, PropId::ListIndex, PropId::Min,
                                   PropId::SmallChange, PropId::LargeChange, PropId::TickFrequency, PropId::Orientation,
                                   PropId::Tabs, PropId::Nodes, PropId::SelectedItem, PropId::Rows, PropId::Default,
                                   PropId::ScrollBars, PropId::SelStart};
    Mirror m(mirroring_);
    for (PropId id : kinds) {
        Change ch{id};
        // a = -1 asks for a full rebuild of grid rows, and NodesCleared rebuilds the whole tree.
        if (id == PropId::Items || id == PropId::Tabs) ch.a = -1;
        if (id == PropId::Nodes) ch.b = NodesCleared;
        if (id == PropId::Rows) ch.a = -1;
        applyKind(c, w, ch);
    }
    // Visibility comes last, so the widget is shown only once every other value is on it.
    applyCommon(c, w, PropId::Visible);
}

void QtHost::apply(Control& c, const Change& ch) {
    QWidget* w = widgets_.value(&c);
    // A control whose widget is gone, for example a deferred value that outlived it, changes
    // nothing.
    if (!w) return;
    Mirror m(mirroring_);
    // applyCommon() takes only the property id, so the ZOrder position travels in ch_position_: 0
    // raises, anything else lowers.
    if (ch.id == PropId::ZOrder) ch_position_ = ch.a;
    switch (ch.id) {
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height:
        case PropId::Enabled:
        case PropId::Visible:
        case PropId::ForeColor:
        case PropId::ToolTipText:
        case PropId::FontBold:
        case PropId::FontItalic:
        case PropId::FontUnderline:
        case PropId::FontSize:
        case PropId::FontName:
        case PropId::MousePointer:
        case PropId::Focus:
        case PropId::ZOrder:
        case PropId::Container: applyCommon(c, w, ch.id); break;
        case PropId::BackColor:
            applyCommon(c, w, ch.id);
            // A grid's cells are all applied again, since Rows with a = -1 is the full rebuild.
            if (c.kind() == ControlKind::Grid) applyKind(c, w, Change{PropId::Rows, -1});
            if (c.kind() == ControlKind::Shape) static_cast<ShapeWidget*>(w)->refresh();
            break;
        default: applyKind(c, w, ch); break;
    }
}

void QtHost::applyGeometry(Control& c, QWidget* w) {
    if (c.kind() == ControlKind::Line) {
        auto& l = static_cast<Line&>(c);
        // A line's widget covers both ends plus the border width (at least 1) on each side. Ends
        // at (10,10) and (50,30) with width 2 give the rect (8,8)–(52,32) and ends (2,2) and
        // (42,22); normalized() handles reversed ends.
        const int m = std::max<int>(1, l.BorderWidth);
        QPoint a(px(l.X1), px(l.Y1)), b(px(l.X2), px(l.Y2));
        QRect r = QRect(a, b).normalized().adjusted(-m, -m, m, m);
        w->setGeometry(r);
        static_cast<LineWidget*>(w)->setEnds(a - r.topLeft(), b - r.topLeft());
        return;
    }
    // Negative sizes are clamped to 0.
    w->setGeometry(px(c.Left), px(c.Top), std::max(0, px(c.Width)), std::max(0, px(c.Height)));
}

void QtHost::applyColors(Control& c, QWidget* w) {
    QPalette pal = w->palette();
    const QColor back = toQColor(c.BackColor), fore = toQColor(c.ForeColor);
    // The form's text colour holds while the control is usable; a disabled control
    // keeps the style's own disabled text colour, so it looks disabled whatever
    // colours the form gives it.
    const QPalette style = QApplication::palette(w);
    // The active and inactive text roles take the control's colour; the disabled role keeps the
    // style's own colour.
    auto text = [&pal, &style, &fore](QPalette::ColorRole role) {
        pal.setColor(QPalette::Active, role, fore);
        pal.setColor(QPalette::Inactive, role, fore);
        pal.setColor(QPalette::Disabled, role, style.color(QPalette::Disabled, role));
    };
    switch (c.kind()) {
        case ControlKind::TextBox:
        case ControlKind::ListBox:
        case ControlKind::TreeView:
        case ControlKind::Grid:
            // Editable and list-like kinds colour their base, not the window role.
            pal.setColor(QPalette::Base, back);
            text(QPalette::Text);
            break;
        case ControlKind::ComboBox:
            pal.setColor(QPalette::Base, back);
            pal.setColor(QPalette::Button, back);
            text(QPalette::Text);
            text(QPalette::ButtonText);
            break;
        case ControlKind::CommandButton:
            // A button's background is coloured only when Style is 1; otherwise only its text
            // colour changes.
            if (static_cast<CommandButton&>(c).Style == 1) pal.setColor(QPalette::Button, back);
            text(QPalette::ButtonText);
            break;
        // Shape, Line, ProgressBar and UpDown only repaint; their palette and background filling
        // stay as they are.
        case ControlKind::Shape: static_cast<ShapeWidget*>(w)->refresh(); return;
        case ControlKind::Line:
        case ControlKind::ProgressBar:
        case ControlKind::UpDown:
            w->update();
            return;
        default:
            pal.setColor(QPalette::Window, back);
            text(QPalette::WindowText);
            break;
    }
    // Each setPalette sends the widget a palette change, so an equal palette is not set again.
    if (pal != w->palette()) w->setPalette(pal);
    // A label fills its background only when BackStyle is not 0; slider and tab strip never fill;
    // every other kind does.
    const bool opaque = c.kind() == ControlKind::Label ? static_cast<Label&>(c).BackStyle != 0
                                                      : c.kind() != ControlKind::Slider && c.kind() != ControlKind::TabStrip;
    w->setAutoFillBackground(opaque);
}

void QtHost::applyFont(Control& c, QWidget* w) {
    QFont f = w->font();
    setFamily(f, c.FontName);
    // A size of 0 or less keeps the widget's current size.
    if (c.FontSize > 0) f.setPointSizeF(c.FontSize);
    f.setBold(c.FontBold);
    f.setItalic(c.FontItalic);
    f.setUnderline(c.FontUnderline);
    w->setFont(f);
    w->setProperty("vrxPointSize", f.pointSizeF());  // the form's size, before a caption is fitted
}

static bool hasCaption(const Control& c) {
    // These are the kinds whose captions fitCaption() shrinks or cuts.
    return c.kind() == ControlKind::Label || c.kind() == ControlKind::CommandButton || c.kind() == ControlKind::CheckBox ||
           c.kind() == ControlKind::OptionButton;
}

// Qt tells every widget of a new tip (an event each), even of the same one.
static void setTip(QWidget* w, const QString& tip) {
    if (w->toolTip() != tip) w->setToolTip(tip);
}

// A label's or a button's caption wider than the control is first shown in a
// slightly smaller type (down to four fifths of the form's size), so that a font
// wider than the one the form was laid out for still shows it whole; only beyond
// that it is cut with an ellipsis, and its tooltip then carries the whole text
// (before the control's own tip).
void QtHost::fitCaption(Control& c, QWidget* w) {
    QString full;
    int room = 0;
    if (c.kind() == ControlKind::Label) {
        auto& l = static_cast<Label&>(c);
        auto* q = static_cast<QLabel*>(w);
        full = withoutMnemonic(l.Caption);
        // Word-wrapped and auto-sized labels show the whole text without fitting.
        if (l.WordWrap || l.AutoSize) {
            q->setText(full);
            setTip(w, qs(c.ToolTipText));
            return;
        }
        room = q->contentsRect().width() - 2 * q->margin();
    } else if (c.kind() == ControlKind::CommandButton) {
        auto& b = static_cast<CommandButton&>(c);
        full = qs(b.Caption);
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                           w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        // The room is the width minus the button margin and frame on both sides.
        room = w->width() - 2 * margin;
    } else if (c.kind() == ControlKind::CheckBox || c.kind() == ControlKind::OptionButton) {
        full = qs(c.kind() == ControlKind::CheckBox ? std::string(static_cast<CheckBox&>(c).Caption)
                                                    : std::string(static_cast<OptionButton&>(c).Caption));
        const bool check = c.kind() == ControlKind::CheckBox;
        // The room is the width minus the indicator, its spacing to the text, and 2 more pixels.
        room = w->width() - w->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) -
               w->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, w) - 2;
    } else {
        // Other kinds only get their own tip.
        setTip(w, qs(c.ToolTipText));
        return;
    }
    // The text is measured without the mnemonic, but when not cut the widget shows the full
    // caption, so a button keeps its mnemonic.
    const QString plain = c.kind() == ControlKind::Label ? full : withoutMnemonic(ss(full));
    QFont font = w->font();
    const QVariant base = w->property("vrxPointSize");
    // Each fit starts from the form's size stored in vrxPointSize, not from a size shrunk by an
    // earlier fit; the first fit stores the current size.
    if (base.isValid() && base.toDouble() > 0) font.setPointSizeF(base.toDouble());
    else w->setProperty("vrxPointSize", font.pointSizeF());
    // Each width is measured once: laying a text out is most of what fitting it costs.
    int width = room > 0 ? QFontMetrics(font).horizontalAdvance(plain) : 0;
    if (room > 0 && font.pointSizeF() > 0 && width > room) {
        const double size = font.pointSizeF();
        // For a 10 pt caption the sizes tried are 9.5, 9, 8.5 and 8; the first that fits is kept,
        // and if 8 is still too wide the text stays at 8 pt and is cut.
        for (double scale : {0.95, 0.9, 0.85, 0.8}) {
            font.setPointSizeF(size * scale);
            width = QFontMetrics(font).horizontalAdvance(plain);
            if (width <= room) break;
        }
    }
    if (font != w->font()) w->setFont(font);
    const bool cut = room > 0 && width > room;
    const QString shown = cut ? QFontMetrics(font).elidedText(plain, Qt::ElideRight, room) : full;
    if (auto* q = qobject_cast<QLabel*>(w)) q->setText(shown);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(shown);
    QString tip = qs(c.ToolTipText);
    // When the caption is cut, the tip starts with the whole caption, above any tip of the
    // control's own.
    if (cut) tip = tip.isEmpty() ? plain : plain + "\n" + tip;
    setTip(w, tip);
}

void QtHost::applyCommon(Control& c, QWidget* w, PropId id) {
    switch (id) {
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height:
            applyGeometry(c, w);
            // The room changed, so the caption is fitted again.
            if (hasCaption(c)) fitCaption(c, w);
            break;
        case PropId::Enabled: w->setEnabled(c.Enabled); break;
        case PropId::Visible: w->setVisible(c.Visible); break;
        case PropId::BackColor:
        case PropId::ForeColor: applyColors(c, w); break;
        case PropId::ToolTipText: fitCaption(c, w); break;
        case PropId::FontBold:
        case PropId::FontItalic:
        case PropId::FontUnderline:
        case PropId::FontSize:
        case PropId::FontName:
            applyFont(c, w);
            if (hasCaption(c)) fitCaption(c, w);
            break;
        case PropId::MousePointer:
            // Each listed value maps to a Qt cursor; 0 falls back to the inherited cursor and any
            // other value shows an arrow.
            switch (c.MousePointer) {
                case 0: w->unsetCursor(); break;
                case 2: w->setCursor(Qt::CrossCursor); break;
                case 3: w->setCursor(Qt::IBeamCursor); break;
                case 11: w->setCursor(Qt::WaitCursor); break;
                case 13: w->setCursor(Qt::BusyCursor); break;
                default: w->setCursor(Qt::ArrowCursor); break;
            }
            break;
        case PropId::Focus:
            // A widget that already has the focus is not given it again.
            if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
            break;
        case PropId::ZOrder:
            if (isLightweight(c)) break;  // stays on its container's surface
            // ch_position_ is set by apply(); applyAll() never sends ZOrder.
            if (ch_position_ == 0) w->raise();
            else w->lower();
            break;
        case PropId::Container:
            if (QWidget* parent = parentWidgetFor(c)) {
                // Qt hides a widget it reparents, so geometry, now relative to the new parent, and
                // visibility are applied again.
                w->setParent(parent);
                applyGeometry(c, w);
                w->setVisible(c.Visible);
            }
            break;
        default: break;
    }
}

void QtHost::applyKind(Control& c, QWidget* w, const Change& ch) {
    const PropId id = ch.id;
    switch (c.kind()) {
        case ControlKind::TextBox: {
            auto& t = static_cast<TextBox&>(c);
            if (auto* le = qobject_cast<QLineEdit*>(w)) {
                // Signals are blocked, so the program's own value is not reported back as a user
                // edit.
                QSignalBlocker b(le);
                // An equal text is not set again, so the user's cursor stays where it is.
                if (id == PropId::Text && le->text() != qs(t.Text)) {
                    le->setText(qs(t.Text));
                    // A text the program writes is read from its first character.
                    if (!le->hasFocus()) le->setCursorPosition(0);
                }
                if (id == PropId::Locked) le->setReadOnly(t.Locked);
                // A MaxLength of 0 or less means no set limit and becomes 32767.
                if (id == PropId::MaxLength) le->setMaxLength(t.MaxLength > 0 ? t.MaxLength : 32767);
                if (id == PropId::Alignment) le->setAlignment(textAlignment(t.Alignment) | Qt::AlignVCenter);
                if (id == PropId::PasswordChar) le->setEchoMode(t.PasswordChar().empty() ? QLineEdit::Normal : QLineEdit::Password);
                if (id == PropId::BorderStyle) le->setFrame(t.BorderStyle != 0);
                if (id == PropId::SelStart || id == PropId::SelLength) {
                    // A positive SelLength selects from SelStart; otherwise only the cursor moves
                    // to SelStart.
                    if (t.SelLength > 0) le->setSelection(t.SelStart, t.SelLength);
                    else le->setCursorPosition(t.SelStart);
                }
            } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
                QSignalBlocker b(pe);
                if (id == PropId::Text) {
                    QString text = qs(t.Text);
                    // CR LF line ends become LF, so comparing with the widget's plain text finds
                    // no false difference.
                    text.replace("\r\n", "\n");
                    const QString before = pe->toPlainText();
                    if (before != text) {
                        pe->setPlainText(text);
                        // A log that grows on top shows its newest line at the top; any
                        // other text shows its end.
                        const bool onTop = !before.isEmpty() && text.size() > before.size() && text.endsWith(before);
                        pe->moveCursor(onTop ? QTextCursor::Start : QTextCursor::End);
                        // The cursor's line may stand half outside the view (the lines'
                        // height depends on the font): the scroll bar goes to its end, now
                        // and again once the new text is laid out.
                        QScrollBar* bar = pe->verticalScrollBar();
                        auto pin = [bar, onTop] { bar->setValue(onTop ? bar->minimum() : bar->maximum()); };
                        pin();
                        // With the scroll bar as context, the second pin is dropped if the bar is
                        // deleted first.
                        QTimer::singleShot(0, bar, pin);
                    }
                }
                if (id == PropId::Locked) pe->setReadOnly(t.Locked);
                if (id == PropId::ScrollBars) {
                    // A flag that is set forces its bar on; otherwise the bar shows only when it
                    // is needed.
                    pe->setVerticalScrollBarPolicy(t.ScrollBars & vbVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                    pe->setHorizontalScrollBarPolicy(t.ScrollBars & vbHorizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                }
            }
            break;
        }
        case ControlKind::Label: {
            auto& l = static_cast<Label&>(c);
            auto* q = static_cast<QLabel*>(w);
            if (id == PropId::Caption) {
                // fitCaption() sets the text (cut to the room when it must be): a label
                // sized to its text takes its size from the whole text first.
                if (l.AutoSize) {
                    q->setText(withoutMnemonic(l.Caption));
                    q->adjustSize();
                }
                fitCaption(c, w);
            }
            // Label text is always aligned to the top.
            if (id == PropId::Alignment) q->setAlignment(textAlignment(l.Alignment) | Qt::AlignTop);
            if (id == PropId::WordWrap) q->setWordWrap(l.WordWrap);
            if (id == PropId::BorderStyle) q->setFrameStyle(l.BorderStyle ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
            if (id == PropId::BackStyle) applyColors(c, w);
            break;
        }
        case ControlKind::CommandButton: {
            auto& b = static_cast<CommandButton&>(c);
            auto* q = static_cast<QPushButton*>(w);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Style) applyColors(c, w);
            // An empty Picture removes the icon; otherwise the icon loads from that path.
            if (id == PropId::Picture) q->setIcon(b.Picture().empty() ? QIcon() : QIcon(qs(b.Picture)));
            break;
        }
        case ControlKind::CheckBox: {
            auto& k = static_cast<CheckBox&>(c);
            auto* q = static_cast<QCheckBox*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Value) {
                // The box is tristate only while grayed, so otherwise a click moves only between
                // checked and unchecked.
                q->setTristate(k.Value == vbGrayed);
                q->setCheckState(k.Value == vbChecked ? Qt::Checked : k.Value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
            }
            break;
        }
        case ControlKind::OptionButton: {
            auto& o = static_cast<OptionButton&>(c);
            auto* q = static_cast<QRadioButton*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Value) q->setChecked(o.Value);
            break;
        }
        case ControlKind::ComboBox: {
            auto& k = static_cast<ComboBox&>(c);
            auto* q = static_cast<QComboBox*>(w);
            QSignalBlocker b(q);
            // The line edit's signals are blocked too, because setting the edit text emits from
            // it.
            std::optional<QSignalBlocker> b2;
            if (q->lineEdit()) b2.emplace(q->lineEdit());
            if (id == PropId::Style) {
                // Style 2 is the only non-editable style.
                q->setEditable(k.Style != 2);
                if (q->lineEdit()) {
                    q->lineEdit()->setCompleter(nullptr);
                    // The line edit is watched and connected only once. textEdited fires only on
                    // user edits, and the control is checked in widgets_ before its raw pointer is
                    // used.
                    if (!watched_.contains(q->lineEdit())) {
                        watch(q->lineEdit(), c);
                        connect(q->lineEdit(), &QLineEdit::textEdited, this, [this, pc = &c](const QString& t) {
                            if (!mirroring_ && widgets_.contains(pc)) static_cast<ComboBox*>(pc)->Text.set(ss(t), Origin::User);
                        });
                    }
                }
            }
            if (id == PropId::Items) {
                q->clear();
                for (const auto& item : k.items()) q->addItem(qs(item.text));
            }
            if (id == PropId::Items || id == PropId::ListIndex || id == PropId::Text || id == PropId::Style) {
                // The index is set only when it differs, and the edit text only for an editable
                // box whose text differs.
                if (q->currentIndex() != k.ListIndex) q->setCurrentIndex(k.ListIndex);
                if (q->isEditable() && q->currentText() != qs(k.Text)) q->setEditText(qs(k.Text));
            }
            break;
        }
        case ControlKind::ListBox: {
            auto& k = static_cast<ListBox&>(c);
            auto* q = static_cast<QListWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Items) {
                q->clear();
                for (const auto& item : k.items()) q->addItem(qs(item.text));
            }
            // The row is set both after a rebuild and on a plain index change.
            if (id == PropId::Items || id == PropId::ListIndex) q->setCurrentRow(k.ListIndex);
            break;
        }
        case ControlKind::Frame: {
            auto& f = static_cast<Frame&>(c);
            auto* q = static_cast<QGroupBox*>(w);
            if (id == PropId::Caption) q->setTitle(qs(f.Caption));
            // BorderStyle 0 draws a flat frame.
            if (id == PropId::BorderStyle) q->setFlat(f.BorderStyle == 0);
            break;
        }
        case ControlKind::PictureBox: {
            auto& p = static_cast<PictureBox&>(c);
            auto* q = static_cast<PictureWidget*>(w);
            if (id == PropId::Picture) q->setPicture(qs(p.Picture));
            if (id == PropId::BorderStyle) q->setFrameStyle(p.BorderStyle ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
            break;
        }
        case ControlKind::Shape: static_cast<ShapeWidget*>(w)->refresh(); break;
        case ControlKind::Line:
            // Only end-point and border-width changes move the widget; every change repaints it.
            if (id == PropId::X1 || id == PropId::Y1 || id == PropId::X2 || id == PropId::Y2 || id == PropId::BorderWidth) applyGeometry(c, w);
            w->update();
            break;
        case ControlKind::ProgressBar: {
            auto& p = static_cast<ProgressBar&>(c);
            auto* q = static_cast<QProgressBar*>(w);
            // The range is normalized, so Min greater than Max still gives a valid range.
            if (id == PropId::Min || id == PropId::Max) q->setRange(std::min<int>(p.Min, p.Max), std::max<int>(p.Min, p.Max));
            if (id == PropId::Min || id == PropId::Max || id == PropId::Value) q->setValue(p.Value);
            break;
        }
        case ControlKind::TabStrip: {
            auto& t = static_cast<TabStrip&>(c);
            QTabBar* bar = static_cast<TabStripWidget*>(w)->tabBar();
            QSignalBlocker b(bar);
            if (id == PropId::Tabs) {
                while (bar->count() > 0) bar->removeTab(0);
                for (const auto& cap : t.Tabs.captions()) bar->addTab(qs(cap));
                bar->setGeometry(0, 0, w->width(), bar->sizeHint().height());
            }
            // SelectedItem counts from 1 and the bar from 0: SelectedItem 1 selects tab index 0.
            if (id == PropId::Tabs || id == PropId::SelectedItem) bar->setCurrentIndex(t.SelectedItem - 1);
            break;
        }
        case ControlKind::Slider: {
            auto& s = static_cast<Slider&>(c);
            auto* q = static_cast<QSlider*>(w);
            QSignalBlocker b(q);
            // With Min 10, Max 0 and Value 3, the range is 0–10, the value shown is 10 + 0 − 3 =
            // 7, and the appearance is inverted, so the slider mirrors the model.
            const bool inverted = s.Min > s.Max;
            if (id == PropId::Min || id == PropId::Max) {
                q->setRange(std::min<int>(s.Min, s.Max), std::max<int>(s.Min, s.Max));
                q->setInvertedAppearance(inverted);
            }
            if (id == PropId::Min || id == PropId::Max || id == PropId::Value)
                q->setValue(inverted ? s.Min + s.Max - s.Value : s.Value);
            if (id == PropId::SmallChange) q->setSingleStep(s.SmallChange);
            if (id == PropId::LargeChange) q->setPageStep(s.LargeChange);
            if (id == PropId::TickFrequency) q->setTickInterval(s.TickFrequency);
            if (id == PropId::Orientation) q->setOrientation(s.Orientation ? Qt::Vertical : Qt::Horizontal);
            break;
        }
        case ControlKind::UpDown:
            if (id == PropId::Orientation) static_cast<UpDownWidget*>(w)->setHorizontal(static_cast<UpDown&>(c).Orientation != 0);
            break;
        case ControlKind::TreeView: {
            auto& t = static_cast<TreeView&>(c);
            auto* q = static_cast<QTreeWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Nodes) {
                // NodesCleared rebuilds the tree, NodesAdded and NodesRemoved change one node
                // (ch.item), and NodesEnsureVisible scrolls to one.
                if (ch.b == NodesCleared) {
                    rebuildTree(c, w);
                } else if (ch.b == NodesAdded) {
                    if (auto* n = static_cast<Node*>(const_cast<void*>(ch.item))) addNodeItem(c, w, *n);
                } else if (ch.b == NodesRemoved) {
                    QTreeWidgetItem* item = nodeItems_.value(static_cast<const Node*>(ch.item));
                    if (item) {
                        // Entries are forgotten before delete, because deleting an item also
                        // deletes its children.
                        forgetNodeItems(item);
                        delete item;
                    }
                } else if (ch.b == NodesEnsureVisible) {
                    if (QTreeWidgetItem* item = nodeItems_.value(static_cast<const Node*>(ch.item))) q->scrollToItem(item);
                }
            }
            if (id == PropId::Node) {
                auto* n = static_cast<Node*>(const_cast<void*>(ch.item));
                if (QTreeWidgetItem* item = nodeItems_.value(n)) applyNode(*n, item);
            }
            // Turning checkboxes on or off changes every node's item.
            if (id == PropId::Checkboxes)
                for (Node* n : t.Nodes.all())
                    if (QTreeWidgetItem* item = nodeItems_.value(n)) applyNode(*n, item);
            // The current item follows SelectedItem; a node with no item, or no selection, clears
            // the selection.
            if (id == PropId::SelectedItem || id == PropId::Nodes) {
                QTreeWidgetItem* sel = t.SelectedItem() ? nodeItems_.value(t.SelectedItem()) : nullptr;
                if (q->currentItem() != sel) {
                    if (sel) q->setCurrentItem(sel);
                    else q->clearSelection();
                }
            }
            break;
        }
        case ControlKind::Grid: {
            auto& g = static_cast<Grid&>(c);
            auto* q = static_cast<QTableWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Rows || id == PropId::Cols) {
                const int oldRows = q->rowCount(), oldCols = q->columnCount();
                // a = -1 re-applies every cell; otherwise only new rows and columns are filled. A
                // 3×2 grid grown to 5×2 applies rows 3 and 4, sets their heights, and sets no
                // column widths.
                const bool full = ch.a == -1;
                q->setRowCount(g.Rows);
                q->setColumnCount(g.Cols);
                for (int r = 0; r < g.Rows; ++r)
                    for (int k = 0; k < g.Cols; ++k)
                        if (full || r >= oldRows || k >= oldCols) applyCell(c, w, r, k);
                for (int k = (full ? 0 : oldCols); k < g.Cols; ++k) q->setColumnWidth(k, px(g.colWidth(k)));
                for (int r = (full ? 0 : oldRows); r < g.Rows; ++r) q->setRowHeight(r, px(g.rowHeight(r)));
            }
            // A Cell change with a < 0 means the whole grid.
            if (id == PropId::FixedRows || id == PropId::FixedCols || (id == PropId::Cell && ch.a < 0))
                for (int r = 0; r < g.Rows; ++r)
                    for (int k = 0; k < g.Cols; ++k) applyCell(c, w, r, k);
            if ((id == PropId::Cell || id == PropId::CellBackColor || id == PropId::CellForeColor) && ch.a >= 0) applyCell(c, w, ch.a, ch.b);
            if (id == PropId::ColWidth && ch.b >= 0) q->setColumnWidth(ch.b, px(g.colWidth(ch.b)));
            if (id == PropId::RowHeight && ch.a >= 0) q->setRowHeight(ch.a, px(g.rowHeight(ch.a)));
            // A column's alignment re-applies every cell of that column.
            if (id == PropId::ColAlignment && ch.b >= 0)
                for (int r = 0; r < g.Rows; ++r) applyCell(c, w, r, ch.b);
            if (id == PropId::Row || id == PropId::Col || id == PropId::Rows) {
                // The current cell is set only when it lies inside the grid.
                if (g.inside(g.Row, g.Col)) q->setCurrentCell(g.Row, g.Col);
            }
            break;
        }
        default: break;
    }
}

void QtHost::applyCell(Control& c, QWidget* w, int r, int col) {
    auto& g = static_cast<Grid&>(c);
    auto* q = static_cast<QTableWidget*>(w);
    QTableWidgetItem* item = q->item(r, col);
    const bool fixed = r < g.FixedRows || col < g.FixedCols;
    const std::string text = g.cellText(r, col);
    if (!item) {
        // Empty, non-fixed cells with no background colour of their own get no item at all.
        if (text.empty() && !fixed && !g.cellHasBackColor(r, col)) return;
        item = new QTableWidgetItem;
        q->setItem(r, col, item);
    }
    const QString t = qs(text);
    item->setText(t);
    item->setBackground(QBrush(toQColor(g.cellBackColor(r, col))));
    item->setForeground(QBrush(toQColor(g.cellForeColor(r, col))));
    // A fixed cell with the general alignment is left-aligned; all other cells take the column's
    // alignment for their text.
    item->setTextAlignment(fixed && g.colAlignment(col) == flexAlignGeneral ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                                             : flexAlignment(g.colAlignment(col), t));
}

void QtHost::rebuildTree(Control& c, QWidget* w) {
    auto* q = static_cast<QTreeWidget*>(w);
    // Node entries are forgotten before clear() deletes the items.
    for (int i = 0; i < q->topLevelItemCount(); ++i) forgetNodeItems(q->topLevelItem(i));
    q->clear();
    for (Node* n : static_cast<TreeView&>(c).Nodes.all()) addNodeItem(c, w, *n);
}

QTreeWidgetItem* QtHost::addNodeItem(Control& tree, QWidget* w, Node& n) {
    auto* q = static_cast<QTreeWidget*>(w);
    if (QTreeWidgetItem* existing = nodeItems_.value(&n)) return existing;
    auto* item = new QTreeWidgetItem;
    // The node's address is stored in the item so that a node can be found from its item.
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&n)));
    const auto& siblings = n.Parent() ? n.Parent()->children() : static_cast<TreeView&>(tree).Nodes.roots();
    // A node's place among its siblings is clamped to the items that exist: a node at index 3
    // whose parent has one child item goes in at 1.
    int pos = static_cast<int>(std::find(siblings.begin(), siblings.end(), &n) - siblings.begin());
    if (n.Parent()) {
        QTreeWidgetItem* parent = nodeItems_.value(n.Parent());
        // A missing parent item is made first, by recursion up the tree.
        if (!parent) parent = addNodeItem(tree, w, *n.Parent());
        parent->insertChild(std::min(pos, parent->childCount()), item);
    } else {
        q->insertTopLevelItem(std::min(pos, q->topLevelItemCount()), item);
    }
    nodeItems_.insert(&n, item);
    applyNode(n, item);
    return item;
}

void QtHost::applyNode(Node& n, QTreeWidgetItem* item) {
    QTreeWidget* q = item->treeWidget();
    item->setText(0, qs(n.Text));
    QFont f = q ? q->font() : QFont();
    f.setBold(n.Bold);
    item->setFont(0, f);
    // Without checkboxes the check role is cleared, so no box is drawn.
    if (n.tree().Checkboxes) item->setCheckState(0, n.Checked ? Qt::Checked : Qt::Unchecked);
    else item->setData(0, Qt::CheckStateRole, QVariant());
    item->setBackground(0, QBrush(toQColor(n.BackColor)));
    item->setForeground(0, QBrush(toQColor(n.ForeColor)));
    // The expanded state is set only when it differs.
    if (item->isExpanded() != n.Expanded) item->setExpanded(n.Expanded);
}

void QtHost::forgetNodeItems(QTreeWidgetItem* item) {
    // Entries are removed for the item and every descendant, depth first.
    if (Node* n = nodeOf(item)) nodeItems_.remove(n);
    for (int i = 0; i < item->childCount(); ++i) forgetNodeItems(item->child(i));
}

}  // namespace vrx::ui
