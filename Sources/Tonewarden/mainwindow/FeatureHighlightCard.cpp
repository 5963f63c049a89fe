/*
 * Builds a feature card on CardFrame: a symbol badge and state tag in the top row, then the title
 * and a description of fixed height, with a trailing stretch taking any extra height. setState
 * stores the active flag and updates the tag's text, accent and marker, using the feature's accent
 * only while active.
 */
#include "Tonewarden/mainwindow/FeatureHighlightCard.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/SymbolBadge.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/StatusTag.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tw {

FeatureHighlightCard::FeatureHighlightCard(const QString& icon, const QColor& accent, const QString& title,
    const QString& description, QWidget* parent)
    : CardFrame(Color::white(0.035), Color::cardStroke(), Corner::tile, parent)
    , accent_(accent)
{
    // Fill, outline and shadow lift together on a firm spring.
    setHoverColors(Color::white(0.05), Color::cardStrokeHover(), Motion::spring(0.25, Motion::Damping::firm));
    setElevation(Elevation::resting(), Elevation::hover());
    setMinimumHeight(minimumCardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(new SymbolBadge({ 38, 10, Color::at(accent, 0.16), 16, accent }, icon, this));
    top->addStretch(1);
    // The tag starts empty and grey until setState gives it text.
    tag_ = new StatusTag(QString(), Color::textSecondary(), false, false, this);
    top->addWidget(tag_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(CanvasText::label(title, Font::cardTitle(), Color::textPrimary(), this));
    QLabel* body = CanvasText::label(description, Font::bodyText(), Color::textSecondary(), this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most three lines: the rest is cut.
    // Wrapped text is laid out with a small margin above the first line.
    int threeLines = QFontMetrics(Font::bodyText()).lineSpacing() * 3 + 4;
    body->setMaximumHeight(threeLines);
    body->setMinimumHeight(threeLines);
    // The Ignored horizontal policy keeps a long description from widening the card.
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(body);
    column->addLayout(text);
    column->addStretch(1);
}

void FeatureHighlightCard::setState(const QString& state, bool isActive)
{
    active_ = isActive;
    tag_->setText(state);
    tag_->setAccent(isActive ? accent_ : Color::textSecondary());
    tag_->setMarker(isActive, isActive);
}

QString FeatureHighlightCard::stateText() const
{
    return tag_->text();
}

} // namespace tw
