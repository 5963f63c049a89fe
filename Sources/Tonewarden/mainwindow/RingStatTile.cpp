/*
 * Builds a stat card: a ring gauge with a symbol at its centre on the left, and a large number
 * over a caption on the right. The constructor lays out the widgets and then hands the first
 * content to setContent, which every later update also goes through. The accessors read back what
 * the ring and the labels show now.
 */
#include "Tonewarden/mainwindow/RingStatTile.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/RingProgress.h"
#include "Tonewarden/design/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tw {

RingStatTile::RingStatTile(const Content& content, QWidget* parent)
    : CardFrame(Color::cardBG(), Color::cardStroke(), Corner::tile, parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    row->setSpacing(int(Spacing::l));
    ring_ = new RingProgress(this);
    ring_->setTrackColor(Color::white(0.06));
    ring_->setLineWidth(5);
    ring_->setAnimate(true);
    // A 56-point ring with its stroke centred on the frame's circle.
    ring_->setFixedSize(56 + 5, 56 + 5);
    row->addWidget(ring_, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QFont number = Font::system(28, Font::Weight::semibold, Font::Design::rounded);
    value_ = CanvasText::label(QString(), number, Color::textPrimary(), this);
    text->addWidget(value_);
    label_ = CanvasText::label(QString(), Font::caption1(), Color::textSecondary(), this);
    text->addWidget(label_);
    row->addLayout(text);
    row->addStretch(1);
    // Last, because setContent writes into ring_, value_ and label_, which must exist by then.
    setContent(content);
}

void RingStatTile::setContent(const Content& content)
{
    // The centre symbol is rebuilt only when there is none yet or the icon name changes, so an
    // update that keeps the icon reuses the existing view. The cast relies on the centre always
    // being a SymbolView, which is the only kind set here.
    if (!ring_->center() || static_cast<SymbolView*>(ring_->center())->name() != content.icon)
        ring_->setCenter(new SymbolView(content.icon, 14, content.ringColor));
    // The colour is set even on a reused symbol, so a new ringColor with the same icon still
    // repaints it.
    static_cast<SymbolView*>(ring_->center())->setColor(content.ringColor);
    ring_->setFillColor(content.ringColor);
    ring_->setProgress(content.progress);
    value_->setText(content.value);
    label_->setText(content.label);
}

QString RingStatTile::valueText() const
{
    return value_->text();
}

QString RingStatTile::labelText() const
{
    return label_->text();
}

double RingStatTile::progress() const
{
    return ring_->progress();
}

} // namespace tw
