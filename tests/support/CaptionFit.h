// Whether a laid-out window shows all of its texts: every caption fits its
// label (a wrapping one in its height), every button and field its text,
// and none of them is cut off by the edge of its parent.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

// The caption as drawn: without the "&" of a shortcut.
inline QString drawnCaption(QString text)
{
    return text.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
}

inline void expectCaptionsFit(QWidget *window)
{
    int checked = 0;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        const QString caption = label->buddy() ? drawnCaption(label->text()) : label->text();
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, caption);
            EXPECT_LE(needed.width(), room.width());
            EXPECT_LE(needed.height(), room.height());
        } else {
            EXPECT_LE(metrics.horizontalAdvance(caption), room.width());
            EXPECT_LE(metrics.height(), room.height());
        }
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
        ++checked;
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(window))
            continue;
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
        EXPECT_LE(button->sizeHint().height(), button->height());
        EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()));
        ++checked;
    }
    for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (!field->isVisibleTo(window))
            continue;
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_GE(field->height(), field->minimumSizeHint().height());
        EXPECT_TRUE(field->parentWidget()->rect().contains(field->geometry()));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
