/*
 * Keeps an ordered list of named pages, and on request builds each page's widget, renders it
 * off-screen into an image at a given scale and saves it as a PNG named after the page. Pages are
 * built and written one at a time, in the order they were added, and each widget is deleted before
 * the next page is built.
 */
#include "Gallery.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace tw::gallery {

void Gallery::add(QString name, Build build, QSize size)
{
    pages_.push_back({ std::move(name), std::move(build), size });
}

const std::vector<QString> Gallery::names() const
{
    std::vector<QString> result;
    for (const Page& page : pages_)
        result.push_back(page.name);
    return result;
}

QImage Gallery::photograph(QWidget* widget, QSize size, qreal scale)
{
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    // A page added without a size carries a default QSize, which is invalid, so the widget's own
    // size hint is used.
    widget->resize(size.isValid() ? size : widget->sizeHint());
    QApplication::processEvents();
    // The image holds scale times the widget's pixels and carries scale as its device pixel ratio,
    // so a 900 by 720 widget at scale 2 becomes 1800 by 1440 pixels drawn in logical coordinates.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Color::canvasBG());
    widget->render(&image);
    return image;
}

int Gallery::renderAll(const QString& directory, qreal scale, const QStringList& only) const
{
    // A directory that can't be made counts as one failure, and no page is built.
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(directory));
        return 1;
    }
    int failures = 0;
    for (const Page& page : pages_) {
        if (!only.isEmpty() && !only.contains(page.name))
            continue;
        std::unique_ptr<QWidget> widget(page.build());
        QImage image = photograph(widget.get(), page.size, scale);
        QString path = QDir(directory).filePath(page.name + ".png");
        // A failed page is reported and counted, and the loop moves on to the next page.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures;
}

} // namespace tw::gallery
