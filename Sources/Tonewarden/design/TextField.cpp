#include "Tonewarden/design/TextField.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Surface.h"

#include <QPainter>

namespace tw {

TextField::TextField(Style style, const QFont& font, QWidget* parent)
    : QLineEdit(parent)
    , style_(style)
{
    setFrame(false);
    setFont(font);
    // The style's panel fills with Base: clear, so the card (or what holds a bare field) shows.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, Color::textPrimary());
    setPalette(colors);
    if (style_ == Style::boxed)
        setTextMargins(int(Spacing::m), int(Spacing::s), int(Spacing::m), int(Spacing::s));
}

namespace {

// QLineEdit keeps a point clear above and below its line of text.
constexpr int lineMargin = 1;

} // namespace

QSize TextField::sizeHint() const
{
    QMargins padding = textMargins();
    return { QLineEdit::sizeHint().width(),
        fontMetrics().height() + 2 * lineMargin + padding.top() + padding.bottom() };
}

QSize TextField::minimumSizeHint() const
{
    return { QLineEdit::minimumSizeHint().width(), sizeHint().height() };
}

void TextField::paintEvent(QPaintEvent* event)
{
    if (style_ == Style::boxed) {
        QPainter painter(this);
        Surface::paint(painter, rect(), Surface::Variant::plain, Corner::card);
    }
    QLineEdit::paintEvent(event);
}

} // namespace tw
