// Base class of the hash family: the shared interface, the two states
// (not active / active), stream and text absorption, the class facts and
// the published properties Id, Algorithm and HashSize.
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

class QIODevice;
class TDG_hash;

// Raised on misuse of a hash object (adding or finishing without BeginHash).
class EDG_hash : public std::runtime_error
{
public:
    EDG_hash();
};

// Class reference of the family: names one member class and reaches its
// class-level facts and its constructor without an instance.
struct TDG_hashclass
{
    int (*ClassId)();
    QString (*ClassAlgorithm)();
    int (*ClassHashSize)();
    bool (*RunSelfTest)();
    TDG_hash *(*Create)(QObject *owner);

    bool operator==(const TDG_hashclass &other) const { return Create == other.Create; }
};

// The class reference of a member class T: its static class-level facts and
// its constructor.
template <class T>
TDG_hashclass hashClassOf()
{
    return {&T::ClassId, &T::ClassAlgorithm, &T::ClassHashSize, &T::RunSelfTest,
            [](QObject *owner) -> TDG_hash * { return new T(owner); }};
}

// The base class's own: -1, the empty text, -1 and false.
template <>
TDG_hashclass hashClassOf<TDG_hash>();

// One known answer of a self-test: a text and its digest in hex digits.
struct SelfTestVector
{
    const char *text;
    const char *digestHex;
};

// The known-answer test behind every RunSelfTest: a fresh instance of cls
// with no owner hashes each text (BeginHash, AddText, FinishHash); true only
// if every digest equals its vector's in all ClassHashSize/8 bytes.
bool runKnownAnswers(const TDG_hashclass &cls, std::span<const SelfTestVector> vectors);

// Zeroes memory in a way the optimiser may not drop.
void secureZero(void *data, std::size_t size) noexcept;

// A copy of a family object's working state: whether it is active, its
// chaining value, its block buffer (the first fill bytes wait for a whole
// block) and the message length so far in bits. A kernel that compresses
// several digests over the same bytes starts from it; tests read it. The copy
// wipes itself.
template <class Word, std::size_t Words, std::size_t Block>
struct HashState
{
    bool active = false;
    Word chain[Words] = {};
    unsigned char buffer[Block] = {};
    std::uint32_t fill = 0;
    std::uint64_t bits = 0;

    HashState() = default;
    HashState(const HashState &) = default;
    HashState &operator=(const HashState &) = default;
    ~HashState() { secureZero(this, sizeof *this); }
};

class TDG_hash : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE SetId STORED true)
    Q_PROPERTY(QString Algorithm READ Algorithm WRITE SetAlgorithm STORED true)
    Q_PROPERTY(int HashSize READ HashSize WRITE SetHashSize STORED true)

public:
    explicit TDG_hash(QObject *owner = nullptr);
    ~TDG_hash() override;

    TDG_hash(const TDG_hash &) = delete;
    TDG_hash &operator=(const TDG_hash &) = delete;

    // The class-level facts. Each member class hides these with static
    // versions that answer without an instance (TDG_sha1::ClassId()); asked
    // through an object, also through a TDG_hash pointer or reference, they
    // answer for the object's actual class. The base class's own facts come
    // from hashClassOf<TDG_hash>().
    int ClassId() const { return HashClass().ClassId(); }
    QString ClassAlgorithm() const { return HashClass().ClassAlgorithm(); }
    int ClassHashSize() const { return HashClass().ClassHashSize(); }
    bool RunSelfTest() const { return HashClass().RunSelfTest(); }

    // The class reference of this object's actual class.
    virtual TDG_hashclass HashClass() const;

    virtual void BeginHash() {}
    // Writes exactly ClassHashSize/8 bytes to digest, first byte first.
    virtual void FinishHash(void *digest) { (void)digest; }
    virtual void Wipe() {}
    virtual void AddBytes(const void *buffer, std::uint32_t count)
    {
        (void)buffer;
        (void)count;
    }

    // Absorbs up to count bytes read from the stream's current position in
    // chunks of 8192 bytes; a short or failed read simply adds fewer bytes
    // (none for a failed one).
    void AddStream(QIODevice &stream, std::uint64_t count);
    // Absorbs the bytes of the text (UTF-8 in this program), no terminator:
    // one AddBytes, or several for a text beyond what one AddBytes takes.
    void AddText(QByteArrayView text);

    bool isActive() const { return HashActive; }

    // Published properties: reads answer the actual class's facts, writes are
    // accepted and discarded.
    int Id() const { return ClassId(); }
    QString Algorithm() const { return ClassAlgorithm(); }
    int HashSize() const { return ClassHashSize(); }
    void SetId(int) {}
    void SetAlgorithm(const QString &) {}
    void SetHashSize(int) {}

    static constexpr std::size_t StreamChunkSize = 8192;

protected:
    // Raises EDG_hash unless the object is active.
    void requireActive() const;

    bool HashActive = false;
};
