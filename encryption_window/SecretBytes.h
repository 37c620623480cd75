// A passphrase held as UTF-8 bytes in one buffer of its own, overwritten with
// zeros when it is emptied, replaced, moved from or destroyed. It is never
// copied: the one buffer is the one copy.
#pragma once

#include <QString>
#include <QStringView>

#include <memory>

class SecretBytes
{
public:
    SecretBytes() = default;
    ~SecretBytes() { clear(); }

    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;

    // The UTF-8 form of text, encoded straight into the new buffer.
    static SecretBytes fromText(QStringView text);

    const char *data() const noexcept { return m_data.get(); }
    qsizetype size() const noexcept { return m_size; }
    bool isEmpty() const noexcept { return m_size == 0; }

    // Overwrites the bytes and releases the buffer.
    void clear() noexcept;

    // Byte for byte, case-sensitive.
    friend bool operator==(const SecretBytes &a, const SecretBytes &b) noexcept;

private:
    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;     // bytes in use
    qsizetype m_capacity = 0; // bytes allocated, all of them wiped by clear()
};

// Overwrites the characters of text with zeros in the buffer that text shares,
// without detaching, and empties text. A QLineEdit hands out its own buffer
// from text(), so this wipes the field's copy as well.
void wipeText(QString &text) noexcept;
