#include "encryption_window/KeyFilters.h"

#include "encryption_window/SecretBytes.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <string_view>

namespace {

// Typed text, as opposed to the control characters that key commands such as
// Backspace, Delete or Ctrl+V carry.
bool isTypedText(const QString &text)
{
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            return true;
    return false;
}

// A key that only changes what other keys type.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyDownFilter::KeyDownFilter(QWidget *control, KeyDown keyDown) : QObject(control), m_keyDown(std::move(keyDown))
{
    control->installEventFilter(this);
}

int KeyDownFilter::virtualKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    default:
        return event->key();
    }
}

bool KeyDownFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // A control out of sight (itself, its panel or the window hidden) or
    // disabled takes no key, even where it kept the focus: hidden while the
    // window was inactive, it is still the window's focus widget.
    const auto *control = static_cast<QWidget *>(watched);
    if (!control->isVisible() || !control->isEnabled())
        return true;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    int Key = virtualKey(keyEvent);
    m_keyDown(Key, keyEvent->modifiers());
    return Key == 0 || keyPassed(keyEvent);
}

PasswordEditFilter::PasswordEditFilter(QLineEdit *field, KeyDown keyDown, KeyPress keyPress)
    : KeyDownFilter(field, std::move(keyDown)), m_field(field), m_keyPress(std::move(keyPress))
{
}

void PasswordEditFilter::passwordCharacters(char32_t &Key)
{
    constexpr std::u32string_view specials = U"!#$%&()+/=?\u00A7";
    const bool passes = Key == 8 || (Key >= U'A' && Key <= U'Z') || (Key >= U'a' && Key <= U'z')
        || (Key >= U'0' && Key <= U'9') || specials.find(Key) != std::u32string_view::npos;
    if (!passes)
        Key = 0;
}

bool PasswordEditFilter::hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

void PasswordEditFilter::notice(bool refused) const
{
    if (m_notice)
        m_notice(refused);
}

bool PasswordEditFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::InputMethod)
        return filterInputMethod(static_cast<QInputMethodEvent *>(event));
    return KeyDownFilter::eventFilter(watched, event);
}

QString PasswordEditFilter::filtered(const QString &text) const
{
    QString kept;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        char32_t Key = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            Key = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        m_keyPress(Key);
        if (Key != 0)
            kept.append(QChar::fromUcs4(Key));
        i += length;
    }
    return kept;
}

bool PasswordEditFilter::keyPassed(QKeyEvent *event)
{
    // Only typed characters are filtered; key commands keep their effect.
    const QString text = event->text();
    if (!isTypedText(text)) {
        if (!isModifierKey(event->key()))
            notice(false);
        return false;
    }
    QString kept = filtered(text);
    const bool refused = kept != text;
    notice(refused);
    if (!refused) {
        wipeText(kept);
        return false;
    }
    if (!kept.isEmpty())
        m_field->insert(kept);
    wipeText(kept);
    return true;
}

bool PasswordEditFilter::filterInputMethod(QInputMethodEvent *event)
{
    // Composed characters (dead keys, input methods) arrive as commit strings.
    const QString commit = event->commitString();
    if (commit.isEmpty())
        return false;
    QString kept = filtered(commit);
    if (kept == commit) {
        wipeText(kept);
        notice(false);
        return false;
    }
    // The replacement passes this filter too, as accepted text: the refusal
    // is told after it.
    QInputMethodEvent replacement(event->preeditString(), event->attributes());
    replacement.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QCoreApplication::sendEvent(m_field, &replacement);
    wipeText(kept);
    notice(true);
    return true;
}
