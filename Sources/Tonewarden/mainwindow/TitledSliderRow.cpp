/*
 * Builds a labelled slider row: a header with the label and a right-aligned value text, the slider
 * beneath, and an optional wrapped caption. Edits flow out through the slider's valueEdited into
 * edited. Values flow in only through showValue, which moves the slider and sets both copies of
 * the text without raising an edit.
 */
#include "Tonewarden/mainwindow/TitledSliderRow.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tw {

TitledSliderRow::TitledSliderRow(const QString& label, const QString& caption, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    label_ = CanvasText::label(label, Font::bodyEmphasis(), Color::textPrimary());
    QFont metric = Font::metricLarge();
    // Asks the font matcher to prefer a fixed-pitch face for the value text.
    metric.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    display_ = CanvasText::label(QString(), metric, Color::textPrimary());
    // The fixed horizontal policy keeps the display at its hint width, and the stretch before it
    // pushes it to the right edge.
    display_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(label_);
    header->addStretch(1);
    header->addWidget(display_);
    column->addLayout(header);

    slider_ = new LevelSlider(this);
    slider_->setRange(0, 1);
    slider_->setFixedHeight(20);
    // The slider takes the row's label as its accessible name.
    slider_->setAccessibleName(label);
    column->addWidget(slider_);
    connect(slider_, &LevelSlider::valueEdited, this, &TitledSliderRow::edited);

    // The caption exists only for non-empty text; otherwise caption_ stays null and captionText
    // returns an empty string.
    if (!caption.isEmpty()) {
        caption_ = CanvasText::label(caption, Font::caption1(), Color::textTertiary());
        caption_->setWordWrap(true);
        column->addWidget(caption_);
    }
}

void TitledSliderRow::showValue(double position, const QString& display)
{
    slider_->showModelValue(position);
    slider_->setValueText(display);
    // The text is set only when it changes, so an unchanged value leaves the label untouched.
    if (display_->text() != display)
        display_->setText(display);
}

QString TitledSliderRow::labelText() const
{
    return label_->text();
}

QString TitledSliderRow::displayText() const
{
    return display_->text();
}

QString TitledSliderRow::captionText() const
{
    return caption_ ? caption_->text() : QString();
}

} // namespace tw
