#pragma once

#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tw::gallery {

// The pages the gallery writes: each is a name (its file name without ".png") and a function
// that builds a widget to photograph. Screens of later subsystems add pages of their own
// through an add…Pages(Gallery&) function called from main.cpp.
class Gallery {
public:
    using Build = std::function<QWidget*()>;

    // The widget is shown off-screen at its size hint (or `size` when given), photographed
    // and deleted.
    void add(QString name, Build build, QSize size = {});

    const std::vector<QString> names() const;
    // Writes every page (or only those named in `only`) to `directory`; returns the number
    // of pages that failed, after naming each on stderr.
    int renderAll(const QString& directory, qreal scale, const QStringList& only) const;

    static QImage photograph(QWidget* widget, QSize size, qreal scale);

private:
    struct Page {
        QString name;
        Build build;
        QSize size;
    };
    std::vector<Page> pages_;
};

// The design system: tokens, shared components, slider, pulse, ring, wave, artwork, symbols.
void addShellComponentPages(Gallery& gallery);
// The status item's popover in its states.
void addPopoverPages(Gallery& gallery);
// The first-run window: both steps and the permission cards' states.
void addOnboardingPages(Gallery& gallery);
// The main window: every section with the demo world and empty, ducking, an update known.
void addMainWindowPages(Gallery& gallery);

// The profiles, auto-duck and focus canvases and the application picker.
void addFeatureCanvasPages(Gallery& gallery);

// The status item's menu as Qt draws it in `palette`, with Whisper Mode off or on (for the
// status item's page).
QImage statusMenu(const QPalette& palette, bool whisperMode);

} // namespace tw::gallery
