// The contract that every member of the hash family fulfils (the base class
// TDG_hash and its operations), checked over all six classes from one table,
// and the base class's own do-nothing answers.
#include "digest/hash/DGhash.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGripemd160.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "support/AnonymousMapping.h"
#include "support/HashTestSupport.h"
#include "support/QtPrinters.h"
#include "support/ReferenceDigests.h"

#include <QBuffer>
#include <QIODevice>
#include <QMetaProperty>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Typed views on the working state, reached through HashStateAccess.

template <class A>
void appendBytes(QByteArray &out, const A &value)
{
    out.append(reinterpret_cast<const char *>(&value), static_cast<qsizetype>(sizeof value));
}

// Every field of a member class, flattened into bytes: equal snapshots mean
// an operation changed nothing.
template <class T>
QByteArray stateSnapshot(const TDG_hash &hash)
{
    // The dynamic_cast to a reference throws std::bad_cast when hash is not a T, so a row whose
    // snapshot function does not match its class fails loudly instead of reading another class's
    // fields.
    const auto &h = dynamic_cast<const T &>(hash);
    QByteArray out;
    // The active flag goes in first as one byte, so an operation that only changes isActive
    // already makes two snapshots differ.
    out.append(h.isActive() ? '\1' : '\0');
    appendBytes(out, HashStateAccess::chainState(h));
    appendBytes(out, HashStateAccess::blockBuffer(h));
    appendBytes(out, HashStateAccess::blockFill(h));
    // Tiger's state offers a single bit count through HashStateAccess, the other classes a high
    // and a low half, so the counter part of the snapshot is chosen per class at compile time.
    if constexpr (std::is_same_v<T, TDG_tiger>) {
        appendBytes(out, HashStateAccess::bitCount(h));
    } else {
        appendBytes(out, HashStateAccess::bitCountHigh(h));
        appendBytes(out, HashStateAccess::bitCountLow(h));
    }
    return out;
}

template <class T>
bool stateAllZero(const TDG_hash &hash)
{
    // Same cast as in stateSnapshot; what counts as zero is decided by HashStateAccess::allZero
    // for that class.
    return HashStateAccess::allZero(dynamic_cast<const T &>(hash));
}

bool bytesZero(const unsigned char *p, std::size_t size)
{
    // True for size 0, since an empty range has no nonzero byte.
    return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

// Destroying an active object must wipe it. An override of Wipe cannot see
// the destructor's call (inside ~T the object is a T again), so the probe
// below looks at the raw storage in its class-specific operator delete, which
// runs after every destructor and before the memory is freed: the chaining
// state and the block buffer must be zero by then.
struct ReleaseWatch
{
    // Offsets and sizes are filled in by destroyActiveThroughOwner before the object goes;
    // released and zeroAtRelease are written only by DestroyProbe's operator delete.
    std::ptrdiff_t chainOffset = 0;
    std::size_t chainSize = 0;
    std::ptrdiff_t blockOffset = 0;
    std::size_t blockSize = 0;
    bool released = false;
    bool zeroAtRelease = false;
};

template <class T>
struct DestroyProbe final : T
{
    using T::T;
    // One watch per instantiated T, so the six rows do not share it; destroyActiveThroughOwner
    // resets it at the start of each run.
    static inline ReleaseWatch watch;

    // The owner deletes the probe through a QObject pointer; with a virtual destructor the
    // operator delete of the dynamic type, this one, is the one called, after ~DestroyProbe, ~T
    // and the base destructors have all run.
    static void operator delete(void *p, std::size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(p);
        // Reads the storage after every destructor but before ::operator delete frees it, which is
        // the only point where the wipe done during destruction can be seen from outside.
        watch.released = true;
        watch.zeroAtRelease = bytesZero(bytes + watch.chainOffset, watch.chainSize)
            && bytesZero(bytes + watch.blockOffset, watch.blockSize);
        ::operator delete(p, size);
    }
};

struct DestroyReport
{
    bool liveBeforeDestruction = false;
    bool released = false;
    bool zeroAtRelease = false;
};

// Creates an object owned by a parent, begins a message and adds a few
// bytes, then deletes the parent, which deletes the object.
template <class T>
DestroyReport destroyActiveThroughOwner()
{
    // Reset so that a flag left set by an earlier run cannot count as this run's release.
    auto &watch = DestroyProbe<T>::watch;
    watch = {};
    auto owner = std::make_unique<QObject>();
    // The inherited constructor takes the parent, so the probe becomes a child of owner and is
    // deleted when owner is.
    auto *probe = new DestroyProbe<T>(owner.get());
    // Ten bytes after BeginHash leave data in the block buffer next to the chaining value, so both
    // regions can be checked for nonzero bytes before destruction.
    probe->BeginHash();
    const QByteArray data = patternBytes(10);
    probe->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));

    // Where the chaining value and the block buffer lie in the object: found
    // by their bytes, as the class's state() copies them.
    const T &hash = *probe;
    const auto *base = reinterpret_cast<const unsigned char *>(probe);
    // chain and block are copies, not references into the object, so their positions are found by
    // searching the object's bytes for the copied patterns rather than by taking addresses.
    const auto chain = HashStateAccess::chainState(hash);
    const auto block = HashStateAccess::blockBuffer(hash);
    // Returns the offset of the first place in the probe's storage where the field's bytes occur;
    // a miss is reported as a test failure.
    const auto offsetOf = [base](const auto &field) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(field.data());
        const auto *found = std::search(base, base + sizeof(DestroyProbe<T>), bytes, bytes + sizeof field);
        EXPECT_NE(found, base + sizeof(DestroyProbe<T>)) << "field not found in the object";
        return found - base;
    };
    watch.chainOffset = offsetOf(chain);
    watch.chainSize = sizeof chain;
    watch.blockOffset = offsetOf(block);
    watch.blockSize = sizeof block;

    DestroyReport report;
    // The later zero check only means something if both regions were nonzero while the object was
    // still active; this flag records that.
    report.liveBeforeDestruction = probe->isActive() && !bytesZero(base + watch.chainOffset, watch.chainSize)
        && !bytesZero(base + watch.blockOffset, watch.blockSize);
    // Deleting the owner deletes its child probe, which runs the destructors and then
    // DestroyProbe::operator delete, which fills watch.
    owner.reset();
    report.released = watch.released;
    report.zeroAtRelease = watch.zeroAtRelease;
    return report;
}

// ---------------------------------------------------------------------------
// The table of the six classes.

struct FamilyRow
{
    const char *name;
    TDG_hashclass cls;
    int id;
    const char *algorithm;
    int hashSize;
    int blockSize;           // bytes per compressed block
    const char *emptyDigest; // published digest of the empty message
    // Compared with hashSize and blockSize in ClassFactsAndSelfTest, e.g. 8 * 20 = 160 for SHA-1.
    std::size_t classDigestSize; // the class's DigestSize and BlockSize
    std::size_t classBlockSize;
    std::span<const SelfTestVector> selfTestVectors;
    // These three pointers are bound to the templates for the row's class, so the parametrized
    // tests reach class-specific state without knowing the type.
    QByteArray (*snapshot)(const TDG_hash &);
    bool (*allZero)(const TDG_hash &);
    DestroyReport (*destroyActive)();

    // Lets googletest print a failing parameter by its name instead of its raw bytes.
    friend void PrintTo(const FamilyRow &row, std::ostream *os) { *os << row.name; }
};

template <class T>
FamilyRow rowOf(const char *name, int id, const char *algorithm, int hashSize, int blockSize, const char *emptyDigest)
{
    // DigestSize, BlockSize and SelfTestVectors are read from the class's own static members, so
    // the table values can be checked against them.
    return {name,          hashClassOf<T>(), id, algorithm, hashSize, blockSize, emptyDigest, T::DigestSize,
            T::BlockSize, T::SelfTestVectors, &stateSnapshot<T>, &stateAllZero<T>, &destroyActiveThroughOwner<T>};
}

const std::vector<FamilyRow> &familyRows()
{
    // Built once on the first call and shared by every later one; INSTANTIATE_TEST_SUITE_P takes
    // its parameters from here.
    static const std::vector<FamilyRow> rows = {
        rowOf<TDG_sha1>("Sha1", 2, "SHA1", 160, 64, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"),
        rowOf<TDG_sha256>("Sha256", 28, "SHA256", 256, 64,
                          "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"),
        rowOf<TDG_tiger>("Tiger", 18, "Tiger", 192, 64, "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"),
        rowOf<TDG_haval>("Haval", 14, "Haval (256bit, 5 passes)", 256, 128,
                         "5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"),
        rowOf<TDG_md5>("Md5", 16, "MD5", 128, 64, "D41D8CD98F00B204E9800998ECF8427E"),
        rowOf<TDG_ripemd160>("Ripemd160", 10, "RipeMD-160", 160, 64, "9C1185A5C5E9FC54612808977EE8F548B2258D31"),
    };
    return rows;
}

// ---------------------------------------------------------------------------
// A stream that records what AddStream asks of it; the reads numbered in
// failing (from 0) fail: they answer -1 and deliver nothing.

class RecordingStream : public QIODevice
{
public:
    explicit RecordingStream(QByteArray data, std::vector<std::size_t> failing = {})
        : data_(std::move(data)), failing_(std::move(failing))
    {
        // Unbuffered makes QIODevice hand each read to readData with the caller's own size, so
        // requested records exactly the sizes AddStream asks for, with no read-ahead.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Sequential: the device offers no random access and no known size, as a pipe or socket would.
    bool isSequential() const override { return true; }

    // One entry per readData call, in call order; delivered holds -1 for a failed read and 0 at
    // the end of the data.
    std::vector<qint64> requested;
    std::vector<qint64> delivered;

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        // The index of this read is the number of reads made so far; a listed read records itself
        // and answers -1 without advancing pos_, so the bytes it would have given come with the
        // next read.
        if (std::find(failing_.begin(), failing_.end(), requested.size()) != failing_.end()) {
            requested.push_back(maxSize);
            delivered.push_back(-1);
            return -1;
        }
        // At most what is left of the data, and 0 once pos_ has reached the end.
        const qint64 n = std::min<qint64>(maxSize, data_.size() - pos_);
        std::memcpy(out, data_.constData() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        requested.push_back(maxSize);
        delivered.push_back(n);
        return n;
    }
    // The stream is read-only; any write is refused.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data_;
    std::vector<std::size_t> failing_;
    qint64 pos_ = 0;
};

// ---------------------------------------------------------------------------

class HashFamily : public ::testing::TestWithParam<FamilyRow>
{
protected:
    const FamilyRow &row() const { return GetParam(); }
    std::unique_ptr<TDG_hash> create() const { return std::unique_ptr<TDG_hash>(row().cls.Create(nullptr)); }
    // hashSize is in bits: 160 gives a 20-byte digest, 256 gives 32.
    std::size_t digestSize() const { return static_cast<std::size_t>(row().hashSize / 8); }

    // Finishes hash into a fresh buffer and returns the digest as upper-case hex.
    QByteArray finishHex(TDG_hash &hash) const
    {
        // The buffer has exactly digestSize bytes, so FinishHash has to write all of them and
        // nothing more for the hex to match.
        QByteArray out(static_cast<qsizetype>(digestSize()), '\0');
        hash.FinishHash(out.data());
        return out.toHex().toUpper();
    }
    QByteArray oneShot(QByteArrayView data) const { return digestHex(row().cls, data); }
};

TEST_P(HashFamily, ClassFactsAndSelfTest)
{
    EXPECT_EQ(row().cls.ClassId(), row().id);
    EXPECT_EQ(row().cls.ClassAlgorithm(), QString::fromLatin1(row().algorithm));
    EXPECT_EQ(row().cls.ClassHashSize(), row().hashSize);
    // DigestSize is in bytes and hashSize in bits, e.g. 8 * 32 = 256 for SHA-256.
    EXPECT_EQ(8 * row().classDigestSize, static_cast<std::size_t>(row().hashSize));
    EXPECT_EQ(row().classBlockSize, static_cast<std::size_t>(row().blockSize));
    EXPECT_TRUE(row().cls.RunSelfTest());

    const auto hash = create();
    // A new object belongs to the row's class, is not active and holds no state.
    EXPECT_TRUE(hash->HashClass() == row().cls);
    EXPECT_FALSE(hash->isActive());
    EXPECT_TRUE(row().allZero(*hash));
}

// The self-test's vectors are the texts' true digests, and its verdict comes
// from the digests: its known-answer routine, given the vectors with one
// expected digest wrong in its last hex digit (the first vector's or the
// second's), answers false.
TEST_P(HashFamily, SelfTestVectorsAreTrueAndOneWrongAnswerFails)
{
    const std::span<const SelfTestVector> vectors = row().selfTestVectors;
    // Each class carries exactly two known answers, so the loop below alters each of them once.
    ASSERT_EQ(vectors.size(), 2u);
    for (const SelfTestVector &vector : vectors)
        EXPECT_EQ(QByteArray(vector.digestHex), referenceHex(row().cls, vector.text)) << vector.text;
    EXPECT_TRUE(runKnownAnswers(row().cls, vectors));
    for (std::size_t wrong = 0; wrong < vectors.size(); ++wrong) {
        SCOPED_TRACE(wrong);
        std::string digest = vectors[wrong].digestHex;
        // The last hex digit becomes '1' when it was '0' and '0' otherwise, so the altered digest
        // surely differs from the true one.
        digest.back() = digest.back() == '0' ? '1' : '0';
        std::vector<SelfTestVector> altered(vectors.begin(), vectors.end());
        // altered stores a pointer into digest, which lives until the end of this iteration, past
        // the runKnownAnswers call that reads it.
        altered[wrong].digestHex = digest.c_str();
        EXPECT_FALSE(runKnownAnswers(row().cls, altered));
    }
}

// Asked through a TDG_hash pointer, an object answers for its own class, not
// for the base class.
TEST_P(HashFamily, ClassFactsThroughTheBaseClassFollowTheObject)
{
    // The class facts are virtual: through the base pointer they still give the row's values, not
    // the base's -1 and empty name.
    const std::unique_ptr<TDG_hash> hash = create();
    EXPECT_EQ(hash->ClassId(), row().id);
    EXPECT_EQ(hash->ClassAlgorithm(), QString::fromLatin1(row().algorithm));
    EXPECT_EQ(hash->ClassHashSize(), row().hashSize);
    EXPECT_TRUE(hash->RunSelfTest());
}

TEST_P(HashFamily, PublishedPropertiesReadClassFactsAndDiscardWrites)
{
    const auto hash = create();
    const QMetaObject *meta = hash->metaObject();
    for (const char *name : {"Id", "Algorithm", "HashSize"}) {
        const int index = meta->indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        // Each of the three is a stored property, so it is among those saved with the object.
        EXPECT_TRUE(meta->property(index).isStored()) << name;
    }

    EXPECT_EQ(hash->property("Id").toInt(), row().id);
    EXPECT_EQ(hash->property("Algorithm").toString(), QString::fromLatin1(row().algorithm));
    EXPECT_EQ(hash->property("HashSize").toInt(), row().hashSize);

    // setProperty answers true only when a declared property has a setter and the write went
    // through, so each of the three takes a write; the reads after it show the value is thrown
    // away.
    EXPECT_TRUE(hash->setProperty("Id", 5));
    EXPECT_TRUE(hash->setProperty("Algorithm", QStringLiteral("MD4")));
    EXPECT_TRUE(hash->setProperty("HashSize", 8));
    EXPECT_EQ(hash->property("Id").toInt(), row().id);
    EXPECT_EQ(hash->property("Algorithm").toString(), QString::fromLatin1(row().algorithm));
    EXPECT_EQ(hash->property("HashSize").toInt(), row().hashSize);
}

TEST_P(HashFamily, EmptyMessageGivesThePublishedDigest)
{
    const auto hash = create();
    hash->BeginHash();
    EXPECT_EQ(finishHex(*hash), QByteArray(row().emptyDigest));
}

TEST_P(HashFamily, NotActiveRaisesAndChangesNothing)
{
    const auto hash = create();
    const QByteArray data = patternBytes(100);
    // The digest size plus 8 bytes of one pattern: a refused FinishHash must leave every byte of
    // it unchanged.
    const QByteArray guard(static_cast<qsizetype>(digestSize()) + 8, '\xA5');

    // A failing ASSERT inside this lambda ends only the lambda, not the whole test.
    const auto expectRefused = [&](const char *when) {
        SCOPED_TRACE(when);
        ASSERT_FALSE(hash->isActive());
        const QByteArray before = row().snapshot(*hash);
        try {
            hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
            ADD_FAILURE() << "AddBytes did not raise";
        } catch (const EDG_hash &e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        // A count of 0 raises too while not active, unlike an active object, where it changes
        // nothing (AbsorbingNothingChangesNothing).
        EXPECT_THROW(hash->AddBytes(data.constData(), 0), EDG_hash);
        EXPECT_THROW(hash->AddText("abc"), EDG_hash);

        QByteArray digest = guard;
        try {
            hash->FinishHash(digest.data());
            ADD_FAILURE() << "FinishHash did not raise";
        } catch (const EDG_hash &e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        EXPECT_EQ(digest, guard);
        EXPECT_EQ(row().snapshot(*hash), before);
        EXPECT_TRUE(row().allZero(*hash));
    };

    expectRefused("new object");

    hash->BeginHash();
    hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    QByteArray digest(static_cast<qsizetype>(digestSize()), '\0');
    hash->FinishHash(digest.data());
    // FinishHash leaves the object inactive, so it refuses everything until the next BeginHash.
    expectRefused("after FinishHash (a second FinishHash)");

    hash->BeginHash();
    hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    hash->Wipe();
    expectRefused("after Wipe");
}

TEST_P(HashFamily, FinishHashWritesExactlyTheDigestBytes)
{
    const QByteArray message = patternBytes(77);
    const auto size = static_cast<qsizetype>(digestSize());
    std::optional<QByteArray> firstDigest;
    // Two guard patterns: a digest byte may equal one of them by chance, but
    // not both.
    for (const char guardByte : {'\x00', '\xFF'}) {
        const auto hash = create();
        QByteArray buffer(size + 16, guardByte);
        hash->BeginHash();
        hash->AddBytes(message.constData(), static_cast<std::uint32_t>(message.size()));
        hash->FinishHash(buffer.data());
        // The 16 bytes after the digest must keep the guard pattern, so nothing was written past
        // the digest.
        EXPECT_EQ(buffer.mid(size), QByteArray(16, guardByte)) << "wrote beyond the digest";
        if (firstDigest) {
            // A digest byte left unwritten would hold 0x00 in the first run and 0xFF in the
            // second, so equal digests across both runs show that every byte was written.
            EXPECT_EQ(buffer.left(size), *firstDigest) << "left digest bytes unwritten";
        }
        firstDigest = buffer.left(size);
    }
    EXPECT_EQ(firstDigest->toHex().toUpper(), oneShot(message));
}

TEST_P(HashFamily, StateIsZeroAfterFinishAndAfterWipe)
{
    const auto hash = create();
    // Three blocks and five bytes (197 for 64-byte blocks): compressions have run and five bytes
    // are left waiting in the buffer when FinishHash or Wipe comes.
    const QByteArray data = patternBytes(3 * row().blockSize + 5);

    hash->BeginHash();
    EXPECT_TRUE(hash->isActive());
    // After BeginHash the state is not all zero, so the zero checks below show a real wipe.
    EXPECT_FALSE(row().allZero(*hash));
    hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    QByteArray digest(static_cast<qsizetype>(digestSize()), '\0');
    hash->FinishHash(digest.data());
    EXPECT_FALSE(hash->isActive());
    EXPECT_TRUE(row().allZero(*hash));

    hash->BeginHash();
    hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    hash->Wipe();
    EXPECT_FALSE(hash->isActive());
    EXPECT_TRUE(row().allZero(*hash));

    // A second Wipe on an inactive object raises nothing and leaves it zero.
    hash->Wipe(); // allowed when not active
    EXPECT_TRUE(row().allZero(*hash));
}

TEST_P(HashFamily, ObjectIsReusableAndBeginHashDiscardsTheMessageUnderWay)
{
    const QByteArray message = patternBytes(200, 7);
    const QByteArray expected = oneShot(message);
    const auto hash = create();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        hash->BeginHash();
        // One block and nine bytes: a block has already been compressed and nine bytes wait in the
        // buffer, so the next BeginHash must reset the chaining value, the buffer and the counts.
        const QByteArray discarded = patternBytes(row().blockSize + 9, 3);
        hash->AddBytes(discarded.constData(), static_cast<std::uint32_t>(discarded.size()));
        // On the second run the object has just been finished, so the loop also shows that a
        // finished object can start again.
        hash->BeginHash();
        hash->AddBytes(message.constData(), static_cast<std::uint32_t>(message.size()));
        EXPECT_EQ(finishHex(*hash), expected);
    }
}

TEST_P(HashFamily, AbsorbingNothingChangesNothing)
{
    const auto hash = create();
    const QByteArray data = patternBytes(row().blockSize + 3);
    hash->BeginHash();
    hash->AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    const QByteArray before = row().snapshot(*hash);

    hash->AddBytes(data.constData(), 0);
    // A null pointer with a count of 0 is accepted and reads nothing.
    hash->AddBytes(nullptr, 0);
    hash->AddText("");
    RecordingStream stream(data);
    hash->AddStream(stream, 0);

    EXPECT_EQ(row().snapshot(*hash), before);
    // A stream count of 0 makes no read at all.
    EXPECT_TRUE(stream.requested.empty());
    EXPECT_EQ(finishHex(*hash), oneShot(data));
}

TEST_P(HashFamily, AddTextAbsorbsTheTextBytes)
{
    // These bytes are ASCII "abc", so AddText must pass on exactly the text's bytes, without a
    // terminator or a length.
    const unsigned char abc[3] = {0x61, 0x62, 0x63};
    const auto hash = create();
    hash->BeginHash();
    hash->AddText("abc");
    EXPECT_EQ(finishHex(*hash), oneShot(QByteArrayView(abc, 3)));
}

// Against an independent implementation (OpenSSL, or the reference models
// of Tiger and HAVAL), so that the pad byte and the length land on every
// position of the last block.
TEST_P(HashFamily, AgreesWithReferenceAtEveryLengthUpToTwoBlocks)
{
    // Lengths 0 to two blocks plus one (0 to 129 for 64-byte blocks), so both the pad byte and the
    // length field reach every offset of the final block.
    const QByteArray data = patternBytes(2 * row().blockSize + 1, 11);
    for (qsizetype length = 0; length <= data.size(); ++length) {
        const QByteArrayView message(data.constData(), length);
        const QByteArray expected = referenceHex(row().cls, message);
        EXPECT_EQ(oneShot(message), expected) << "length " << length;

        const auto hash = create();
        hash->BeginHash();
        for (qsizetype i = 0; i < length; ++i)
            hash->AddBytes(data.constData() + i, 1);
        EXPECT_EQ(finishHex(*hash), expected) << "byte by byte, length " << length;
    }
}

TEST_P(HashFamily, DigestDoesNotDependOnHowTheMessageIsSplit)
{
    const int block = row().blockSize;

    // Pieces of 1, 7, 64, 3, 100, 13 and 8192 bytes in turn.
    {
        // 25 353 bytes; the pieces add up to 8380 per round of seven, and the last piece is cut to
        // what is left by the min below.
        const QByteArray message = patternBytes(3 * 8192 + 777, 5);
        const int pieces[] = {1, 7, 64, 3, 100, 13, 8192};
        const auto hash = create();
        hash->BeginHash();
        qsizetype at = 0;
        for (int i = 0; at < message.size(); ++i) {
            const auto n = std::min<qsizetype>(pieces[i % 7], message.size() - at);
            hash->AddBytes(message.constData() + at, static_cast<std::uint32_t>(n));
            at += n;
        }
        EXPECT_EQ(finishHex(*hash), oneShot(message)) << "pieces 1, 7, 64, 3, 100, 13, 8192";
    }

    // Two pieces, split at every point of a message of three blocks and a bit.
    {
        const QByteArray message = patternBytes(3 * block + 3, 6);
        const QByteArray expected = oneShot(message);
        // Split 0 and split at the full size make one of the two calls empty.
        for (qsizetype split = 0; split <= message.size(); ++split) {
            const auto hash = create();
            hash->BeginHash();
            hash->AddBytes(message.constData(), static_cast<std::uint32_t>(split));
            hash->AddBytes(message.constData() + split, static_cast<std::uint32_t>(message.size() - split));
            EXPECT_EQ(finishHex(*hash), expected) << "split at " << split;
        }

        // Three pieces, both cuts next to block boundaries.
        std::vector<qsizetype> cuts;
        // Cuts at k * block + d for d from -1 to 1, kept inside the message: for 64-byte blocks
        // and 195 bytes that gives 0, 1, 63, 64, 65, 127, 128, 129, 191, 192 and 193, eleven cuts
        // and 66 ordered pairs.
        for (int k = 0; k <= 3; ++k)
            for (int d = -1; d <= 1; ++d)
                if (const qsizetype c = k * block + d; c >= 0 && c <= message.size())
                    cuts.push_back(c);
        for (const qsizetype first : cuts)
            for (const qsizetype second : cuts) {
                // Equal cuts stay, giving an empty middle piece; only pairs in reverse order are
                // skipped.
                if (second < first)
                    continue;
                const auto hash = create();
                hash->BeginHash();
                hash->AddBytes(message.constData(), static_cast<std::uint32_t>(first));
                hash->AddBytes(message.constData() + first, static_cast<std::uint32_t>(second - first));
                hash->AddBytes(message.constData() + second, static_cast<std::uint32_t>(message.size() - second));
                EXPECT_EQ(finishHex(*hash), expected) << "cuts at " << first << " and " << second;
            }
    }

    // AddBytes, AddText and AddStream in turn.
    {
        const QByteArray message = patternBytes(20000, 8);
        // Sizes around a block boundary and around the 8192-byte read of AddStream; sizes turn
        // over by seven and methods by three, so each method meets several of these sizes.
        const int pieces[] = {block - 1, 1, 8193, 5, 100, block, 3000};
        const auto hash = create();
        hash->BeginHash();
        qsizetype at = 0;
        for (int i = 0; at < message.size(); ++i) {
            const auto n = std::min<qsizetype>(pieces[i % 7], message.size() - at);
            const QByteArray piece = message.mid(at, n);
            // The piece index picks the method: 0 AddBytes, 1 AddText, 2 AddStream.
            switch (i % 3) {
            case 0:
                hash->AddBytes(piece.constData(), static_cast<std::uint32_t>(n));
                break;
            case 1:
                hash->AddText(piece);
                break;
            default: {
                // A fresh buffer per piece holding exactly n bytes, so AddStream is asked for all
                // it holds.
                QBuffer stream;
                stream.setData(piece);
                stream.open(QIODevice::ReadOnly);
                hash->AddStream(stream, static_cast<std::uint64_t>(n));
                break;
            }
            }
            at += n;
        }
        EXPECT_EQ(finishHex(*hash), oneShot(message)) << "AddBytes, AddText and AddStream mixed";
    }
}

TEST_P(HashFamily, AddStreamReadsInChunksOf8192Bytes)
{
    struct Case
    {
        const char *name;
        qsizetype streamSize;
        std::uint64_t count;
        std::vector<std::size_t> failing; // reads that fail
        std::vector<qint64> requested;
        std::vector<qint64> delivered;
        qsizetype absorbed; // the stream's first bytes that end up in the digest
    };
    // Count 8193 takes reads of 8192 and 1. Short stream: 10 000 bytes, count 20 000: 8192 read in
    // full, then 8192 asked and 1808 given, then the remaining 3616 asked and 0 given, so the
    // requests come from the count alone. Every read fails: 8192 and 1808 asked, nothing absorbed,
    // the digest is that of the empty message.
    const Case cases[] = {
        {"count 0", 100, 0, {}, {}, {}, 0},
        {"count 8192", 9000, 8192, {}, {8192}, {8192}, 8192},
        {"count 8193", 9000, 8193, {}, {8192, 1}, {8192, 1}, 8193},
        {"short stream", 10000, 20000, {}, {8192, 8192, 3616}, {8192, 1808, 0}, 10000},
        // A failed read adds nothing; the requests after it are still made.
        {"second read fails", 20000, 20000, {1}, {8192, 8192, 3616}, {8192, -1, 3616}, 11808},
        {"every read fails", 10000, 10000, {0, 1}, {8192, 1808}, {-1, -1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = patternBytes(c.streamSize, 9);
        RecordingStream stream(data, c.failing);
        const auto hash = create();
        hash->BeginHash();
        hash->AddStream(stream, c.count);
        EXPECT_EQ(stream.requested, c.requested);
        EXPECT_EQ(stream.delivered, c.delivered);
        // The expected digest is that of the stream's first absorbed bytes; after a failed read
        // the next bytes come from where the stream stood, as readData does not advance on
        // failure.
        EXPECT_EQ(finishHex(*hash), oneShot(data.left(c.absorbed)));
    }
}

TEST_P(HashFamily, AddStreamWhenNotActive)
{
    const QByteArray data = patternBytes(10000, 10);
    const auto hash = create();
    {
        RecordingStream stream(data);
        // With a count of 0 nothing is read, so the inactive check is never reached.
        hash->AddStream(stream, 0); // reads nothing, raises nothing
        EXPECT_TRUE(stream.requested.empty());
    }
    {
        RecordingStream stream(data);
        try {
            // The raise comes only after the first chunk has been read, when the bytes are passed
            // to AddBytes on an inactive object.
            hash->AddStream(stream, 20000);
            ADD_FAILURE() << "AddStream did not raise";
        } catch (const EDG_hash &e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        // A single request of 8192 shows that reading stops at the raise.
        EXPECT_EQ(stream.requested, std::vector<qint64>{8192});
        EXPECT_TRUE(row().allZero(*hash)) << "bytes were absorbed";
    }
}

TEST_P(HashFamily, DestroyingAnActiveObjectWipesIt)
{
    const DestroyReport report = row().destroyActive();
    EXPECT_TRUE(report.liveBeforeDestruction);
    EXPECT_TRUE(report.released);
    EXPECT_TRUE(report.zeroAtRelease);
}

// The parameter's name becomes the test-name suffix, e.g.
// AllMembers/HashFamily.EmptyMessageGivesThePublishedDigest/Sha1.
INSTANTIATE_TEST_SUITE_P(AllMembers, HashFamily, ::testing::ValuesIn(familyRows()),
                         [](const ::testing::TestParamInfo<FamilyRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The base class itself.

TEST(HashBase, AnswersTheNeutralFactsAndDoesNothing)
{
    // The base class answers -1 for Id and HashSize, an empty algorithm name, and a self-test that
    // fails.
    const TDG_hashclass base = hashClassOf<TDG_hash>();
    EXPECT_EQ(base.ClassId(), -1);
    EXPECT_EQ(base.ClassAlgorithm(), QString());
    EXPECT_EQ(base.ClassHashSize(), -1);
    EXPECT_FALSE(base.RunSelfTest());

    TDG_hash hash;
    EXPECT_EQ(hash.ClassId(), -1);
    EXPECT_EQ(hash.ClassAlgorithm(), QString());
    EXPECT_EQ(hash.ClassHashSize(), -1);
    EXPECT_FALSE(hash.RunSelfTest());
    EXPECT_EQ(hash.property("Id").toInt(), -1);
    EXPECT_EQ(hash.property("Algorithm").toString(), QString());
    EXPECT_EQ(hash.property("HashSize").toInt(), -1);
    EXPECT_TRUE(hash.setProperty("Id", 5));
    EXPECT_EQ(hash.property("Id").toInt(), -1);

    const QByteArray data = patternBytes(100);
    QByteArray buffer(64, '\x5A');
    // BeginHash on the base leaves it inactive, and the operations below raise nothing, unlike a
    // family member in the same state.
    hash.BeginHash();
    EXPECT_FALSE(hash.isActive());
    hash.AddBytes(data.constData(), static_cast<std::uint32_t>(data.size()));
    hash.AddText("abc");
    // 64 bytes of 0x5A that FinishHash leaves as they are: the base writes no digest.
    hash.FinishHash(buffer.data());
    EXPECT_EQ(buffer, QByteArray(64, '\x5A'));
    hash.Wipe();
    EXPECT_FALSE(hash.isActive());

    // AddStream still reads as specified; the base's AddBytes ignores the bytes.
    RecordingStream stream(data);
    // With 100 bytes asked, the single request is 100, not 8192: a chunk is the smaller of 8192
    // and what remains of the count.
    hash.AddStream(stream, 100);
    EXPECT_EQ(stream.requested, std::vector<qint64>{100});
}

// ---------------------------------------------------------------------------
// AddText and AddStream hand their bytes to AddBytes, which takes a 32-bit
// count: what they pass on, recorded by a member that only notes its calls.

class AddBytesRecorder : public TDG_hash
{
public:
    struct Call
    {
        const char *at;
        std::uint32_t count;
    };
    std::vector<Call> calls;

    // Records the pointer and the count of each call and does nothing more: no absorbing and no
    // active check.
    void AddBytes(const void *buffer, std::uint32_t count) override
    {
        calls.push_back({static_cast<const char *>(buffer), count});
    }
};

// A read that fails answers -1: AddStream passes a count of 0 on for it, not
// the -1 as a count of 2^32 - 1.
TEST(AddStream, PassesNothingOnForAFailedRead)
{
    // The second read fails (index 1), as in the "second read fails" case of
    // AddStreamReadsInChunksOf8192Bytes.
    RecordingStream stream(patternBytes(20000, 10), {1});
    AddBytesRecorder hash;
    hash.AddStream(stream, 20000);
    std::vector<std::uint32_t> counts;
    for (const auto &call : hash.calls)
        counts.push_back(call.count);
    // 8192 from the first read, 0 for the failed one, then 3616, what is left of the count of 20
    // 000.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{8192, 0, 3616}));
}

// Up to 2^32 - 1 bytes a text is one AddBytes (the empty one with a count of
// 0); a longer one goes in pieces that together cover every byte once, in
// order, instead of its length being cut to 32 bits.
TEST(AddText, PassesEveryByteOnAlsoBeyondFourGiB)
{
    // With a 32-bit qsizetype no text can reach 4 GiB, so there is nothing to check here;
    // GTEST_SKIP ends the test.
    if constexpr (sizeof(qsizetype) < 8)
        GTEST_SKIP() << "texts are below 4 GiB here";
    // 2^32 bytes; FourGiB - 1 is the largest count a std::uint32_t holds and so the longest text
    // that still fits one call.
    const std::uint64_t FourGiB = std::uint64_t(1) << 32;
    const struct
    {
        const char *name;
        std::uint64_t size;
        bool oneCall;
    } cases[] = {
        {"empty", 0, true},
        {"abc", 3, true},
        {"largest single count", FourGiB - 1, true},
        {"4 GiB", FourGiB, false},
        {"4 GiB and 5 bytes", FourGiB + 5, false},
        {"8 GiB and 7 bytes", 2 * FourGiB + 7, false},
    };
    // One mapping of 8 GiB and 7 bytes serves every case, each text being its first c.size bytes;
    // the recorder only notes pointers and counts and never reads a byte.
    const AnonymousMapping text(2 * FourGiB + 7, AnonymousMapping::ReserveOnly);
    ASSERT_NE(text.data(), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AddBytesRecorder hash;
        hash.AddText(QByteArrayView(text.data(), static_cast<qsizetype>(c.size)));
        ASSERT_FALSE(hash.calls.empty());
        if (c.oneCall) {
            ASSERT_EQ(hash.calls.size(), 1u);
            // A single call starts at the text's first byte and carries its full length, 0 for the
            // empty text.
            EXPECT_EQ(hash.calls[0].at, text.data());
            EXPECT_EQ(hash.calls[0].count, c.size);
            continue;
        }
        // Each piece must start where the ones before it ended and be nonempty, and their counts
        // must add up to the text's length exactly.
        std::uint64_t covered = 0;
        for (const auto &call : hash.calls) {
            EXPECT_EQ(call.at, text.data() + covered) << "a piece out of order";
            EXPECT_GT(call.count, 0u) << "an empty piece";
            covered += call.count;
        }
        EXPECT_EQ(covered, c.size);
    }
}

} // namespace
