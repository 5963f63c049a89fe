#include "Tonewarden/mainwindow/CanvasText.h"

#include <cmath>

namespace tw::CanvasText {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(font);
    setColor(result, color);
    return result;
}

void setColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QString counted(std::int64_t count, const QString& noun)
{
    return QString::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

QString percent(float gain)
{
    const float scaled = gain * 100.0f;
    // A gain read from damaged settings must not turn into an undefined conversion.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15f)
        return QStringLiteral("0%");
    const auto whole = static_cast<long long>(scaled);
    return QString::number(whole) + '%';
}

QString forTooltip(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

QString forMenu(const std::string& text)
{
    return QString::fromStdString(text).replace('&', "&&");
}

} // namespace tw::CanvasText
