#include "desktop/TextColours.h"

#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace TextColours {

namespace {

double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Keeps a widget's wanted text colour readable: repaints it when its
// palette (or the application's) changes.
class Painter final : public QObject
{
public:
    explicit Painter(QWidget *widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

    static Painter *of(QWidget *widget)
    {
        for (QObject *child : widget->children())
            if (auto *painter = dynamic_cast<Painter *>(child))
                return painter;
        return new Painter(widget);
    }

    void setWanted(const QColor &wanted)
    {
        m_wanted = wanted;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!m_wanted.isValid())
            return;
        const QColor readable = readableOn(m_wanted, backgroundOf(m_widget));
        QPalette palette = m_widget->palette();
        bool same = true;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            same = same && palette.color(group, QPalette::WindowText) == readable;
        if (same)
            return; // also ends the round of palette changes that setPalette starts
        palette.setColor(QPalette::Active, QPalette::WindowText, readable);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, readable);
        m_widget->setPalette(palette);
    }

    QWidget *m_widget;
    QColor m_wanted;
};

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &background, double minimum)
{
    if (contrast(wanted, background) >= minimum)
        return wanted;
    // Towards the end of the lightness scale that differs more from the
    // background, in small steps, keeping hue and saturation.
    const bool lighter = contrast(Qt::white, background) > contrast(Qt::black, background);
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    constexpr int Steps = 200;
    const float from = hsl.lightnessF();
    for (int step = 1; step <= Steps; ++step) {
        const float lightness = lighter ? from + (1.0f - from) * step / Steps : from * (Steps - step) / Steps;
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness).toRgb();
        if (contrast(candidate, background) >= minimum)
            return candidate;
    }
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

QColor backgroundOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    return widget->palette().color(QPalette::Window);
}

void paint(QWidget *widget, const QColor &wanted)
{
    Painter::of(widget)->setWanted(wanted);
    if (!wanted.isValid())
        widget->setPalette(QPalette()); // the inherited colours again
}

} // namespace TextColours
