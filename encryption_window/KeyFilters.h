// Key handling of the encryption window's controls, apart from the window:
// key-down handlers that see Tab (Shift+Tab too) and Enter as the virtual key
// codes 9 and 13 before the control does, and for the password fields a
// character filter that typed and composed text passes one character at a
// time.
#pragma once

#include <QObject>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;

// Virtual key codes of the key table.
inline constexpr int VK_TAB = 9;
inline constexpr int VK_RETURN = 13;

// Hands every key press on one control to a key-down handler, as a virtual
// key code, before the control sees it. A handler that sets the code to 0
// consumes the key. While the control is hidden or disabled, by itself or
// through its panel, every key press on it is consumed unhandled.
class KeyDownFilter : public QObject
{
public:
    using KeyDown = std::function<void(int &Key, Qt::KeyboardModifiers Shift)>;

    // Installs itself on control, which owns it.
    KeyDownFilter(QWidget *control, KeyDown keyDown);

    // Tab and Shift+Tab give VK_TAB, Return and keypad Enter VK_RETURN; other
    // keys their Qt key code.
    static int virtualKey(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A key press the key-down handler left alone; true consumes it.
    virtual bool keyPassed(QKeyEvent *) { return false; }

private:
    KeyDown m_keyDown;
};

// A password field: the key-down handler first, then every typed or composed
// character passes the key-press handler, which refuses a character by
// setting it to 0; the field receives only what passes. Key commands
// (Backspace, Delete, Ctrl+V) and pasted text are not filtered. Text that
// was filtered is wiped from the filter's own buffers.
class PasswordEditFilter final : public KeyDownFilter
{
public:
    using KeyPress = std::function<void(char32_t &Key)>;

    PasswordEditFilter(QLineEdit *field, KeyDown keyDown, KeyPress keyPress);

    // The characters a password takes from the keyboard: Backspace, ASCII
    // letters and digits, ! # $ % & ( ) + / = ? and the section sign. Any
    // other Key is set to 0.
    static void passwordCharacters(char32_t &Key);
    // Whether text holds a control character (Unicode category Cc: line
    // breaks, tab, NUL and the rest), which gpg cannot take in a passphrase.
    static bool hasControlCharacters(const QString &text);

    // Told after every key the field receives: true when the key-press
    // handler refused a character of it, false for a key that passed
    // (modifier keys alone are no key here). Pasted text is not told.
    void setRefusalNotice(std::function<void(bool refused)> notice) { m_notice = std::move(notice); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool keyPassed(QKeyEvent *event) override;

private:
    QString filtered(const QString &text) const;
    bool filterInputMethod(QInputMethodEvent *event);

    void notice(bool refused) const;

    QLineEdit *m_field;
    KeyPress m_keyPress;
    std::function<void(bool refused)> m_notice;
};
