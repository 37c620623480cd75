// Coloured text that stays readable on whatever background the desktop's
// palette gives: a verdict in green or red is kept in its hue but made
// lighter on a dark theme, darker on a pale one, until it stands out from
// its background by the contrast asked for.
#pragma once

#include <QColor>

class QWidget;

namespace TextColours {

// WCAG 2 asks this much of normal text (level AA).
constexpr double ReadableContrast = 4.5;

// The contrast ratio of two colours by their relative luminance in sRGB
// (WCAG 2): 1 for none, 21 for black on white.
double contrast(const QColor &a, const QColor &b);

// wanted where it stands out from background by at least minimum; else the
// colour of wanted's hue and saturation nearest to it in lightness that does
// (darker on a light background, lighter on a dark one), or black or white
// where no lightness reaches minimum.
QColor readableOn(const QColor &wanted, const QColor &background, double minimum = ReadableContrast);

// The colour that widget's text is drawn on: the window colour of the
// nearest widget (itself or above) that fills its background, else of its
// window.
QColor backgroundOf(const QWidget *widget);

// Draws widget's text (its WindowText) in wanted, made readable on its
// background, and again whenever a palette changes while it is shown (a theme
// switched). An invalid wanted gives the text back to the palette.
void paint(QWidget *widget, const QColor &wanted);

} // namespace TextColours
