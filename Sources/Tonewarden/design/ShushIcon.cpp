/*
 * Draws the Whisper Mode glyph. paint chooses between a pixel-fitted path (for small device sizes
 * under a pure scale), the template artwork, and a "mouth" symbol when the artwork is absent.
 * buildPixelGlyph builds that path on an n-pixel grid, and pixelGlyph caches it per size. svgOf
 * turns the same path into SVG text, so menuImage can hand menus a sharp small image. The artwork
 * is loaded once into a function-local static and shared by every widget.
 */
#include "Tonewarden/design/ShushIcon.h"

#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/design/Symbol.h"

#include <QPainter>

#include <cmath>
#include <map>

namespace tw {

namespace {

// Lips with the mouth line open and a finger across them, laid out on a pixel grid so every
// straight edge falls between pixels: the finger's sides, the clear pixel either side of it
// and the mouth line. Only the lips' outline is curved.
QPainterPath buildPixelGlyph(int n)
{
    // An odd square has no middle pair of columns: its finger takes the middle three.
    int fingerWidth = n % 2 == 0 ? (n >= 16 ? 4 : 2) : 3;
    // Integer division happens before the conversion. For example, n = 15 and width 3 give 6, so
    // the finger covers the middle columns 6 to 8.
    qreal fingerLeft = (n - fingerWidth) / 2;
    int mouthRow = n / 2;
    // For example, n = 16 gives lround(3.52) = 4, so the lips span rows 4 to 13 around mouth row
    // 8.
    int lipHeight = int(std::lround(n * 0.22));
    qreal top = mouthRow - lipHeight;
    qreal bottom = mouthRow + 1 + lipHeight;
    // The outline runs half a pixel in from both sides of the square.
    qreal left = 0.5;
    qreal right = n - 0.5;
    qreal centre = n / 2.0;
    qreal middle = mouthRow + 0.5;
    qreal half = centre - left;

    // Blunt corners (half a pixel tall) keep the lips from reading as arrow heads.
    QPainterPath lips;
    // The blunt ends run from middle - 0.5 to middle + 0.5, which is exactly the height of the
    // mouth row.
    lips.moveTo(left, middle - 0.5);
    lips.cubicTo(left + 0.2 * half, top, centre - 0.3 * half, top, centre, top);
    lips.cubicTo(centre + 0.3 * half, top, right - 0.2 * half, top, right, middle - 0.5);
    lips.lineTo(right, middle + 0.5);
    lips.cubicTo(right - 0.2 * half, bottom, centre + 0.3 * half, bottom, centre, bottom);
    lips.cubicTo(centre - 0.3 * half, bottom, left + 0.2 * half, bottom, left, middle + 0.5);
    lips.closeSubpath();

    QPainterPath mouth;
    // The mouth line stops two columns short of each end, so the upper and lower lips stay joined
    // at the corners.
    mouth.addRect(QRectF(2, mouthRow, n - 4, 1));
    QPainterPath clearance;
    // This rectangle is one column wider than the finger on each side and runs the full height,
    // cutting the clear gap through both lips.
    clearance.addRect(QRectF(fingerLeft - 1, 0, fingerWidth + 2, n));
    QPainterPath finger;
    // The finger starts at row 1, leaving the top row empty. Its corner radius is half its width,
    // so both ends are round.
    finger.addRoundedRect(QRectF(fingerLeft, 1, fingerWidth, n - 1), fingerWidth / 2.0, fingerWidth / 2.0);
    // The subtractions come before the union, so the clearance never eats into the finger itself.
    return lips.subtracted(mouth).subtracted(clearance).united(finger);
}

// Writes the path as a one-path SVG whose viewBox equals its size, so one path unit is one pixel.
QByteArray svgOf(const QPainterPath& path, int size)
{
    QByteArray d;
    for (int i = 0; i < path.elementCount(); ++i) {
        QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            d += 'M';
            break;
        case QPainterPath::LineToElement:
            d += 'L';
            break;
        case QPainterPath::CurveToElement:
            d += 'C';
            break;
        // Each curve's data points only add a space, so one C is followed by its three coordinate
        // pairs.
        case QPainterPath::CurveToDataElement:
            d += ' ';
            break;
        }
        d += QByteArray::number(element.x, 'g', 6) + ' ' + QByteArray::number(element.y, 'g', 6);
    }
    QByteArray side = QByteArray::number(size);
    // The path's own fill rule is carried over, so the holes cut by the subtractions survive.
    QByteArray rule = path.fillRule() == Qt::OddEvenFill ? "evenodd" : "nonzero";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + side + "' height='" + side + "' viewBox='0 0 " + side
        + ' ' + side + "'><path fill-rule='" + rule + "' d='" + d + "'/></svg>";
}

// Draws the pixel-fitted glyph when `frame` is small on the device and the painter only
// scales and moves; its square starts on a whole device pixel even when `frame` does not.
bool paintPixelGlyph(QPainter& painter, const QRectF& frame, const QColor& color)
{
    const QTransform& world = painter.worldTransform();
    // A rotation, shear, flip or unequal scale gives no pixel grid to fit to, so the caller falls
    // back to the artwork.
    if (world.type() > QTransform::TxScale || world.m11() != world.m22() || world.m11() <= 0)
        return false;
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // This is the glyph's size in device pixels. For example, a 16-point frame at scale 1 gives 16
    // (fitted) at ratio 1 but 32 (artwork) at ratio 2.
    int pixels = int(std::lround(std::min(frame.width(), frame.height()) * world.m11() * ratio));
    if (pixels <= 0 || pixels >= ShushIcon::pixelGlyphLimit)
        return false;
    QPointF centre = world.map(frame.center()) * ratio;
    // The origin is rounded to a whole device pixel, so the glyph's pixel edges land on real
    // pixels.
    QPointF origin(std::round(centre.x() - pixels / 2.0), std::round(centre.y() - pixels / 2.0));
    painter.save();
    QTransform devicePixels;
    // One unit becomes one device pixel. The translation is given in device pixels and is scaled
    // along with everything else.
    devicePixels.scale(1 / ratio, 1 / ratio);
    devicePixels.translate(origin.x(), origin.y());
    painter.setWorldTransform(devicePixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(ShushIcon::pixelGlyph(pixels));
    painter.restore();
    return true;
}

} // namespace

ShushIcon::ShushIcon(qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , size_(size)
    , color_(std::move(color))
{
    // The fixed size rounds up. For example, 13.5 becomes 14, and paintEvent centres the 13.5
    // square inside it.
    int side = int(std::ceil(size_));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Whisper Mode"));
}

void ShushIcon::setColor(const QColor& color)
{
    color_ = color;
    update();
}

std::optional<TemplateImage> ShushIcon::loadTemplate(const ResourceBundle& bundle)
{
    return TemplateImage::load(bundle, QStringLiteral("shush"));
}

const std::optional<TemplateImage>& ShushIcon::templateImage()
{
    // The function-local static is initialised once, so later calls return the same result even
    // when loading failed.
    static const std::optional<TemplateImage> glyph = loadTemplate(ResourceBundle::main());
    return glyph;
}

std::optional<TemplateImage> ShushIcon::menuImage(qreal pointSize)
{
    const std::optional<TemplateImage>& glyph = templateImage();
    if (!glyph)
        return std::nullopt;
    // The point size is rounded to whole pixels to pick the fitted glyph, which is then scaled
    // back to the exact point size.
    int pixels = int(std::lround(pointSize));
    if (pixels > 0 && pixels < pixelGlyphLimit) {
        // If the SVG cannot be read, this falls through to the artwork copy below.
        if (auto fitted = TemplateImage::fromData(svgOf(pixelGlyph(pixels), pixels)))
            return fitted->withSize(QSizeF(pointSize, pointSize));
    }
    return glyph->withSize(QSizeF(pointSize, pointSize));
}

void ShushIcon::paint(QPainter& painter, const QRectF& frame, const QColor& color,
    const std::optional<TemplateImage>& glyph)
{
    // The pixel-fitted glyph is tried only when the artwork exists; without it, the symbol is used
    // at every size.
    if (glyph) {
        if (!paintPixelGlyph(painter, frame, color))
            glyph->paintFitted(painter, frame, color);
        return;
    }
    Symbol::paintCentered(painter, frame.center(), std::min(frame.width(), frame.height()) * 0.9,
        QStringLiteral("mouth"), color);
}

QPainterPath ShushIcon::pixelGlyph(int pixels)
{
    // Built paths are kept per size for the whole run and never evicted.
    static std::map<int, QPainterPath> built;
    auto found = built.find(pixels);
    if (found == built.end())
        found = built.emplace(pixels, buildPixelGlyph(pixels)).first;
    return found->second;
}

QSize ShushIcon::sizeHint() const
{
    return size();
}

void ShushIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF frame(0, 0, size_, size_);
    frame.moveCenter(QRectF(rect()).center());
    paint(painter, frame, color_, templateImage());
}

} // namespace tw
