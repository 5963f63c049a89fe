// Brand artwork, symbols and their fallbacks.
#include "Tonewarden/design/BrandIconImage.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/Wordmark.h"

#include "Platform/simulated/CapturingLogSink.h"

#include <gmock/gmock.h>

#include <QFile>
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
