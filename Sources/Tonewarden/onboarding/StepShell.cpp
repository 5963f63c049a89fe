/*
 * Builds the step frame around one vertical layout. Its margins come from the class constants, and
 * its spacing is the constructor's value rounded to whole points. The add methods append to that
 * layout in the order they are called.
 */
#include "Tonewarden/onboarding/StepShell.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

StepShell::StepShell(qreal spacing, QWidget* parent)
    : QWidget(parent)
    , spacing_(spacing)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(sideMargin, topMargin, sideMargin, bottomMargin);
    layout_->setSpacing(int(std::lround(spacing)));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the wrapped labels inside report the extra height a narrow width
    // needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StepShell::addElement(QWidget* element)
{
    // Added without stretch, so the element keeps the width of its own hint.
    layout_->addWidget(element, 0, Qt::AlignHCenter);
}

void StepShell::addWideElement(QWidget* element)
{
    // The element takes the width first (up to its maximum), the two margins share the rest.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(element, 1000);
    row->addStretch(1);
    layout_->addLayout(row);
}

void StepShell::addSpaceBelow(int points)
{
    layout_->addSpacing(points);
}

} // namespace tw
