#include "Tonewarden/mainwindow/SettingsCanvasHeader.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/shell/DesignSystem.h"
#include "Tonewarden/shell/SectionCaps.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tw {

SettingsCanvasHeader::SettingsCanvasHeader(const QString& caps, const QString& title, const QString& explanation, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new SectionCaps(caps, this));
    QFont titleFont = Font::displayXL();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    column->addWidget(CanvasText::label(title, titleFont, Color::textPrimary(), this));
    auto* body = CanvasText::label(explanation, Font::bodyText(), Color::textSecondary(), this);
    body->setWordWrap(true);
    body->setMaximumWidth(540);
    column->addWidget(body);
}

} // namespace tw
