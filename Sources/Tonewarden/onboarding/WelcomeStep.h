#pragma once

#include "Tonewarden/onboarding/StepShell.h"

namespace tw {

class FeaturePill;

// The first step of the first-run window: the wordmark, the promise, a short explanation and
// the three headline features. It has no controls and reads no state. Main thread only.
class WelcomeStep final : public StepShell {
    Q_OBJECT
public:
    explicit WelcomeStep(QWidget* parent = nullptr);

    static const QString& headline();
    static const QString& explanation();
    struct Feature {
        QString icon;
        QString text;
    };
    static const std::vector<Feature>& features();

    static constexpr int wordmarkHeight = 56;
    static constexpr int explanationMaxWidth = 480;
};

} // namespace tw
