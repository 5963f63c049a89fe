// Brand artwork, symbols and their fallbacks.
#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/BrandIconImage.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Wordmark.h"

#include "Platform/simulated/CapturingLogSink.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>

namespace tw {
namespace {

class ArtworkTest : public ::testing::Test {
protected:
    void writeSvg(const QString& name, const QByteArray& svg)
    {
        QFile file(folder.filePath(name + ".svg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg);
    }

    static QByteArray rectangleSvg(int width, int height)
    {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='" + QByteArray::number(width) + "' height='"
            + QByteArray::number(height) + "'><rect width='10' height='10'/></svg>";
    }

    QTemporaryDir folder;
    ResourceBundle bundle { folder.path() };
    ResourceBundle empty { QStringLiteral(":/no-such-bundle") };
};

TEST_F(ArtworkTest, StatusIconKeepsItsProportionsAtTheRequestedHeight)
{
    writeSvg("statusbaricon", rectangleSvg(40, 20));
    EXPECT_EQ(BrandIconImage::statusBar(14, bundle).size(), QSizeF(28, 14));
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(40, 20), 14), QSizeF(28, 14));
    // A natural height of 0 does not divide by zero: the divisor is raised to 1.
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(3, 0), 14), QSizeF(42, 14));
    EXPECT_EQ(BrandIconImage::statusBarSize(QSizeF(16, 0.5), 14), QSizeF(224, 14));
}

TEST_F(ArtworkTest, StatusIconWithoutArtworkIsADisc)
{
    for (const ResourceBundle& without : { empty, bundle }) { // no file, then an unreadable one
        if (&without == &bundle)
            writeSvg("statusbaricon", "not an image");
        TemplateImage disc = BrandIconImage::statusBar(14, without);
        EXPECT_EQ(disc.size(), QSizeF(14, 14));
        QImage image = disc.render(Qt::black);
        EXPECT_EQ(image.pixelColor(7, 7).alpha(), 255);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // a disc, not a square
    }
}

TEST_F(ArtworkTest, TheProgramCarriesItsOwnArtwork)
{
    EXPECT_TRUE(ShushIcon::templateImage().has_value());
    EXPECT_TRUE(Wordmark::loadTemplate(ResourceBundle::main()).has_value());
    EXPECT_TRUE(ResourceBundle::main().path("statusbaricon", "svg").has_value());
    EXPECT_EQ(BrandIconImage::statusBar(14).size().height(), 14);
}

TEST_F(ArtworkTest, MenuGlyphIsAResizedCopy)
{
    QSizeF natural = ShushIcon::templateImage()->size();
    std::optional<TemplateImage> menu = ShushIcon::menuImage(15);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->size(), QSizeF(15, 15));
    EXPECT_EQ(ShushIcon::templateImage()->size(), natural); // the kept glyph is never resized
    EXPECT_FALSE(ShushIcon::loadTemplate(empty).has_value());
}

TEST_F(ArtworkTest, GlyphWithoutArtworkShowsTheMouthSymbol)
{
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
        Symbol::paintCentered(painter, QPointF(10, 10), 18, "mouth", Qt::white);
    }
    EXPECT_EQ(fallback, mouth);
    EXPECT_NE(draw(ShushIcon::templateImage()), mouth);
}

// What makes the small glyph legible: across the mouth line only the finger is solid, it is
// set off from the lips by a clear column on each side from the lips' top to their bottom,
// and its sides fall between pixels (no half-covered column that would smear it into them).
void expectLegibleSmallGlyph(const QImage& image, QPoint origin, int size)
{
    auto alpha = [&](int x, int y) { return image.pixelColor(origin.x() + x, origin.y() + y).alpha(); };
    int mouth = size / 2;
    std::vector<int> solid;
    for (int x = 2; x < size - 2; ++x) { // the lips meet at the corners
        if (alpha(x, mouth) == 255)
            solid.push_back(x);
        else
            EXPECT_EQ(alpha(x, mouth), 0) << "mouth line not open at column " << x << ", size " << size;
    }
    ASSERT_THAT(solid.size(), testing::AnyOf(2u, 3u)) << "finger width at size " << size;
    int fingerLeft = solid.front();
    int fingerRight = solid.back();
    EXPECT_EQ(fingerRight - fingerLeft + 1, int(solid.size())) << "finger in one piece, size " << size;
    EXPECT_LE(std::abs((fingerLeft + fingerRight + 1) - size), 1) << "finger centred, size " << size;
    int lipRows = 0;
    for (int y = 0; y < size; ++y) {
        bool lips = alpha(fingerLeft - 3, y) > 0 || alpha(fingerRight + 3, y) > 0;
        if (!lips)
            continue;
        ++lipRows;
        EXPECT_EQ(alpha(fingerLeft - 1, y), 0) << "row " << y << ", size " << size;
        EXPECT_EQ(alpha(fingerRight + 1, y), 0) << "row " << y << ", size " << size;
        EXPECT_EQ(alpha(fingerLeft, y), 255) << "row " << y << ", size " << size;
    }
    EXPECT_GE(lipRows, 5) << "lips above and below the mouth line, size " << size;
}

TEST_F(ArtworkTest, SmallGlyphStaysLegibleWherePanelsAndButtonsShowIt)
{
    // Buttons centre their glyph, so its frame often starts between pixels.
    for (int size : { 13, 14, 15 }) {
        for (QPointF origin : { QPointF(4, 4), QPointF(4.5, 3.5), QPointF(3.3, 4.7) }) {
            QImage image(size + 10, size + 10, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                ShushIcon::paint(painter, QRectF(origin, QSizeF(size, size)), Qt::white, ShushIcon::templateImage());
            }
            QPoint snapped(int(std::lround(origin.x())), int(std::lround(origin.y())));
            expectLegibleSmallGlyph(image, snapped, size);
        }
        std::optional<TemplateImage> menu = ShushIcon::menuImage(size);
        ASSERT_TRUE(menu.has_value());
        expectLegibleSmallGlyph(menu->render(Qt::white, 1), QPoint(0, 0), size);
    }
}

TEST_F(ArtworkTest, LargeGlyphIsTheArtwork)
{
    auto draw = [](auto paint) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter);
        return image;
    };
    QImage shown = draw([](QPainter& p) { ShushIcon::paint(p, QRectF(0, 0, 32, 32), Qt::white, ShushIcon::templateImage()); });
    QImage artwork = draw([](QPainter& p) { ShushIcon::templateImage()->paintFitted(p, QRectF(0, 0, 32, 32), Qt::white); });
    EXPECT_EQ(shown, artwork);
}

TEST_F(ArtworkTest, WordmarkFollowsItsArtworkOrFallsBackToTheName)
{
    Wordmark fallback(20, Qt::white, empty);
    EXPECT_EQ(Wordmark::fallbackFont(20).pixelSize(), 17);
    EXPECT_EQ(Wordmark::fallbackFont(20).weight(), QFont::DemiBold);
    EXPECT_EQ(fallback.sizeHint().width(), int(std::ceil(QFontMetricsF(Wordmark::fallbackFont(20)).horizontalAdvance("tonewarden"))));
    EXPECT_EQ(fallback.sizeHint().height(), 20);
    EXPECT_EQ(fallback.accessibleName(), "tonewarden");

    // The artwork is read again each time: a file added later shows at once.
    Wordmark later(20, Qt::white, bundle);
    writeSvg("wordmark", rectangleSvg(100, 10));
    EXPECT_EQ(later.sizeHint(), QSize(200, 20));
}

TEST(Symbol, EveryNameTheViewsUseHasAnImage)
{
    for (const QString& name : Symbol::names()) {
        std::optional<QString> path = Symbol::path(name);
        EXPECT_TRUE(path.has_value()) << name.toStdString();
        EXPECT_TRUE(Symbol::image(name).has_value()) << name.toStdString();
    }
    EXPECT_EQ(Symbol::names().size(), int(Symbol::entries().size()));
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
    EXPECT_EQ(image.pixelColor(8, 8), QColor(0, 200, 0));
}

TEST(Symbol, UnknownNameDrawsNothingAndSaysSo)
{
    CapturingLogSink sink;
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
        index.write("[Icon Theme]\nName=twtest\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    }
    writeImage("theme/twtest/16x16/apps/tw-test-app.png", QSize(16, 16));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ folder.filePath("theme") });
    QIcon::setThemeName("twtest");

    struct Case {
        const char* what;
        IconRef ref;
        qreal ratio;
    };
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
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red)) << c.what;
    }
    QImage wideImage = AppIcon::pixmap(IconRef { "", wide }, 38).toImage();
    EXPECT_EQ(wideImage.pixelColor(19, 2).alpha(), 0) << "clear above a wide image";
    EXPECT_EQ(wideImage.pixelColor(19, 19), QColor(Qt::red));

    EXPECT_TRUE(AppIcon::pixmap(std::nullopt, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef {}, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef { "no-such-icon", folder.filePath("gone.png").toStdString() }, 38).isNull());
    EXPECT_TRUE(AppIcon::pixmap(IconRef { "", wide }, 0).isNull());

    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

} // namespace
} // namespace tw
