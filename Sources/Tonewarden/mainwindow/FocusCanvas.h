#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Date.h"
#include "Tonewarden/state/AppState.h"
#endif

#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QTimer;

namespace tw {

class CoalescedRefresh;
class FocusAppChooser;
class RingProgress;
class StyledButton;
class TitledSliderRow;
struct MainWindowContext;

// The "Focus" section: the focus timer's ring, which counts down once a second, its phase
// texts and buttons, the lengths of the focus block and the break, and the focus application
// chooser. The cycle itself lives in the state; every button calls one of its operations.
//
// Threads: main thread only.
class FocusCanvas final : public QWidget {
    Q_OBJECT

public:
    using Phase = AppState::PomodoroPhase;

    struct RingInfo {
        double progress = 0;
        QString label;
    };

    FocusCanvas(MainWindowContext& context, QWidget* parent = nullptr);
    ~FocusCanvas() override;

    // The ring's progress (not clamped) and centre label for a phase at a time.
    static RingInfo ringInfo(const Phase& phase, Date now, std::int64_t focusMinutes, std::int64_t breakMinutes);
    // Whole seconds as minutes and seconds, "24:59".
    static QString formatSeconds(double seconds);
    static QString primaryButtonLabel(const Phase& phase, std::int64_t focusMinutes);
    static QString phaseTitle(const Phase& phase);
    static QString phaseSubtitle(const Phase& phase);
    static QString ringCaption(const Phase& phase);
    // The slider mappings of the two lengths.
    static double focusPosition(std::int64_t minutes) { return double(minutes) / 60.0; }
    static std::int64_t focusMinutes(double position);
    static double breakPosition(std::int64_t minutes) { return double(minutes) / 30.0; }
    static std::int64_t breakMinutes(double position);

    // --- Actions
    void primaryAction();
    void cancel();
    void setFocusPosition(double position);
    void setBreakPosition(double position);

    // --- What the canvas shows
    // Re-reads the ring for the current time (the once-a-second refresh).
    void refreshRing();
    void flushRefresh();
    RingProgress* ring() const { return ring_; }
    QString ringLabel() const;
    QString ringCaptionText() const;
    QString titleText() const;
    QString subtitleText() const;
    StyledButton* primaryButton() const { return primary_; }
    bool showsCancel() const;
    TitledSliderRow* focusRow() const { return focusRow_; }
    TitledSliderRow* breakRow() const { return breakRow_; }
    FocusAppChooser* chooser() const { return chooser_; }

private:
    void refresh();

    MainWindowContext& context_;
    CoalescedRefresh* refresher_;
    QTimer* ringTimer_;
    RingProgress* ring_;
    QLabel* ringLabel_;
    QLabel* ringCaption_;
    QLabel* title_;
    QLabel* subtitle_;
    StyledButton* primary_;
    StyledButton* cancel_;
    TitledSliderRow* focusRow_;
    TitledSliderRow* breakRow_;
    FocusAppChooser* chooser_;
};

} // namespace tw
