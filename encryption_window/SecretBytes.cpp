#include "encryption_window/SecretBytes.h"

#include <QStringEncoder>

#include <cstring>
#include <string.h> // explicit_bzero: a zeroing the optimiser may not drop
#include <utility>

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_data(std::move(other.m_data)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

SecretBytes SecretBytes::fromText(QStringView text)
{
    SecretBytes secret;
    if (text.isEmpty())
        return secret;
    QStringEncoder encoder(QStringEncoder::Utf8);
    secret.m_capacity = encoder.requiredSpace(text.size());
    secret.m_data = std::make_unique<char[]>(secret.m_capacity);
    const char *end = encoder.appendToBuffer(secret.m_data.get(), text);
    secret.m_size = end - secret.m_data.get();
    return secret;
}

void SecretBytes::clear() noexcept
{
    if (m_data)
        explicit_bzero(m_data.get(), static_cast<std::size_t>(m_capacity));
    m_data.reset();
    m_size = 0;
    m_capacity = 0;
}

bool operator==(const SecretBytes &a, const SecretBytes &b) noexcept
{
    return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.data(), b.data(), a.m_size) == 0);
}

void wipeText(QString &text) noexcept
{
    auto &shared = text.data_ptr();
    // Literals and the shared empty text live in read-only storage and hold
    // nothing typed; only an allocated buffer can carry a secret.
    if (shared.isMutable() && shared.size > 0)
        explicit_bzero(shared.data(), static_cast<std::size_t>(shared.size) * sizeof(char16_t));
    text.clear();
}
