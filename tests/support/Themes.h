// Desktop themes for one scope: the application's palette or font as a
// desktop would set it, and back afterwards.
#pragma once

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

// The light palette of Qt's Fusion style, as many desktops show it.
inline QPalette fusionLightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// A dark theme: light text on dark grounds.
inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    return dark;
}

class ScopedPalette
{
public:
    explicit ScopedPalette(const QPalette &palette) : m_old(QApplication::palette()) { QApplication::setPalette(palette); }
    ~ScopedPalette() { QApplication::setPalette(m_old); }
    ScopedPalette(const ScopedPalette &) = delete;
    ScopedPalette &operator=(const ScopedPalette &) = delete;

private:
    QPalette m_old;
};

class ScopedFont
{
public:
    explicit ScopedFont(const QFont &font) : m_old(QApplication::font()) { QApplication::setFont(font); }
    ~ScopedFont() { QApplication::setFont(m_old); }
    ScopedFont(const ScopedFont &) = delete;
    ScopedFont &operator=(const ScopedFont &) = delete;

private:
    QFont m_old;
};
