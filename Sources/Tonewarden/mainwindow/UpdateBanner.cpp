/*
 * Builds the update strip: an icon, the announcement text and a capsule "Update" button in a row
 * over the brand gradient. The label starts with the wording for no known version, and
 * setLatestVersion rewrites it. The button runs the callback given at construction. The static
 * shows and text let the window decide visibility and wording without a banner instance.
 */
#include "Tonewarden/mainwindow/UpdateBanner.h"

#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Shapes.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/shell/VersionCheck.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tw {

namespace {

// "Update" in white on a faint white capsule.
class CapsuleButton final : public QAbstractButton {
public:
    CapsuleButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setFont(Font::system(12, Font::Weight::semibold));
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        QFontMetricsF metrics(font());
        // The text width plus 20 (10 each side) and the line height plus 8, both rounded up.
        return { int(std::ceil(metrics.horizontalAdvance(text()) + 20)), int(std::ceil(metrics.height() + 8)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill's alpha rises from 0.2 to 0.3 while the button is pressed.
        painter.fillPath(Shapes::capsule(rect()), Color::white(isDown() ? 0.3 : 0.2));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

UpdateBanner::UpdateBanner(std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Spacing::l), 8, int(Spacing::l), 8);
    row->setSpacing(int(Spacing::s));
    row->addWidget(new SymbolView("arrow.down.circle.fill", 13, Qt::white, this), 0, Qt::AlignVCenter);
    // Before any version is set, the label reads "Update available — v" with nothing after it.
    label_ = CanvasText::label(text(std::nullopt), Font::system(12, Font::Weight::semibold), Qt::white, this);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    button_ = new CapsuleButton("Update", this);
    // The callback is moved into the lambda; an empty function makes a click do nothing.
    connect(button_, &QAbstractButton::clicked, this, [checkForUpdates = std::move(checkForUpdates)] {
        if (checkForUpdates)
            checkForUpdates();
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

void UpdateBanner::setLatestVersion(const std::optional<std::string>& latest)
{
    label_->setText(text(latest));
}

QString UpdateBanner::text() const
{
    return label_->text();
}

bool UpdateBanner::shows(const std::string& current, const std::optional<std::string>& latest)
{
    // False whenever latest is nullopt; otherwise VersionCheck::isOutdated decides.
    return latest && VersionCheck::isOutdated(current, *latest);
}

QString UpdateBanner::text(const std::optional<std::string>& latest)
{
    return QString("Update available — v") + QString::fromStdString(latest.value_or(""));
}

void UpdateBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient = BrandGradient::primary();
    // The gradient covers the whole rect, and the children paint on top of it.
    painter.fillRect(rect(), gradient);
}

} // namespace tw
