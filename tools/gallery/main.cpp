// gallery OUTDIR [--scale N] [--only PAGE]...: renders every component and screen to PNG
// files for people to look at, on the offscreen platform, with time held still.
#include "Gallery.h"

#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/Transition.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tonewarden");
    tw::ApplicationLook::apply(app);
    if (QFontDatabase::families().contains("DejaVu Sans")) {
        QFont font("DejaVu Sans");
        font.setPixelSize(13);
        QApplication::setFont(font);
    }

    QStringList args = app.arguments().mid(1);
    QString outDir;
    qreal scale = 1;
    QStringList only;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--scale" && i + 1 < args.size())
            scale = args[++i].toDouble();
        else if (args[i] == "--only" && i + 1 < args.size())
            only << args[++i];
        else if (outDir.isEmpty() && !args[i].startsWith("--"))
            outDir = args[i];
        else
            outDir.clear(), i = int(args.size());
    }
    if (outDir.isEmpty() || !(scale > 0)) {
        std::fprintf(stderr, "usage: gallery OUTDIR [--scale N] [--only PAGE]...\n");
        return 2;
    }

    // Deterministic pictures: a fixed moment for every animation, transitions at their ends.
    tw::AnimationClock::shared().freeze(800000000.3);
    tw::Transition::setEnabled(false);

    tw::gallery::Gallery gallery;
    tw::gallery::addShellComponentPages(gallery);
    tw::gallery::addPopoverPages(gallery);
    tw::gallery::addOnboardingPages(gallery);
    tw::gallery::addMainWindowPages(gallery);
    tw::gallery::addFeatureCanvasPages(gallery);
    return gallery.renderAll(outDir, scale, only) == 0 ? 0 : 1;
}
