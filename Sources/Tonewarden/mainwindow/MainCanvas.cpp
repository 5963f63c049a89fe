#include "Tonewarden/mainwindow/MainCanvas.h"

#include "Tonewarden/mainwindow/ActivityCanvas.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/MixerCanvas.h"
#include "Tonewarden/mainwindow/PlaceholderCanvas.h"
#include "Tonewarden/mainwindow/PreferencesCanvas.h"

#include <QVBoxLayout>

namespace tw {

MainCanvas::MainCanvas(MainWindowContext& context, MainWindowSection section, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , section_(section)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    canvas_ = build(section, context_, this);
    layout->addWidget(canvas_);
}

void MainCanvas::setSection(MainWindowSection section)
{
    section_ = section;
    QWidget* next = build(section, context_, this);
    layout()->replaceWidget(canvas_, next);
    // Deleted at once so its timers, polls and subscriptions stop before the next one starts.
    delete canvas_;
    canvas_ = next;
    canvas_->show();
}

QWidget* MainCanvas::build(MainWindowSection section, MainWindowContext& context, QWidget* parent)
{
    switch (section) {
    case MainWindowSection::mixer:
        return new MixerCanvas(context, parent);
    case MainWindowSection::activity:
        return new ActivityCanvas(context, parent);
    case MainWindowSection::settings:
        return new PreferencesCanvas(context, parent);
    // The profiles, auto-duck and focus canvases (ProfilesCanvas, AutoDuckCanvas and
    // FocusCanvas, each built as `(context, parent)`) take these places when they land.
    case MainWindowSection::profiles:
    case MainWindowSection::duck:
    case MainWindowSection::focus:
        return new PlaceholderCanvas(QString::fromStdString(MainWindowSections::rawValue(section)), parent);
    }
    return new PlaceholderCanvas(QString(), parent);
}

} // namespace tw
