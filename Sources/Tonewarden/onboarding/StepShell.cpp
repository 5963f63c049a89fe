#include "Tonewarden/onboarding/StepShell.h"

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
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StepShell::addElement(QWidget* element)
{
    layout_->addWidget(element, 0, Qt::AlignHCenter);
}

void StepShell::addWideElement(QWidget* element)
{
    // Without an alignment the layout stretches the element to its maximum width and
    // centres it in what is left.
    layout_->addWidget(element);
}

void StepShell::addSpaceBelow(int points)
{
    layout_->addSpacing(points);
}

} // namespace tw
