#include "Tonewarden/mainwindow/MainCanvas.h"

#include "Tonewarden/mainwindow/ActivityCanvas.h"
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"
#include "Tonewarden/mainwindow/FocusCanvas.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/MixerCanvas.h"
#include "Tonewarden/mainwindow/PlaceholderCanvas.h"
#include "Tonewarden/mainwindow/PreferencesCanvas.h"
#include "Tonewarden/mainwindow/ProfilesCanvas.h"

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
    case MainWindowSection::profiles:
        return new ProfilesCanvas(context, parent);
    case MainWindowSection::duck:
        return new AutoDuckCanvas(context, parent);
    case MainWindowSection::focus:
        return new FocusCanvas(context, parent);
    }
    return new PlaceholderCanvas(QString(), parent);
}

} // namespace tw
