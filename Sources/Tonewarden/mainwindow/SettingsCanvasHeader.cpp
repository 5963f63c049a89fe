/*
 * Stacks a section header over a word-wrapped explanation. resizeEvent keeps the explanation tall
 * enough to show all of its wrapped lines at the width it ends up with.
 */
#include "Tonewarden/mainwindow/SettingsCanvasHeader.h"

#include "Tonewarden/mainwindow/CanvasParts.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

SettingsCanvasHeader::SettingsCanvasHeader(const QString& caps, const QString& title, const QString& explanation, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(CanvasParts::header(caps, title, this));
    body_ = CanvasText::label(explanation, Font::bodyText(), Color::textSecondary(), this);
    body_->setWordWrap(true);
    body_->setMaximumWidth(540);
    column->addWidget(body_);
}

void SettingsCanvasHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A wrapped label's height depends on the width it finally gets; ask for all its lines.
    const int needed = body_->heightForWidth(std::min(width(), body_->maximumWidth()));
    // heightForWidth can return a non-positive value when it has no answer, so that case is
    // skipped. Equal values are not set again, so a resize does not queue another layout pass for
    // no change. Example: at width 800 the height is asked for 540 points.
    if (needed > 0 && body_->minimumHeight() != needed)
        body_->setMinimumHeight(needed);
}

} // namespace tw
