/*
 * Builds the welcome step on a StepShell with 22-point spacing: the wordmark, 8 extra points, then
 * the headline-and-explanation block and a row of feature pills, each made by a helper here. The
 * texts and the feature list are static accessors built once on first use and returned by
 * reference, so the helpers and any other reader share the same strings.
 */
#include "Tonewarden/onboarding/WelcomeStep.h"

#include "Tonewarden/onboarding/FeaturePill.h"
#include "Tonewarden/onboarding/OnboardingStyle.h"
#include "Tonewarden/onboarding/WrappingLabel.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Wordmark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tw {

namespace {

QWidget* promise()
{
    // Returns an unparented block; addElement hands it to the shell's layout, which takes
    // ownership.
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* headline = new WrappingLabel(WelcomeStep::headline(), Font::system(26, Font::Weight::semibold),
        Color::textPrimary(), Qt::AlignHCenter);
    headline->setTracking(-0.5);
    headline->setObjectName("headline");
    layout->addWidget(headline, 0, Qt::AlignHCenter);

    auto* explanation = new WrappingLabel(WelcomeStep::explanation(), OnboardingStyle::title3(),
        Color::textSecondary(), Qt::AlignHCenter);
    // The cap makes the explanation wrap in a narrower column than the headline.
    explanation->setMaximumWidth(WelcomeStep::explanationMaxWidth);
    explanation->setObjectName("explanation");
    layout->addWidget(explanation, 0, Qt::AlignHCenter);
    return block;
}

QWidget* pills()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // One pill per entry in features(), in list order; the row does not wrap, so it grows wider
    // with each entry.
    for (const auto& feature : WelcomeStep::features())
        layout->addWidget(new FeaturePill(feature.icon, feature.text), 0, Qt::AlignVCenter);
    return row;
}

} // namespace

WelcomeStep::WelcomeStep(QWidget* parent)
    : StepShell(22, parent)
{
    auto* wordmark = new Wordmark(wordmarkHeight, Color::textPrimary());
    addElement(wordmark);
    // Widens the gap between the wordmark and the promise by 8 points.
    addSpaceBelow(8);
    addElement(promise());
    addElement(pills());
}

const QString& WelcomeStep::headline()
{
    static const QString text = QStringLiteral("The per-app volume mixer Linux forgot to ship.");
    return text;
}

const QString& WelcomeStep::explanation()
{
    // fromUtf8 decodes the literal's UTF-8 bytes, including the escaped em dash, into the QString.
    static const QString text = QString::fromUtf8(
        "Find the app that's making noise. Auto-duck music when calls start. One slider per app \u2014 finally.");
    return text;
}

const std::vector<WelcomeStep::Feature>& WelcomeStep::features()
{
    // The order here is the order of the pills from left to right.
    static const std::vector<Feature> list {
        { "bolt.fill", "Mystery Sound Finder" },
        { "waveform.badge.minus", "Auto-Duck calls" },
        { "moon.fill", "Focus profiles" },
    };
    return list;
}

} // namespace tw
