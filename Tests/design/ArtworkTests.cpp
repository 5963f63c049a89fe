// Brand artwork, symbols and their fallbacks.
#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/BrandIconImage.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Wordmark.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Support/qt/Ink.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>

namespace tw {
namespace {

// A clear square of `side` pixels with what `paint` draws on it.
QImage painted(int side, const std::function<void(QPainter&)>& paint)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

// Each test gets a fresh temporary folder. `bundle` reads from that folder, so whatever writeSvg
// puts there is what the code under test finds. `empty` names a resource path the tests use as a
// bundle with no artwork.
class ArtworkTest : public ::testing::Test {
protected:
    // The file is named `name` plus ".svg" inside the temporary folder. ASSERT_TRUE in a void
    // helper only ends the helper on failure, not the calling test.
    void writeSvg(const QString& name, const QByteArray& svg)
    {
        QFile file(folder.filePath(name + ".svg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg);
    }

    // The declared width and height give the artwork its natural size, while the 10 by 10 rect
    // inside is irrelevant to every size checked here. For example, rectangleSvg(40, 20) reads as
    // a 40 by 20 image.
    static QByteArray rectangleSvg(int width, int height)
    {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='" + QByteArray::number(width) + "' height='"
            + QByteArray::number(height) + "'><rect width='10' height='10'/></svg>";
    }

    // This member must stay declared before `bundle`, because members are built in declaration
    // order and `bundle` needs folder.path() when it is constructed.
    QTemporaryDir folder;
    ResourceBundle bundle { folder.path() };
    ResourceBundle empty { QStringLiteral(":/no-such-bundle") };
};

// The width follows the natural aspect at the requested height: 40 by 20 asked at 14 gives 40 * 14
// / 20 = 28.
TEST_F(ArtworkTest, StatusIconKeepsItsProportionsAtTheRequestedHeight)
{
    writeSvg("statusbaricon", rectangleSvg(40, 20));
    EXPECT_EQ(BrandIconImage::statusBar(14, bundle).size(), QSizeF(28, 14));
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(40, 20), 14), QSizeF(28, 14));
    // A natural height of 0 does not divide by zero: the divisor is raised to 1.
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(3, 0), 14), QSizeF(42, 14));
    // A height below 1 is also raised to 1, so 16 by 0.5 gives 16 * 14 / 1 = 224 rather than 448.
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(16, 0.5), 14), QSizeF(224, 14));
}

TEST_F(ArtworkTest, StatusIconWithoutArtworkIsADisc)
{
    for (const ResourceBundle& without : { empty, bundle }) { // no file, then an unreadable one
        if (&without == &bundle)
            writeSvg("statusbaricon", "not an image");
        // With no usable artwork the fallback is square at the requested height. In the render,
        // the centre pixel (7, 7) must be opaque and the corner pixel (0, 0) clear.
        TemplateImage disc = BrandIconImage::statusBar(14, without);
        EXPECT_EQ(disc.size(), QSizeF(14, 14));
        QImage image = disc.render(Qt::black);
        EXPECT_EQ(image.pixelColor(7, 7).alpha(), 255);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // a disc, not a square
    }
}

// Everything here reads from ResourceBundle::main(), the program's own resources. statusBar(14)
// without a bundle argument must reach real artwork of height 14.
TEST_F(ArtworkTest, TheProgramCarriesItsOwnArtwork)
{
    EXPECT_TRUE(ShushIcon::templateImage().has_value());
    EXPECT_TRUE(Wordmark::loadTemplate(ResourceBundle::main()).has_value());
    EXPECT_TRUE(ResourceBundle::main().path("statusbaricon", "svg").has_value());
    EXPECT_EQ(BrandIconImage::statusBar(14).size().height(), 14);
}

TEST_F(ArtworkTest, MenuGlyphIsAResizedCopy)
{
    // The natural size is recorded before menuImage is asked for, so the later comparison shows
    // that making the 15 px copy left the kept template untouched.
    QSizeF natural = ShushIcon::templateImage()->size();
    std::optional<TemplateImage> menu = ShushIcon::menuImage(15);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->size(), QSizeF(15, 15));
    EXPECT_EQ(ShushIcon::templateImage()->size(), natural); // the kept glyph is never resized
    // A bundle without the artwork yields no template rather than an empty one.
    EXPECT_FALSE(ShushIcon::loadTemplate(empty).has_value());
}

TEST_F(ArtworkTest, GlyphWithoutArtworkShowsTheMouthSymbol)
{
    // Draws a glyph into a 20 px frame. Passing std::nullopt exercises the fallback path of
    // ShushIcon::paint.
    auto draw = [](const std::optional<TemplateImage>& glyph) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ShushIcon::paint(painter, QRectF(0, 0, 20, 20), Qt::white, glyph);
        return image;
    };
    QImage fallback = draw(std::nullopt);
    QImage mouth(20, 20, QImage::Format_ARGB32);
    mouth.fill(Qt::transparent);
    {
        QPainter painter(&mouth);
        // The reference is the mouth symbol at 18 px centred at (10, 10). The fallback therefore
        // has to match it exactly, pixel for pixel, inside the 20 px frame.
        Symbol::paintCentered(painter, QPointF(10, 10), 18, "mouth", Qt::white);
    }
    EXPECT_EQ(fallback, mouth);
    // The real glyph must differ from the mouth symbol, otherwise the equality above could pass
    // without the fallback being what was drawn.
    EXPECT_NE(draw(ShushIcon::templateImage()), mouth);
}

// What makes the small glyph legible: across the mouth line only the finger is solid, it is
// set off from the lips by a clear column on each side from the lips' top to their bottom,
// and its sides fall between pixels (no half-covered column that would smear it into them).
void expectLegibleSmallGlyph(const QImage& image, QPoint origin, int size)
{
    // Coordinates are relative to the glyph's top-left pixel, so the same checks apply wherever
    // the glyph was placed in the image.
    auto alpha = [&](int x, int y) { return image.pixelColor(origin.x() + x, origin.y() + y).alpha(); };
    // The mouth row is size / 2: row 6 at size 13, and row 7 at sizes 14 and 15.
    int mouth = size / 2;
    std::vector<int> solid;
    // Two columns at each edge are skipped. Every other column on the mouth row must be fully
    // solid or fully clear, with no partial alpha.
    for (int x = 2; x < size - 2; ++x) { // the lips meet at the corners
        if (alpha(x, mouth) == 255)
            solid.push_back(x);
        else
            EXPECT_EQ(alpha(x, mouth), 0) << "mouth line not open at column " << x << ", size " << size;
    }
    // The finger is 2 or 3 solid pixels wide. If it is not, the later column checks would index
    // nonsense, so the helper stops here.
    ASSERT_THAT(solid.size(), testing::AnyOf(2u, 3u)) << "finger width at size " << size;
    int fingerLeft = solid.front();
    int fingerRight = solid.back();
    EXPECT_EQ(fingerRight - fingerLeft + 1, int(solid.size())) << "finger in one piece, size " << size;
    // fingerLeft + fingerRight + 1 is twice the finger's centre measured in pixel edges. At size
    // 14, a finger on columns 6 and 7 gives 6 + 7 + 1 = 14, exactly centred. At size 15, columns 6
    // to 8 give 15. One pixel of slack allows an odd finger in an even frame.
    EXPECT_LE(std::abs((fingerLeft + fingerRight + 1) - size), 1) << "finger centred, size " << size;
    int lipRows = 0;
    for (int y = 0; y < size; ++y) {
        // A row counts as a lip row when there is any ink three columns beyond either side of the
        // finger.
        bool lips = alpha(fingerLeft - 3, y) > 0 || alpha(fingerRight + 3, y) > 0;
        if (!lips)
            continue;
        ++lipRows;
        // On every lip row the column just outside each side of the finger must be fully clear.
        // The finger's left column must be fully solid, so finger and lips never touch.
        EXPECT_EQ(alpha(fingerLeft - 1, y), 0) << "row " << y << ", size " << size;
        EXPECT_EQ(alpha(fingerRight + 1, y), 0) << "row " << y << ", size " << size;
        EXPECT_EQ(alpha(fingerLeft, y), 255) << "row " << y << ", size " << size;
    }
    // At least five such rows must exist, so the lips extend above and below the mouth line rather
    // than being a single stroke.
    EXPECT_GE(lipRows, 5) << "lips above and below the mouth line, size " << size;
}

TEST_F(ArtworkTest, SmallGlyphStaysLegibleWherePanelsAndButtonsShowIt)
{
    // Buttons centre their glyph, so its frame often starts between pixels.
    for (int size : { 13, 14, 15 }) {
        // (4, 4) is pixel-aligned. The other two origins start the frame between pixels, the way a
        // centring button may place it.
        for (QPointF origin : { QPointF(4, 4), QPointF(4.5, 3.5), QPointF(3.3, 4.7) }) {
            QImage image(size + 10, size + 10, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                ShushIcon::paint(painter, QRectF(origin, QSizeF(size, size)), Qt::white, ShushIcon::templateImage());
            }
            // The glyph is expected at the rounded origin: lround maps 4.5 to 5, 3.5 to 4, 3.3 to
            // 3 and 4.7 to 5.
            QPoint snapped(int(std::lround(origin.x())), int(std::lround(origin.y())));
            expectLegibleSmallGlyph(image, snapped, size);
        }
        std::optional<TemplateImage> menu = ShushIcon::menuImage(size);
        ASSERT_TRUE(menu.has_value());
        // The menu copy is checked the same way from its own top-left corner, so both the painted
        // path and the pre-rendered image stay legible at each size.
        expectLegibleSmallGlyph(menu->render(Qt::white, 1), QPoint(0, 0), size);
    }
}

TEST_F(ArtworkTest, LargeGlyphIsTheArtwork)
{
    // At 32 px, ShushIcon::paint must draw exactly what paintFitted draws. The small-size checks
    // above therefore constrain only small frames.
    QImage shown = painted(32, [](QPainter& p) { ShushIcon::paint(p, QRectF(0, 0, 32, 32), Qt::white, ShushIcon::templateImage()); });
    QImage artwork = painted(32, [](QPainter& p) { ShushIcon::templateImage()->paintFitted(p, QRectF(0, 0, 32, 32), Qt::white); });
    EXPECT_EQ(shown, artwork);
}

TEST_F(ArtworkTest, WordmarkFollowsItsArtworkOrFallsBackToTheName)
{
    Wordmark fallback(20, Qt::white, empty);
    // For a height of 20 the fallback font is 17 px and demibold. The fallback's width is that
    // font's advance for "tonewarden", rounded up.
    EXPECT_EQ(Wordmark::fallbackFont(20).pixelSize(), 17);
    EXPECT_EQ(Wordmark::fallbackFont(20).weight(), QFont::DemiBold);
    EXPECT_EQ(fallback.sizeHint().width(), int(std::ceil(QFontMetricsF(Wordmark::fallbackFont(20)).horizontalAdvance("tonewarden"))));
    EXPECT_EQ(fallback.sizeHint().height(), 20);
    EXPECT_EQ(fallback.accessibleName(), "tonewarden");

    // The artwork is read again each time: a file added later shows at once.
    Wordmark later(20, Qt::white, bundle);
    writeSvg("wordmark", rectangleSvg(100, 10));
    // 100 by 10 artwork at height 20 scales to 200 by 20.
    EXPECT_EQ(later.sizeHint(), QSize(200, 20));
}

// The symbolic icons the program installs, as desktops draw them. GTK fills every path, rect
// and circle of an icon whose name ends in -symbolic with its text colour (a style sheet of its
// own, which reaches nothing else); Plasma puts its colour scheme in place of the style sheet
// with the id "current-color-scheme"; a host that does neither draws the file as it is.
struct SymbolicIcon {
    // Looked up as an svg through ResourceBundle::main().path.
    const char* name;
    // Points in the icon's 16-unit square: on the glyph, and in a gap of it (a level bar, the
    // clear column beside the finger).
    QPointF ink;
    QPointF gap;
};
// Points are in 16-unit icon space. The tests render at 64 px and sample at four times these
// coordinates.
const SymbolicIcon symbolicIcons[] {
    { "app.tonewarden.host-symbolic", QPointF(8, 8), QPointF(6.6, 8) },
    { "app.tonewarden.host-whisper-symbolic", QPointF(3.5, 6), QPointF(5.5, 5.5) },
};

// Returns an empty array when the icon is not in the bundle or the file cannot be opened.
QByteArray symbolicSource(const char* name)
{
    std::optional<QString> path = ResourceBundle::main().path(name, "svg");
    if (!path)
        return {};
    QFile file(*path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList classesOf(const QXmlStreamAttributes& attributes)
{
    // Empty parts are dropped, so repeated spaces in a class attribute do not produce empty class
    // names.
    return attributes.value("class").toString().split(' ', Qt::SkipEmptyParts);
}

// What GTK draws: the fill of every path, rect and circle replaced by the text colour.
QByteArray drawnByGtk(const QByteArray& svg, const QColor& text)
{
    QByteArray out;
    QXmlStreamReader reader(svg);
    QXmlStreamWriter writer(&out);
    // Every token is read once. Matched shapes are rewritten, and everything else is copied as
    // read; no token is written after a parse error.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && QStringList { "path", "rect", "circle" }.contains(reader.name().toString())) {
            // Only the start tag is rewritten here. The element's end tag falls into the copy
            // branch and closes it.
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                if (attribute.name() != QLatin1String("style") && attribute.name() != QLatin1String("fill"))
                    writer.writeAttribute(attribute);
            // style and fill were both left out above, so this single fill is the only colour the
            // shape carries.
            writer.writeAttribute("style", "fill:" + text.name());
        } else if (!reader.hasError()) {
            writer.writeCurrentToken(reader);
        }
    }
    return out;
}

// What Plasma draws: its colour scheme (CSS colours) in place of the icon's own style sheet.
QByteArray drawnByPlasma(const QByteArray& svg, const QString& text, const QString& background)
{
    // The scheme sets `color` for the two classes Plasma defines. Shapes styled with
    // fill:currentColor then take the text colour.
    QString scheme = ".ColorScheme-Text { color: " + text + "; } .ColorScheme-Background { color: " + background + "; }";
    // The non-greedy match, with dot matching newlines, replaces only the body of the first such
    // style element, however many lines it spans. The opening tag and its attributes are kept
    // through \1. An icon without that element comes back unchanged.
    return QString::fromUtf8(svg)
        .replace(QRegularExpression("(<style id=\"current-color-scheme\"[^>]*>).*?(</style>)",
                     QRegularExpression::DotMatchesEverythingOption),
            "\\1" + scheme + "\\2")
        .toUtf8();
}

QImage drawOn(const QByteArray& svg, const QColor& bar, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    // The bar colour is laid down first, so transparent parts of the icon show the surface it sits
    // on.
    image.fill(bar);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

TEST(SymbolicIcons, AreMadeTheWayDesktopsRecolourThem)
{
    for (const SymbolicIcon& icon : symbolicIcons) {
        QXmlStreamReader reader(symbolicSource(icon.name));
        bool scheme = false;
        int glyphs = 0;
        // Stops at the end of the document or at the first parse error. The error itself is
        // reported after the loop.
        while (reader.readNext() != QXmlStreamReader::EndDocument && !reader.hasError()) {
            if (!reader.isStartElement())
                continue;
            QString element = reader.name().toString();
            QStringList classes = classesOf(reader.attributes());
            QString style = reader.attributes().value("style").toString();
            // No element of any kind may carry a fill attribute.
            EXPECT_FALSE(reader.attributes().hasAttribute("fill")) << icon.name << ": a fixed fill on " << element.toStdString();
            if (element == "style" && reader.attributes().value("id") == QLatin1String("current-color-scheme"))
                scheme = reader.readElementText().contains(".ColorScheme-Text");
            if (QStringList { "path", "rect", "circle" }.contains(element)) {
                // GTK fills these; Plasma colours them; GTK's newer renderer reads the class.
                ++glyphs;
                EXPECT_TRUE(classes.contains("ColorScheme-Text")) << icon.name;
                EXPECT_TRUE(classes.contains("foreground-fill")) << icon.name;
                EXPECT_TRUE(style.contains("fill:currentColor")) << icon.name;
            } else if (QStringList { "ellipse", "polygon", "polyline", "line" }.contains(element)) {
                // Left alone by GTK's fill; said to be unfilled for the renderer that reads classes.
                EXPECT_TRUE(classes.contains("transparent-fill")) << icon.name << " " << element.toStdString();
                EXPECT_TRUE(style.contains("fill:none")) << icon.name << " " << element.toStdString();
            }
        }
        EXPECT_FALSE(reader.hasError()) << icon.name << ": " << reader.errorString().toStdString();
        EXPECT_TRUE(scheme) << icon.name << ": no style sheet Plasma replaces";
        EXPECT_GT(glyphs, 0) << icon.name;
        // Until a desktop recolours it, the glyph is the neutral grey the program draws with
        // where it does not know the surface either.
        EXPECT_EQ(drawOn(symbolicSource(icon.name), Qt::transparent, 64).pixelColor((icon.ink * 4).toPoint()),
            Color::neutralGlyph())
            << icon.name;
    }
}

TEST(SymbolicIcons, ReadOnDarkAndLightSurfacesRecolouredOrNot)
{
    struct Surface {
        const char* what;
        QColor bar;
        std::function<QByteArray(const QByteArray&)> drawn;
    };
    auto asItIs = [](const QByteArray& svg) { return svg; };
    // Four uncoloured surfaces span black to white. GTK and Plasma each draw on one light and one
    // dark panel, with their own text and panel colours.
    const Surface surfaces[] {
        { "as it is, on a black bar", QColor("#000000"), asItIs },
        { "as it is, on a dark grey bar", QColor("#2b303b"), asItIs },
        { "as it is, on a light bar", QColor("#eff0f1"), asItIs },
        { "as it is, on a white bar", QColor("#ffffff"), asItIs },
        { "by GTK, on a light panel", QColor("#f6f5f4"), [](const QByteArray& svg) { return drawnByGtk(svg, QColor("#2e3436")); } },
        { "by GTK, on a dark panel", QColor("#1d1d1d"), [](const QByteArray& svg) { return drawnByGtk(svg, QColor("#ffffff")); } },
        { "by Plasma, Breeze", QColor("#eff0f1"), [](const QByteArray& svg) { return drawnByPlasma(svg, "#232629", "#eff0f1"); } },
        { "by Plasma, Breeze Dark", QColor("#31363b"), [](const QByteArray& svg) { return drawnByPlasma(svg, "#fcfcfc", "#31363b"); } },
    };
    for (const SymbolicIcon& icon : symbolicIcons) {
        QByteArray source = symbolicSource(icon.name);
        // An empty source would render nothing and make every contrast check meaningless, so the
        // test stops here.
        ASSERT_FALSE(source.isEmpty()) << icon.name;
        for (const Surface& surface : surfaces) {
            QImage image = drawOn(surface.drawn(source), surface.bar, 64);
            QColor ink = image.pixelColor((icon.ink * 4).toPoint());
            QColor gap = image.pixelColor((icon.gap * 4).toPoint());
            // The glyph must reach a ratio of at least 3 against the bar, and also against its own
            // gap. The gap pixel shows the bar through the icon, so recolouring cannot fill it in.
            EXPECT_GE(test::contrastRatio(ink, surface.bar), 3.0) << icon.name << " " << surface.what << ": the glyph";
            EXPECT_GE(test::contrastRatio(ink, gap), 3.0) << icon.name << " " << surface.what << ": its gaps";
        }
    }
}

TEST(SymbolicIcons, KeepTheShapesTheProgramDraws)
{
    auto glyphOnly = [](const char* name) {
        // Black text on a transparent background leaves only the glyph's shape in the alpha
        // channel.
        return drawnByPlasma(symbolicSource(name), "black", "transparent");
    };
    // The mean absolute alpha difference per pixel, on a 0 to 255 scale. Both images must be the
    // same size, which painted(64, ...) ensures.
    auto meanDifference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y).alpha());
        return sum / (a.width() * a.height());
    };

    // The status glyph: the statusbaricon artwork in a disc of 14 units (room for its ring).
    QImage status = painted(64, [&](QPainter& p) { QSvgRenderer(glyphOnly("app.tonewarden.host-symbolic")).render(&p, QRectF(0, 0, 64, 64)); });
    // The status artwork is fitted into 4 to 60 of 64 px, which is 14 of the 16 units, matching
    // the 14-unit disc.
    QImage artwork = painted(64, [](QPainter& p) { BrandIconImage::statusBar(14).paint(p, QRectF(4, 4, 56, 56), Qt::black); });
    // Less than one alpha step per pixel on average means the symbolic icon keeps the shape of the
    // status artwork.
    EXPECT_LT(meanDifference(status, artwork), 1.0);

    // The Whisper glyph: the one fitted to a 16 pixel grid, its curves kept.
    QImage whisper = painted(64, [&](QPainter& p) { QSvgRenderer(glyphOnly("app.tonewarden.host-whisper-symbolic")).render(&p, QRectF(0, 0, 64, 64)); });
    // pixelGlyph(16) is a path in 16-unit space, so scaling by 4 lays it over the 64 px render of
    // the icon.
    QImage fitted = painted(64, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(4, 4);
        p.fillPath(ShushIcon::pixelGlyph(16), Qt::black);
    });
    // A looser bound than the status glyph allows for the differences between the icon's curves
    // and the fitted path.
    EXPECT_LT(meanDifference(whisper, fitted), 4.0);
}

TEST(Symbol, EveryNameTheViewsUseHasAnImage)
{
    for (const QString& name : Symbol::names()) {
        std::optional<QString> path = Symbol::path(name);
        EXPECT_TRUE(path.has_value()) << name.toStdString();
        EXPECT_TRUE(Symbol::image(name).has_value()) << name.toStdString();
    }
    // names() and entries() must list the same number of symbols.
    EXPECT_EQ(Symbol::names().size(), int(Symbol::entries().size()));
    // removeDuplicates returns how many it removed, so 0 means every name is unique.
    EXPECT_EQ(Symbol::names().removeDuplicates(), 0);
}

TEST(Symbol, IsTintedWhenPainted)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Symbol::paint(painter, QRectF(0, 0, 16, 16), "app.fill", QColor(0, 200, 0));
    }
    // The symbol's own colour is replaced by the one passed in, as the centre of the filled square
    // shows.
    EXPECT_EQ(image.pixelColor(8, 8), QColor(0, 200, 0));
}

TEST(Symbol, UnknownNameDrawsNothingAndSaysSo)
{
    CapturingLogSink sink;
    // The sink is local. It is unset before any ASSERT below can end the test early, so the shared
    // log never points at a destroyed sink.
    LogSink::setShared(&sink);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Symbol::paint(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::white);
    }
    LogSink::setShared(nullptr);
    EXPECT_EQ(image.pixelColor(8, 8).alpha(), 0);
    EXPECT_FALSE(Symbol::path("no.such.symbol").has_value());
    // Exactly one entry, naming the symbol, is logged for a single failed paint.
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_THAT(sink.entries()[0].message, ::testing::HasSubstr("no.such.symbol"));
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// Application icons come out as exact squares of the asked size, whatever the source.
TEST(AppIconTest, EverySourceGivesAnExactSquare)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Every written image is solid red, so each case below can check its centre for red whatever
    // scaling was applied.
    auto writeImage = [&](const QString& name, QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    };
    const std::string wide = writeImage("wide.png", QSize(80, 40));
    const std::string tiny = writeImage("tiny.png", QSize(16, 16));
    const std::string vector = folder.filePath("vector.svg").toStdString();
    {
        QFile file(QString::fromStdString(vector));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' fill='#f00'/></svg>");
    }
    // A theme that has the icon only at 16 px.
    QDir(folder.path()).mkpath("theme/twtest/16x16/apps");
    {
        QFile index(folder.filePath("theme/twtest/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // The theme has a single fixed 16 px directory, so any larger request must be scaled from
        // the 16 px icon.
        index.write("[Icon Theme]\nName=twtest\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    }
    writeImage("theme/twtest/16x16/apps/tw-test-app.png", QSize(16, 16));
    // The theme search paths and theme name are process-wide. They are saved here and restored at
    // the end.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ folder.filePath("theme") });
    QIcon::setThemeName("twtest");

    struct Case {
        const char* what;
        IconRef ref;
        qreal ratio;
    };
    // `ratio` is the device pixel ratio. At 2, the pixmap has 76 by 76 pixels for a 38-point
    // square.
    const Case cases[] {
        { "a wide file is fitted, not stretched", { "", wide }, 1 },
        { "a small file is scaled up", { "", tiny }, 2 },
        { "a vector file is drawn at the size", { "", vector }, 2 },
        { "a theme icon without the size is scaled to fill", { "tw-test-app", "" }, 1 },
        { "a missing file falls back to the theme", { "tw-test-app", folder.filePath("gone.png").toStdString() }, 1 },
    };
    for (const Case& c : cases) {
        QPixmap pixmap = AppIcon::pixmap(c.ref, 38, c.ratio);
        ASSERT_FALSE(pixmap.isNull()) << c.what;
        EXPECT_EQ(pixmap.size(), QSize(38, 38) * c.ratio) << c.what;
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(38, 38)) << c.what;
        QImage image = pixmap.toImage();
        // The centre pixel must be the source's red, which shows something was drawn rather than
        // an empty square of the right size.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red)) << c.what;
    }
    // 80 by 40 fitted into 38 gives 38 by 19, centred vertically from 9.5 to 28.5. Row 2 therefore
    // stays clear, and row 19 lies inside the image.
    QImage wideImage = AppIcon::pixmap(IconRef { "", wide }, 38).toImage();
    EXPECT_EQ(wideImage.pixelColor(19, 2).alpha(), 0) << "clear above a wide image";
    EXPECT_EQ(wideImage.pixelColor(19, 19), QColor(Qt::red));

    // A null pixmap results from no reference, an empty reference, an unknown theme name with a
    // missing file, or a size of 0.
    EXPECT_TRUE(AppIcon::pixmap(std::nullopt, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef {}, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef { "no-such-icon", folder.filePath("gone.png").toStdString() }, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef { "", wide }, 0).isNull());

    // Restores the process-wide icon settings so later tests see the theme they started with.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

} // namespace
} // namespace tw
