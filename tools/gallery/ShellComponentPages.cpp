// Gallery pages of the design system: every token, shared component and its states.
#include "Gallery.h"

#include "Tonewarden/design/AppBackdrop.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/design/Blur.h"
#include "Tonewarden/design/BrandIconImage.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/LiveSignalWave.h"
#include "Tonewarden/design/PrimaryButtonStyle.h"
#include "Tonewarden/design/RingProgress.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/ShushIcon.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/Symbol.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/Wordmark.h"
#include "Tonewarden/shell/StatusItemIcon.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <functional>

namespace tw::gallery {

namespace {

// Builds a plain-text label in the caption font and secondary text colour. Plain text keeps any
// markup-like characters in a name literal. The optional parent lets callers hand ownership over
// at once; otherwise the layout it joins takes it.
QLabel* caption(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Font::caption1());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::textSecondary());
    label->setPalette(palette);
    return label;
}

// Same recipe as caption, but with the font and colour chosen by the caller. The colour goes
// through the palette's WindowText role, which is the role a QLabel paints its text with.
QLabel* text(const QString& value, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A page: the backdrop with titled sections of captioned samples, one sample per row.
class Sheet {
public:
    // The layout is built with root_ as its parent, so it installs itself on the backdrop. Every
    // widget added later ends up owned by root_. The width is a minimum rather than fixed, so a
    // wide sample can still stretch the page.
    explicit Sheet(int width)
        : root_(new AppBackdrop)
        , layout_(new QVBoxLayout(root_))
    {
        root_->setMinimumWidth(width);
        layout_->setContentsMargins(28, 24, 28, 28);
        layout_->setSpacing(10);
    }

    // Starts a new section, and later rows go into this section's grid. grid_ stays null until the
    // first call, so spacing goes in only between sections. Row needs at least one section call
    // first.
    void section(const QString& title)
    {
        if (grid_)
            layout_->addSpacing(14);
        layout_->addWidget(new SectionCaps(title));
        auto* holder = new QWidget;
        grid_ = new QGridLayout(holder);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(20);
        grid_->setVerticalSpacing(12);
        // Column 0 holds captions with at least 150 px. Column 1 takes all the spare width, so
        // samples line up in one column across the whole section.
        grid_->setColumnMinimumWidth(0, 150);
        grid_->setColumnStretch(1, 1);
        layout_->addWidget(holder);
    }

    void row(const QString& label, QWidget* sample, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
    {
        // Appends below the rows already in the current section's grid.
        int r = grid_->rowCount();
        grid_->addWidget(caption(label), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(sample, r, 1, alignment);
    }

    // Several samples side by side in one row.
    void row(const QString& label, std::initializer_list<QWidget*> samples, int spacing = 14)
    {
        auto* strip = new QWidget;
        auto* box = new QHBoxLayout(strip);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(spacing);
        for (QWidget* sample : samples)
            box->addWidget(sample, 0, Qt::AlignVCenter);
        // The trailing stretch packs the samples to the left of the strip.
        box->addStretch(1);
        // An empty alignment lets the strip fill the stretching column instead of sitting at its
        // size hint. Without it, the inner stretch would have no room to act.
        row(label, strip, {});
    }

    // The trailing stretch holds the sections at the top when the backdrop is taller than its
    // content. The returned widget owns everything built, and Sheet keeps only raw pointers. The
    // caller takes the page, so a Sheet can go out of scope once finish has run.
    QWidget* finish()
    {
        layout_->addStretch(1);
        return root_;
    }

private:
    // Owned by whoever receives it from finish, not by the Sheet.
    QWidget* root_;
    QVBoxLayout* layout_;
    // Null until section runs; afterwards, always the grid of the newest section.
    QGridLayout* grid_ = nullptr;
};

// A widget that paints with a function; for samples that are painters rather than widgets.
class Painted final : public QWidget {
public:
    // The size is fixed because the paint function fills rect() and the widget has no content to
    // give it a size hint.
    Painted(QSize size, std::function<void(QPainter&, const QRectF&)> paint)
        : paint_(std::move(paint))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Antialiasing is turned on before each call, so every painted sample gets smooth curved
        // edges without setting it itself.
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

QWidget* swatch(const QColor& color, const QString& name)
{
    auto* holder = new QWidget;
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(new Painted(QSize(88, 40), [color](QPainter& p, const QRectF& r) {
        // The half-pixel inset puts the 1 px stroke on pixel centres, so the outline is neither
        // blurred nor clipped at the widget's edges.
        QPainterPath shape = Shapes::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), Corner::chip);
        p.fillPath(shape, color);
        p.setPen(QPen(Color::cardStroke(), 1));
        p.drawPath(shape);
    }));
    box->addWidget(caption(name));
    return holder;
}

// Lays colours out six to a row. For example, the tenth colour has i = 9 and goes to row 9 / 6 =
// 1, column 9 % 6 = 3.
QWidget* swatches(std::initializer_list<std::pair<QColor, QString>> colors)
{
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int i = 0;
    for (const auto& [color, name] : colors) {
        grid->addWidget(swatch(color, name), i / 6, i % 6);
        ++i;
    }
    return holder;
}

QWidget* tokensPage()
{
    // The 760 px minimum width fits a full row of six swatches at 88 px with 12 px gaps.
    Sheet sheet(760);
    sheet.section("Brand colours");
    sheet.row("brand", swatches({ { Color::brandSage(), "brandSage" }, { Color::brandMint(), "brandMint" },
                           { Color::brandCoral(), "brandCoral" }, { Color::brandRed(), "brandRed" },
                           { Color::brandAmber(), "brandAmber" }, { Color::canvasBG(), "canvasBG" } }));
    sheet.row("cards and text", swatches({ { Color::cardBG(), "cardBG" }, { Color::cardBGHover(), "cardBGHover" },
                                    { Color::cardBGSelected(), "cardBGSelected" }, { Color::cardStroke(), "cardStroke" },
                                    { Color::cardStrokeHover(), "cardStrokeHover" },
                                    { Color::cardStrokeSelected(), "cardStrokeSelected" },
                                    { Color::hairline(), "hairline" }, { Color::textPrimary(), "textPrimary" },
                                    { Color::textSecondary(), "textSecondary" },
                                    { Color::textTertiary(), "textTertiary" } }));
    sheet.row("BrandGradient.primary", new Painted(QSize(320, 44), [](QPainter& p, const QRectF& r) {
        p.fillPath(Shapes::continuousRect(r, Corner::tile), BrandGradient::primary());
    }));

    sheet.section("Type");
    // Pairs a caption naming the font and its point size with the font itself.
    struct FontSample {
        const char* name;
        const QFont& font;
    };
    // Every font renders the same sample string, so sizes and weights can be compared row by row.
    for (const FontSample& sample : { FontSample { "heroDisplay 36", Font::heroDisplay() },
             FontSample { "displayXL 28", Font::displayXL() }, FontSample { "displayL 22", Font::displayL() },
             FontSample { "displayM 17", Font::displayM() }, FontSample { "cardTitle 14", Font::cardTitle() },
             FontSample { "bodyText 13", Font::bodyText() }, FontSample { "bodyEmphasis 13", Font::bodyEmphasis() },
             FontSample { "caption1 11", Font::caption1() }, FontSample { "captionStrong 11", Font::captionStrong() },
             FontSample { "metric 12", Font::metric() }, FontSample { "metricLarge 22", Font::metricLarge() } })
        sheet.row(sample.name, text("Spotify at 72% · 0123456789", sample.font, Color::textPrimary()));
    sheet.row("sectionCaps 10", new SectionCaps("Output devices"));

    sheet.section("Corners and elevation");
    sheet.row("chip · card · tile", { new Painted(QSize(70, 46), [](QPainter& p, const QRectF& r) { Surface::paint(p, r, Surface::Variant::raised, Corner::chip); }),
                                        new Painted(QSize(70, 46), [](QPainter& p, const QRectF& r) { Surface::paint(p, r, Surface::Variant::raised, Corner::card); }),
                                        new Painted(QSize(70, 46), [](QPainter& p, const QRectF& r) { Surface::paint(p, r, Surface::Variant::raised, Corner::tile); }) });
    // The card is inset 20 px on each side, 14 px at the top and 34 px at the bottom, which leaves
    // room inside the 140×100 widget for the shadow. The shadow is drawn before the fill so the
    // card covers its inner part.
    auto elevated = [](const ShadowStyle& shadow) {
        return new Painted(QSize(140, 100), [shadow](QPainter& p, const QRectF& r) {
            QPainterPath card = Shapes::continuousRect(r.adjusted(20, 14, -20, -34), Corner::tile);
            Blur::drawShadow(p, card, shadow);
            p.fillPath(card, QColor(0x1b, 0x1e, 0x24));
            p.setPen(QPen(Color::cardStroke(), 1));
            p.drawPath(card);
        });
    };
    sheet.row("resting · hover · hero", { elevated(Elevation::resting()), elevated(Elevation::hover()), elevated(Elevation::hero()) });
    // Draws each spacing token as a bar that wide. x moves on by the token plus a 16 px gap, so
    // the bars never touch.
    sheet.row("spacing xs…xxl", new Painted(QSize(360, 20), [](QPainter& p, const QRectF&) {
        qreal x = 0;
        for (qreal step : { Spacing::xs, Spacing::s, Spacing::m, Spacing::l, Spacing::xl, Spacing::xxl }) {
            p.fillRect(QRectF(x, 4, step, 12), Color::at(Color::brandSage(), 0.6));
            x += step + 16;
        }
    }));
    return sheet.finish();
}

// Builds a card with a title over body text, padded by Spacing::l with card corners. The content
// widget is handed to the Surface through setContent.
QWidget* surfaceWith(Surface::Variant variant, const QString& title, const QString& body)
{
    auto* surface = new Surface(variant, Spacing::l, Corner::card);
    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(text(title, Font::cardTitle(), Color::textPrimary()));
    box->addWidget(text(body, Font::bodyText(), Color::textSecondary()));
    surface->setContent(content);
    return surface;
}

QWidget* componentsPage()
{
    Sheet sheet(640);
    sheet.section("Surface");
    // Surface rows pass an empty alignment so each card fills the column width.
    sheet.row("plain", surfaceWith(Surface::Variant::plain, "Mystery Sound Finder", "Catch any app the moment it makes a sound."), {});
    sheet.row("raised", surfaceWith(Surface::Variant::raised, "Output", "Studio Display · 72%"), {});
    sheet.row("accent", surfaceWith(Surface::Variant::accent, "Profile active", "Deep work"), {});
    // The zero padding and zero corner give the edge case of a square Surface with content flush
    // to its border.
    auto* square = new Surface(Surface::Variant::plain, 0, 0);
    square->setContent(text("padding 0, corner 0", Font::bodyText(), Color::textPrimary()));
    sheet.row("padding 0 · corner 0", square, {});

    sheet.section("Section caps and hairline");
    sheet.row("\"Output\"", new SectionCaps("Output"));
    sheet.row("\"Now playing\"", new SectionCaps("Now playing"));
    auto* rule = new Hairline;
    rule->setFixedWidth(360);
    sheet.row("hairline", rule);

    sheet.section("Status tag");
    sheet.row("neutral (tertiary)", new StatusTag("Simulated audio", Color::textTertiary()));
    sheet.row("neutral (secondary) + dot", new StatusTag("Standing by", Color::textSecondary(), true, false));
    sheet.row("coloured", { new StatusTag("Ducking now", Color::brandSage()), new StatusTag("Live", Color::brandCoral(), true, false),
                              new StatusTag("3 live", Color::brandCoral(), true, true), new StatusTag("Muted", Color::brandRed(), true, false),
                              new StatusTag("Break", Color::brandAmber(), true, true) });
    sheet.row("pulses without dot", new StatusTag("No marker", Color::brandMint(), false, true));
    return sheet.finish();
}

// A pressed sample is put into the down state directly, so it keeps its pressed look without any
// mouse input.
StyledButton* button(std::unique_ptr<ButtonStyle> style, ButtonLabel label, bool pressed = false)
{
    auto* b = new StyledButton(std::move(style), std::move(label));
    b->setDown(pressed);
    return b;
}

// An empty symbol leaves a text-only label. `after` moves the symbol to follow the text.
ButtonLabel labelled(const QString& text, const QString& symbol = {}, bool after = false)
{
    ButtonLabel label = ButtonLabel::withText(text);
    label.symbol = symbol;
    label.iconAfterText = after;
    return label;
}

QWidget* buttonsPage()
{
    Sheet sheet(640);
    sheet.section("Primary");
    // Each button gets a fresh style object, because button takes the style by unique_ptr.
    auto primary = [](ControlSize size) { return std::make_unique<PrimaryButtonStyle>(size); };
    sheet.row("regular", { button(primary(ControlSize::regular), labelled("Start 25-minute focus", "play.fill")),
                             button(primary(ControlSize::regular), labelled("Pressed", "play.fill"), true) });
    sheet.row("large", { button(primary(ControlSize::large), labelled("Continue", "arrow.right", true)),
                           button(primary(ControlSize::large), labelled("Continue", "arrow.right", true), true) });
    sheet.row("extra large = regular", button(primary(ControlSize::extraLarge), labelled("Apply now")));

    sheet.section("Ghost");
    auto ghost = [] { return std::make_unique<GhostButtonStyle>(); };
    ButtonLabel remove = labelled("Delete profile", "trash");
    remove.color = Color::brandRed();
    sheet.row("text · symbol · pressed", { button(ghost(), labelled("Open Settings", "gear")), button(ghost(), labelled("Add app…", "plus")),
                                             button(ghost(), remove), button(ghost(), labelled("Pressed"), true) });
    ButtonLabel whisper = ButtonLabel::withText("Whisper");
    whisper.color = Color::brandSage();
    // A glyph paints its own 14×14 icon instead of naming a symbol. The colour argument c carries
    // the label colour, so the sage colour reaches the icon as well as the text.
    whisper.glyph = ButtonGlyph { QSizeF(14, 14), [](QPainter& p, const QRectF& r, const QColor& c) { ShushIcon::paint(p, r, c, ShushIcon::templateImage()); } };
    sheet.row("label colour wins", button(ghost(), whisper));

    sheet.section("Subtle icon");
    auto subtle = [] { return std::make_unique<SubtleIconButtonStyle>(); };
    ButtonLabel muted = ButtonLabel::withSymbol("speaker.slash.fill", 10);
    muted.color = Color::brandRed();
    // These seven icons use 4 px spacing rather than the default 14, so they sit as close as a
    // control strip.
    sheet.row("icons", { button(subtle(), ButtonLabel::withSymbol("arrow.up.right.square", 12)), button(subtle(), ButtonLabel::withSymbol("power", 10)),
                           button(subtle(), ButtonLabel::withSymbol("speaker.wave.2", 10)), button(subtle(), muted),
                           button(subtle(), ButtonLabel::withSymbol("backward.fill", 12)), button(subtle(), ButtonLabel::withSymbol("pause.fill", 12)),
                           button(subtle(), ButtonLabel::withSymbol("forward.fill", 12)) }, 4);
    sheet.row("pressed", button(subtle(), ButtonLabel::withSymbol("power", 10), true));
    return sheet.finish();
}

// The value is set before configure runs, so a configure step such as setLevel or a synthetic
// event acts on a slider that already holds its value. Every slider is 300 px wide.
LevelSlider* slider(double value, std::function<void(LevelSlider&)> configure = {})
{
    auto* s = new LevelSlider;
    s->setFixedWidth(300);
    s->setValue(value);
    if (configure)
        configure(*s);
    return s;
}

// Sends a left-button press straight to the slider. sendEvent delivers it synchronously, so the
// slider is already in its press state when the page is photographed. No release follows, so it
// stays that way. In the 300 px slider, x = 150 falls at the midpoint.
void pressAt(LevelSlider& s, qreal x)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 9), QPointF(x, 9), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &press);
}

void hover(LevelSlider& s)
{
    // The local, scene and global positions are all (10, 9), inside the slider, which is enough to
    // put it into its hover state without a real pointer.
    QEnterEvent enter(QPointF(10, 9), QPointF(10, 9), QPointF(10, 9));
    QApplication::sendEvent(&s, &enter);
}

QWidget* slidersPage()
{
    Sheet sheet(560);
    sheet.section("Level slider");
    sheet.row("0", slider(0));
    sheet.row("0.35", slider(0.35));
    sheet.row("1", slider(1));
    sheet.row("live (shimmer)", slider(0.7, [](LevelSlider& s) { s.setLive(true); }));
    sheet.row("live, muted", slider(0.7, [](LevelSlider& s) { s.setLive(true); s.setMuted(true); }));
    sheet.row("ducked", slider(0.7, [](LevelSlider& s) { s.setDucked(true); }));
    sheet.row("level 0.5", slider(0.8, [](LevelSlider& s) { s.setLevel(0.5); s.setLive(true); }));
    sheet.row("hovering", slider(0.5, [](LevelSlider& s) { hover(s); }));
    sheet.row("dragging", slider(0.5, [](LevelSlider& s) { pressAt(s, 150); }));
    // A value above 1 shows how the slider draws an out-of-range value.
    sheet.row("beyond the range (1.3)", slider(1.3));
    return sheet.finish();
}

// Every ring is 72×72 on a faint white track. The centre widget is optional and is only set when
// given.
RingProgress* ring(double progress, bool gradient, const QColor& fill, qreal lineWidth, QWidget* center = nullptr)
{
    auto* r = new RingProgress;
    r->setFixedSize(72, 72);
    r->setTrackColor(Color::white(0.08));
    r->setFillColor(fill);
    r->setUseGradient(gradient);
    r->setLineWidth(lineWidth);
    r->setProgress(progress);
    if (center)
        r->setCenter(center);
    return r;
}

QWidget* motionPage()
{
    Sheet sheet(640);
    sheet.section("Live pulse");
    sheet.row("6 · 8 · 12 points", { new LivePulse(6, Color::brandCoral()), new LivePulse(8, Color::brandSage()), new LivePulse(12, Color::brandAmber()) });
    sheet.row("size 0", new LivePulse(0, Color::brandCoral()));

    sheet.section("Ring progress");
    // Progress values of -0.5 and 1.7 lie outside 0…1 and show how the ring treats out-of-range
    // progress next to ordinary values.
    sheet.row("-0.5 · 0 · 0.25 · 0.7 · 1.7", { ring(-0.5, false, Color::brandCoral(), 6), ring(0, false, Color::brandCoral(), 6),
                                                 ring(0.25, false, Color::brandSage(), 6), ring(0.7, false, Color::brandAmber(), 6),
                                                 ring(1.7, false, Color::brandMint(), 6) });
    sheet.row("gradient, with centre", { ring(0.62, true, Color::brandSage(), 8, text("62%", Font::metric(), Color::textPrimary())),
                                           ring(1, true, Color::brandSage(), 4, text("25:00", Font::metric(), Color::textPrimary())) });

    sheet.section("Live signal wave");
    // The wave is a child of the painted card and is inset 18 px on each side, so it spans 420 −
    // 36 = 384 px at the full 120 px height. The card is returned and carries the wave with it.
    auto wave = [](int live, double gain) {
        auto* card = new Painted(QSize(420, 120), [](QPainter& p, const QRectF& r) {
            p.fillPath(Shapes::continuousRect(r, 12), Color::at(Color::brandSage(), 0.1));
        });
        auto* w = new LiveSignalWave(card);
        w->setGeometry(18, 0, 420 - 36, 120);
        w->setLiveCount(live);
        w->setAverageGain(gain);
        w->setColor(Color::brandSage());
        w->setLineWidth(2.6);
        return card;
    };
    sheet.row("nothing live", wave(0, 0.8));
    sheet.row("1 live, gain 0", wave(1, 0));
    sheet.row("3 live, gain 0.5", wave(3, 0.5));
    sheet.row("5 live, gain 1", wave(5, 1));
    return sheet.finish();
}

// The image is drawn at its own size, centred in the 64×26 panel and tinted. Each sample shows the
// same artwork on a different panel colour and tint.
QWidget* statusIcon(const TemplateImage& image, const QColor& panel, const QColor& tint)
{
    return new Painted(QSize(64, 26), [image, panel, tint](QPainter& p, const QRectF& r) {
        p.fillPath(Shapes::continuousRect(r, 6), panel);
        QRectF box(QPointF(0, 0), image.size());
        box.moveCenter(r.center());
        image.paint(p, box, tint);
    });
}

QWidget* artworkPage()
{
    Sheet sheet(640);
    // This bundle is passed to the rows captioned "without artwork", so those samples show what is
    // drawn when the bundle yields no artwork.
    const ResourceBundle empty(QStringLiteral(":/no-such-bundle"));
    sheet.section("Wordmark");
    sheet.row("height 56", new Wordmark(56, Color::textPrimary()));
    sheet.row("height 20, brand", new Wordmark(20, Color::brandSage()));
    sheet.row("without artwork, 20", new Wordmark(20, Color::textPrimary(), empty));

    sheet.section("Whisper Mode glyph");
    sheet.row("13 · 14 · 15, pixel-fitted", { new ShushIcon(13, Color::textPrimary()), new ShushIcon(14, Color::textSecondary()), new ShushIcon(14, Color::brandSage()), new ShushIcon(15, Color::textPrimary()) });
    sheet.row("20 · 32, artwork", { new ShushIcon(20, Color::brandSage()), new ShushIcon(32, Color::textPrimary()) });
    sheet.row("without artwork (mouth)", new Painted(QSize(20, 20), [](QPainter& p, const QRectF& r) { ShushIcon::paint(p, r, Color::textPrimary(), std::nullopt); }));
    // The menu image may be absent. The painter checks for it, so without it the 15×15 sample
    // stays blank instead of failing.
    auto menu = ShushIcon::menuImage(15);
    sheet.row("menu image, 15", new Painted(QSize(15, 15), [menu](QPainter& p, const QRectF& r) { if (menu) menu->paint(p, r, Color::textPrimary()); }));

    sheet.section("Status icon (height 14)");
    TemplateImage icon = BrandIconImage::statusBar(14);
    sheet.row("dark · light · accent", { statusIcon(icon, QColor(0x20, 0x22, 0x26), Qt::white), statusIcon(icon, QColor(0xee, 0xee, 0xee), QColor(0x20, 0x20, 0x20)),
                                           statusIcon(icon, QColor(0xee, 0xee, 0xee), Color::brandSage()) });
    sheet.row("without artwork", statusIcon(BrandIconImage::statusBar(14, empty), QColor(0x20, 0x22, 0x26), Qt::white));

    return sheet.finish();
}

// A bar (or menu) of colour `bar` with an SVG drawn on it as it is, at `pixels`.
QWidget* svgOnBar(const QString& path, const QColor& bar, int pixels)
{
    // A shared_ptr is used because the std::function holding the lambda must be copyable. One
    // renderer is then shared by every copy and lives as long as the paint function.
    auto renderer = std::make_shared<QSvgRenderer>(path);
    return new Painted(QSize(64, 34), [renderer, bar, pixels](QPainter& p, const QRectF& r) {
        p.fillRect(r, bar);
        // The SVG is scaled into a square of `pixels` centred on the bar, and it is not
        // recoloured.
        QRectF box(0, 0, pixels, pixels);
        box.moveCenter(r.center());
        renderer->render(&p, box);
    });
}

// Shows a captured image at its pixel size; the label takes its size from the pixmap.
QWidget* image(const QImage& picture)
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(picture));
    return label;
}

// The status item and its menu on light and dark surfaces: as the program draws them, and the
// installed symbolic icons as a desktop that does not recolour them shows them.
QWidget* statusItemPage()
{
    Sheet sheet(760);
    // Two dark and two light backgrounds, used in this order for every symbolic-icon row.
    const QList<QColor> bars { QColor("#000000"), QColor("#2b303b"), QColor("#eff0f1"), QColor("#ffffff") };

    sheet.section("Status item as the program draws it (22 px)");
    // Picks the icon variant for a light or dark panel and paints it 22×22, centred on the given
    // background.
    auto onPanel = [](StatusItemIcon::Panel panel, const QColor& background) {
        QIcon icon = StatusItemIcon::icon(panel);
        return new Painted(QSize(64, 34), [icon, background](QPainter& p, const QRectF& r) {
            p.fillRect(r, background);
            QRect box(0, 0, 22, 22);
            box.moveCenter(r.center().toPoint());
            icon.paint(&p, box);
        });
    };
    sheet.row("light panels · dark panels", { onPanel(StatusItemIcon::Panel::light, QColor(0xf2, 0xf2, 0xf2)),
                                                 onPanel(StatusItemIcon::Panel::light, QColor(0xd8, 0xdc, 0xe0)),
                                                 onPanel(StatusItemIcon::Panel::dark, QColor(0x1e, 0x1e, 0x1e)),
                                                 onPanel(StatusItemIcon::Panel::dark, QColor(0x31, 0x36, 0x3b)) });

    sheet.section("Installed symbolic icons, drawn as they are");
    // The main bundle must hold both symbolic SVGs, because the looked-up paths are dereferenced
    // directly.
    QString status = *ResourceBundle::main().path(StatusItemIcon::symbolicName, "svg");
    QString whisper = *ResourceBundle::main().path(ShushIcon::symbolicName, "svg");
    // One row per size, 22 px and then 16 px, each across all four bars.
    for (int pixels : { 22, 16 })
        sheet.row(QString("status item, %1 px").arg(pixels), { svgOnBar(status, bars[0], pixels), svgOnBar(status, bars[1], pixels),
                                                             svgOnBar(status, bars[2], pixels), svgOnBar(status, bars[3], pixels) });
    sheet.row("Whisper Mode, 16 px", { svgOnBar(whisper, bars[0], 16), svgOnBar(whisper, bars[1], 16),
                                         svgOnBar(whisper, bars[2], 16), svgOnBar(whisper, bars[3], 16) });

    sheet.section("Status menu as Qt draws it");
    // The light palette is built from a single colour for both button and window. Highlight and
    // its text are then set explicitly instead of being left to what that constructor derives.
    QPalette light(QColor("#eff0f1"), QColor("#eff0f1"));
    light.setColor(QPalette::Highlight, QColor("#3daee9"));
    light.setColor(QPalette::HighlightedText, Qt::white);
    QPalette dark = ApplicationLook::darkPalette();
    // Each statusMenu call builds its own world and controller, so the four captures here do not
    // share any state.
    sheet.row("light desktop, Whisper off · on", { image(statusMenu(light, false)), image(statusMenu(light, true)) });
    sheet.row("dark look, Whisper off · on", { image(statusMenu(dark, false)), image(statusMenu(dark, true)) });
    return sheet.finish();
}

QWidget* symbolsPage()
{
    // Uses a plain grid with a fixed width instead of a Sheet, so symbols can sit four to a row.
    auto* root = new AppBackdrop;
    root->setFixedWidth(900);
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(28, 24, 28, 28);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    // The heading spans all four columns of row 0, so symbols start at row 1.
    grid->addWidget(new SectionCaps("Symbols"), 0, 0, 1, 4);
    const QStringList names = Symbol::names();
    // Symbol i goes to row 1 + i / 4, column i % 4. For example, i = 5 lands on row 2, column 1.
    // Each cell shows the symbol at 20 px and at 12 px, followed by its name.
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new QWidget;
        auto* box = new QHBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        box->addWidget(new SymbolView(names[i], 20, Color::textPrimary()));
        box->addWidget(new SymbolView(names[i], 12, Color::brandSage()));
        box->addWidget(caption(names[i]));
        box->addStretch(1);
        grid->addWidget(cell, 1 + i / 4, i % 4);
    }
    // The stretch goes on the row just past the last one, which soaks up spare height so the
    // symbol rows stay packed at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    return root;
}

} // namespace

// Registers each page builder under its name, so a page is built only when the gallery calls that
// builder.
void addShellComponentPages(Gallery& gallery)
{
    gallery.add("design-tokens", tokensPage);
    gallery.add("components", componentsPage);
    gallery.add("buttons", buttonsPage);
    gallery.add("level-slider", slidersPage);
    gallery.add("pulse-ring-wave", motionPage);
    gallery.add("artwork", artworkPage);
    gallery.add("status-item", statusItemPage);
    gallery.add("symbols", symbolsPage);
}

} // namespace tw::gallery
