/*
 * Builds the section heading label. Every text goes through setCapsText, which upper-cases it.
 */
#include "Tonewarden/design/SectionCaps.h"

#include "Tonewarden/design/DesignSystem.h"

namespace tw {

SectionCaps::SectionCaps(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Unqualified font() resolves to the static SectionCaps::font, which adds the tracking, not to
    // QWidget::font.
    setFont(font());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Color::textTertiary());
    setPalette(palette);
    setCapsText(text);
}

void SectionCaps::setCapsText(const QString& text)
{
    setText(text.toUpper());
}

QFont SectionCaps::font()
{
    QFont caps = Font::sectionCaps();
    caps.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return caps;
}

} // namespace tw
