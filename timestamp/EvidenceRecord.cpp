#include "timestamp/EvidenceRecord.h"

#include "timestamp/OpenSslHandles.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>

namespace TimeStamp {

namespace {

using AlgorithmPtr = OpenSslPtr<X509_ALGOR, X509_ALGOR_free>;
using TokenPtr = OpenSslPtr<PKCS7, PKCS7_free>;
using TstInfoPtr = OpenSslPtr<TS_TST_INFO, TS_TST_INFO_free>;

// Tags as they appear in a record.
constexpr unsigned char Integer = 0x02;
constexpr unsigned char OctetString = 0x04;
constexpr unsigned char Sequence = 0x30;
constexpr unsigned char Set = 0x31;
constexpr unsigned char Context0 = 0xa0;
constexpr unsigned char Context1 = 0xa1;
constexpr unsigned char Context2 = 0xa2;

// One DER element: its tag, its contents and the whole of it.
struct Element
{
    unsigned char tag = 0;
    QByteArray contents;
    QByteArray whole;
};

// Reads the elements of DER one after the other. Only what a record holds:
// one-byte tags, definite lengths in their shortest form.
class DerReader
{
public:
    explicit DerReader(const QByteArray &der) : m_der(der) {}

    bool atEnd() const { return m_pos >= m_der.size(); }
    const QString &problem() const { return m_problem; }

    std::optional<Element> next()
    {
        const qsizetype start = m_pos;
        const qsizetype size = m_der.size();
        if (m_pos + 2 > size)
            return fail(QStringLiteral("sie endet mitten in einem Element (abgeschnitten)"));
        Element element;
        element.tag = static_cast<unsigned char>(m_der[m_pos++]);
        if ((element.tag & 0x1f) == 0x1f)
            return fail(QStringLiteral("sie enthält ein Element mit einer Kennung, die in einem Nachweis nicht vorkommt"));
        const auto first = static_cast<unsigned char>(m_der[m_pos++]);
        qsizetype length = first;
        if (first == 0x80)
            return fail(QStringLiteral("sie ist nicht in DER kodiert (Element ohne Längenangabe)"));
        if (first > 0x80) {
            const int bytes = first & 0x7f;
            if (bytes > 4)
                return fail(QStringLiteral("sie enthält ein Element mit einer unmöglichen Länge"));
            if (m_pos + bytes > size)
                return fail(QStringLiteral("sie endet mitten in einem Element (abgeschnitten)"));
            length = 0;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | static_cast<unsigned char>(m_der[m_pos++]);
            if (length < 0x80 || static_cast<unsigned char>(m_der[m_pos - bytes]) == 0)
                return fail(QStringLiteral("sie ist nicht in DER kodiert (Länge nicht in kürzester Form)"));
        }
        if (length > size - m_pos)
            return fail(QStringLiteral("sie endet mitten in einem Element (abgeschnitten)"));
        element.contents = m_der.mid(m_pos, length);
        m_pos += length;
        element.whole = m_der.mid(start, m_pos - start);
        return element;
    }

    // The next element, which must carry tag; what describes it names it in
    // a refusal.
    std::optional<Element> expect(unsigned char tag, const QString &what)
    {
        if (atEnd())
            return fail(QStringLiteral("es fehlt die Angabe %1").arg(what));
        std::optional<Element> element = next();
        if (element && element->tag != tag)
            return fail(QStringLiteral("an der Stelle von %1 steht etwas anderes").arg(what));
        return element;
    }

    // Whether the next element carries tag, without reading it.
    bool nextIs(unsigned char tag) const { return !atEnd() && static_cast<unsigned char>(m_der[m_pos]) == tag; }

    std::nullopt_t fail(const QString &problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
        m_pos = m_der.size();
        return std::nullopt;
    }

private:
    QByteArray m_der;
    qsizetype m_pos = 0;
    QString m_problem;
};

QByteArray lengthOf(qsizetype length)
{
    if (length < 0x80)
        return QByteArray(1, static_cast<char>(length));
    QByteArray bytes;
    for (qsizetype rest = length; rest > 0; rest >>= 8)
        bytes.prepend(static_cast<char>(rest & 0xff));
    return static_cast<char>(0x80 | bytes.size()) + bytes;
}

QByteArray element(unsigned char tag, const QByteArray &contents)
{
    return static_cast<char>(tag) + lengthOf(contents.size()) + contents;
}

// The DER of an AlgorithmIdentifier for nid, parameters absent.
QByteArray algorithmDer(int nid)
{
    const AlgorithmPtr algorithm(X509_ALGOR_new());
    const EVP_MD *md = EVP_get_digestbynid(nid);
    if (!algorithm || md == nullptr)
        return {};
    X509_ALGOR_set_md(algorithm.get(), md);
    unsigned char *der = nullptr;
    const int length = i2d_X509_ALGOR(algorithm.get(), &der);
    if (length <= 0)
        return {};
    const QByteArray result(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return result;
}

// The NID of an AlgorithmIdentifier (whole, a SEQUENCE); 0 when it cannot
// be read or has parameters other than none or NULL.
int algorithmNid(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    const AlgorithmPtr algorithm(d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!algorithm || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return 0;
    const ASN1_OBJECT *object = nullptr;
    int parameterType = V_ASN1_UNDEF;
    X509_ALGOR_get0(&object, &parameterType, nullptr, algorithm.get());
    if (parameterType != V_ASN1_UNDEF && parameterType != V_ASN1_NULL)
        return 0;
    return OBJ_obj2nid(object);
}

QByteArray encodeStamp(const ArchiveTimeStamp &stamp)
{
    if (!stamp.der.isEmpty())
        return stamp.der;
    QByteArray contents;
    if (stamp.digestNid != 0)
        contents += element(Context0, algorithmDer(stamp.digestNid).mid(2)); // implicit: the SEQUENCE's contents
    if (!stamp.reducedHashtree.isEmpty()) {
        QByteArray lists;
        for (const PartialHashtree &list : stamp.reducedHashtree) {
            QByteArray hashes;
            for (const QByteArray &hash : list)
                hashes += element(OctetString, hash);
            lists += element(Sequence, hashes);
        }
        contents += element(Context2, lists);
    }
    contents += stamp.timeStamp;
    return element(Sequence, contents);
}

// The algorithm of a token's message imprint; 0 when it cannot be read.
int imprintNid(const QByteArray &token)
{
    const auto *p = reinterpret_cast<const unsigned char *>(token.constData());
    const TokenPtr pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
    const TstInfoPtr info(pkcs7 ? PKCS7_to_TS_TST_INFO(pkcs7.get()) : nullptr);
    ERR_clear_error();
    if (!info)
        return 0;
    const ASN1_OBJECT *object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get())));
    return OBJ_obj2nid(object);
}

std::optional<ArchiveTimeStamp> parseStamp(const Element &whole, QString *problem)
{
    DerReader reader(whole.contents);
    ArchiveTimeStamp stamp;
    stamp.der = whole.whole;
    const auto refuse = [&](const QString &why) {
        *problem = why;
        return std::nullopt;
    };
    if (reader.nextIs(Context0)) {
        const std::optional<Element> algorithm = reader.next();
        if (!algorithm)
            return refuse(reader.problem());
        stamp.digestNid = algorithmNid(element(Sequence, algorithm->contents));
        if (!isRecordDigest(stamp.digestNid))
            return refuse(QStringLiteral("ein Archivzeitstempel nennt ein Hash-Verfahren, das nicht unterstützt wird"));
    }
    if (reader.nextIs(Context1) && !reader.next())
        return refuse(reader.problem());
    if (reader.nextIs(Context2)) {
        const std::optional<Element> tree = reader.next();
        if (!tree)
            return refuse(reader.problem());
        DerReader lists(tree->contents);
        while (!lists.atEnd()) {
            const std::optional<Element> list = lists.expect(Sequence, QStringLiteral("einer Liste des Hash-Baums"));
            if (!list)
                return refuse(lists.problem());
            DerReader hashes(list->contents);
            PartialHashtree partial;
            while (!hashes.atEnd()) {
                const std::optional<Element> hash = hashes.expect(OctetString, QStringLiteral("eines Hash-Werts"));
                if (!hash)
                    return refuse(hashes.problem());
                partial << hash->contents;
            }
            if (partial.isEmpty())
                return refuse(QStringLiteral("eine Liste des Hash-Baums ist leer"));
            stamp.reducedHashtree << partial;
        }
        if (stamp.reducedHashtree.isEmpty())
            return refuse(QStringLiteral("ein Hash-Baum ist leer"));
    }
    const std::optional<Element> token = reader.expect(Sequence, QStringLiteral("des Zeitstempels"));
    if (!token)
        return refuse(reader.problem());
    if (!reader.atEnd())
        return refuse(QStringLiteral("ein Archivzeitstempel enthält nach dem Zeitstempel weitere Daten"));
    stamp.timeStamp = token->whole;
    return stamp;
}

} // namespace

bool isRecordDigest(int nid)
{
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

QByteArray hashWith(int nid, const QByteArray &data)
{
    if (!isRecordDigest(nid))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, EVP_get_digestbynid(nid), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

QString digestName(int nid)
{
    switch (nid) {
    case NID_sha256:
        return QStringLiteral("SHA-256");
    case NID_sha384:
        return QStringLiteral("SHA-384");
    case NID_sha512:
        return QStringLiteral("SHA-512");
    default:
        return nid != NID_undef ? QString::fromUtf8(OBJ_nid2sn(nid)) : QStringLiteral("unbekannt");
    }
}

QByteArray encodeSequence(const QList<ArchiveTimeStampChain> &chains, qsizetype count)
{
    QByteArray contents;
    for (qsizetype c = 0; c < count && c < chains.size(); ++c) {
        QByteArray stamps;
        for (const ArchiveTimeStamp &stamp : chains[c])
            stamps += encodeStamp(stamp);
        contents += element(Sequence, stamps);
    }
    return element(Sequence, contents);
}

QByteArray encodeRecord(const EvidenceRecord &record)
{
    QByteArray algorithms;
    for (const int nid : record.digestAlgorithms)
        algorithms += algorithmDer(nid);
    return element(Sequence, element(Integer, QByteArray(1, '\1')) + element(Sequence, algorithms) + record.cryptoInfos
                                 + record.encryptionInfo + encodeSequence(record.chains, record.chains.size()));
}

ParsedRecord parseRecord(const QByteArray &der)
{
    ParsedRecord parsed;
    const auto refuse = [&](const QString &why) {
        parsed.problem = why;
        return parsed;
    };
    if (der.isEmpty())
        return refuse(QStringLiteral("sie ist leer"));
    if (der.size() > MaxRecordSize)
        return refuse(QStringLiteral("sie ist größer als 8 MiB"));
    DerReader outer(der);
    const std::optional<Element> whole = outer.expect(Sequence, QStringLiteral("des Nachweises"));
    if (!whole)
        return refuse(outer.problem());
    if (!outer.atEnd())
        return refuse(QStringLiteral("nach dem Nachweis folgen weitere Daten"));

    DerReader reader(whole->contents);
    const std::optional<Element> version = reader.expect(Integer, QStringLiteral("der Version"));
    if (!version)
        return refuse(reader.problem());
    if (version->contents != QByteArray(1, '\1'))
        return refuse(QStringLiteral("sie hat nicht die Version 1"));

    EvidenceRecord record;
    const std::optional<Element> algorithms = reader.expect(Sequence, QStringLiteral("der Hash-Verfahren"));
    if (!algorithms)
        return refuse(reader.problem());
    DerReader algorithmReader(algorithms->contents);
    while (!algorithmReader.atEnd()) {
        const std::optional<Element> algorithm = algorithmReader.expect(Sequence, QStringLiteral("eines Hash-Verfahrens"));
        if (!algorithm)
            return refuse(algorithmReader.problem());
        const int nid = algorithmNid(algorithm->whole);
        if (!isRecordDigest(nid))
            return refuse(QStringLiteral("sie nennt ein Hash-Verfahren, das nicht unterstützt wird"));
        record.digestAlgorithms << nid;
    }
    if (record.digestAlgorithms.isEmpty())
        return refuse(QStringLiteral("sie nennt kein Hash-Verfahren"));
    if (reader.nextIs(Context0)) {
        const std::optional<Element> infos = reader.next();
        if (!infos)
            return refuse(reader.problem());
        record.cryptoInfos = infos->whole;
    }
    if (reader.nextIs(Context1)) {
        const std::optional<Element> encryption = reader.next();
        if (!encryption)
            return refuse(reader.problem());
        record.encryptionInfo = encryption->whole;
    }
    const std::optional<Element> sequence = reader.expect(Sequence, QStringLiteral("der Folge der Archivzeitstempel"));
    if (!sequence)
        return refuse(reader.problem());
    if (!reader.atEnd())
        return refuse(QStringLiteral("nach der Folge der Archivzeitstempel folgen weitere Daten"));

    DerReader chains(sequence->contents);
    while (!chains.atEnd()) {
        const std::optional<Element> chainElement = chains.expect(Sequence, QStringLiteral("einer Kette von Archivzeitstempeln"));
        if (!chainElement)
            return refuse(chains.problem());
        DerReader stamps(chainElement->contents);
        ArchiveTimeStampChain chain;
        while (!stamps.atEnd()) {
            const std::optional<Element> stampElement = stamps.expect(Sequence, QStringLiteral("eines Archivzeitstempels"));
            if (!stampElement)
                return refuse(stamps.problem());
            QString problem;
            std::optional<ArchiveTimeStamp> stamp = parseStamp(*stampElement, &problem);
            if (!stamp)
                return refuse(problem);
            chain << *stamp;
        }
        if (chain.isEmpty())
            return refuse(QStringLiteral("eine Kette von Archivzeitstempeln ist leer"));
        record.chains << chain;
    }
    if (record.chains.isEmpty())
        return refuse(QStringLiteral("sie enthält keinen Archivzeitstempel"));
    parsed.record = std::move(record);
    return parsed;
}

QByteArray nodeHash(int nid, QList<QByteArray> children)
{
    std::sort(children.begin(), children.end()); // QByteArray compares bytes unsigned
    return hashWith(nid, children.join());
}

HashTree buildHashTree(int nid, const QList<QByteArray> &leaves)
{
    HashTree tree;
    tree.reduced.resize(leaves.size());
    if (leaves.isEmpty())
        return tree;
    // Per leaf, the node it has reached at the current level.
    QList<qsizetype> position(leaves.size());
    for (qsizetype i = 0; i < leaves.size(); ++i)
        position[i] = i;
    QList<QByteArray> level = leaves;
    bool first = true;
    while (level.size() > 1) {
        // Groups of two; the last three where the count is odd.
        QList<qsizetype> groupOf(level.size());
        QList<QList<QByteArray>> groups;
        for (qsizetype i = 0; i < level.size();) {
            const qsizetype take = level.size() - i == 3 ? 3 : 2;
            groups << level.mid(i, take);
            for (qsizetype k = i; k < i + take; ++k)
                groupOf[k] = groups.size() - 1;
            i += take;
        }
        for (qsizetype leaf = 0; leaf < leaves.size(); ++leaf) {
            const qsizetype at = position[leaf];
            const qsizetype group = groupOf[at];
            PartialHashtree list;
            for (qsizetype k = 0; k < level.size(); ++k)
                if (groupOf[k] == group && (first || k != at))
                    list << level[k];
            tree.reduced[leaf] << list;
            position[leaf] = group;
        }
        QList<QByteArray> parents;
        for (const QList<QByteArray> &group : groups)
            parents << nodeHash(nid, group);
        level = parents;
        first = false;
    }
    tree.root = level.first();
    return tree;
}

std::optional<QByteArray> rootThrough(int nid, const QByteArray &leaf, const ReducedHashtree &reduced)
{
    if (reduced.isEmpty())
        return leaf;
    if (!reduced.first().contains(leaf))
        return std::nullopt;
    QByteArray node = nodeHash(nid, reduced.first());
    for (qsizetype i = 1; i < reduced.size(); ++i) {
        PartialHashtree list = reduced[i];
        if (!list.contains(node))
            list << node;
        node = nodeHash(nid, list);
    }
    return node;
}

QByteArray renewalLeaf(int nid, const QByteArray &dataHash, const QByteArray &sequenceDer)
{
    return hashWith(nid, dataHash + hashWith(nid, sequenceDer));
}

QByteArray tokenOfReply(const QByteArray &der)
{
    DerReader outer(der);
    const std::optional<Element> reply = outer.expect(Sequence, QString());
    if (!reply)
        return {};
    DerReader reader(reply->contents);
    if (!reader.expect(Sequence, QString())) // the status
        return {};
    const std::optional<Element> token = reader.expect(Sequence, QString());
    return token ? token->whole : QByteArray();
}

EvidenceRecord newRecord(int nid, const ReducedHashtree &reduced, const QByteArray &token)
{
    EvidenceRecord record;
    record.digestAlgorithms << nid;
    record.chains << ArchiveTimeStampChain{ArchiveTimeStamp{nid, reduced, token, {}}};
    return record;
}

std::optional<EvidenceRecord> recordFromStamp(const QByteArray &stampDer)
{
    QByteArray token = tokenOfReply(stampDer);
    if (token.isEmpty() || imprintNid(token) != NID_sha256) {
        // A bare token, as some tools keep a stamp.
        DerReader reader(stampDer);
        const std::optional<Element> whole = reader.expect(Sequence, QString());
        if (!whole || !reader.atEnd() || imprintNid(whole->whole) != NID_sha256)
            return std::nullopt;
        token = whole->whole;
    }
    return newRecord(NID_sha256, {}, token);
}

void appendToLastChain(EvidenceRecord &record, const ReducedHashtree &reduced, const QByteArray &token)
{
    const int nid = chainDigest(record.chains.last());
    record.chains.last() << ArchiveTimeStamp{nid, reduced, token, {}};
}

PartialHashtree chainStampHashes(const EvidenceRecord &record)
{
    const int nid = chainDigest(record.chains.last());
    PartialHashtree hashes;
    for (const ArchiveTimeStamp &stamp : record.chains.last())
        hashes << hashWith(nid, stamp.timeStamp);
    return hashes;
}

QByteArray stampRenewalLeaf(const EvidenceRecord &record)
{
    const PartialHashtree hashes = chainStampHashes(record);
    return hashes.size() == 1 ? hashes.first() : nodeHash(chainDigest(record.chains.last()), hashes);
}

void appendStampRenewal(EvidenceRecord &record, const ReducedHashtree &batchReduced, const QByteArray &token)
{
    const PartialHashtree hashes = chainStampHashes(record);
    ReducedHashtree reduced = batchReduced;
    if (hashes.size() > 1) {
        // After the first list, a list holds only the siblings of the node
        // the list before leads to.
        if (!reduced.isEmpty())
            reduced.first().removeOne(nodeHash(chainDigest(record.chains.last()), hashes));
        reduced.prepend(hashes);
    }
    appendToLastChain(record, reduced, token);
}

void appendChain(EvidenceRecord &record, int nid, const ReducedHashtree &reduced, const QByteArray &token)
{
    if (!record.digestAlgorithms.contains(nid))
        record.digestAlgorithms << nid;
    record.chains << ArchiveTimeStampChain{ArchiveTimeStamp{nid, reduced, token, {}}};
}

int chainDigest(const ArchiveTimeStampChain &chain)
{
    if (chain.isEmpty())
        return 0;
    if (chain.first().digestNid != 0)
        return chain.first().digestNid;
    const int nid = imprintNid(chain.first().timeStamp);
    return isRecordDigest(nid) ? nid : 0;
}

QByteArray lastStampHash(const EvidenceRecord &record)
{
    return hashWith(chainDigest(record.chains.last()), record.chains.last().last().timeStamp);
}

} // namespace TimeStamp
