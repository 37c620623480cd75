// Evidence records against an independent implementation of their format:
// BouncyCastle (org.bouncycastle.tsp.ers, Debian libbcpkix-java) validates
// the records written here, of every shape, and refuses them for another
// file; a record it renews validates here. The Java side is
// tests/interop/RecordInterop.java, compiled at test time.
#include "support/LocalTimeStampAuthority.h"
#include "support/TestFiles.h"
#include "timestamp/EvidenceRecord.h"
#include "timestamp/RecordCheck.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <functional>

using namespace testpki;
using TimeStamp::EvidenceRecord;
using TimeStamp::Verdict;

namespace {

const QString ClassPath = QStringLiteral("/usr/share/java/bcpkix.jar:/usr/share/java/bcprov.jar:/usr/share/java/bcutil.jar");

struct JavaRun
{
    int status;
    QString err;
};

class RecordInterop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        classes = new QTemporaryDir;
        QProcess javac;
        javac.start(QStringLiteral("javac"), {"-cp", ClassPath, "-d", classes->path(), QStringLiteral(INTEROP_SOURCE)});
        javac.waitForFinished(-1);
        compiled = javac.exitStatus() == QProcess::NormalExit && javac.exitCode() == 0;
        compileErrors = QString::fromUtf8(javac.readAllStandardError());
    }
    static void TearDownTestSuite() { delete classes; }

    void SetUp() override
    {
        ASSERT_TRUE(compiled) << compileErrors.toStdString();
        ASSERT_TRUE(dir.isValid());
        caFile = dir.filePath("ca.pem");
        pki().ca.writePem(caFile);
    }

    JavaRun java(const QStringList &args) const
    {
        QProcess process;
        process.start(QStringLiteral("java"), QStringList{"-cp", ClassPath + ':' + classes->path(), "RecordInterop"} + args);
        process.waitForFinished(-1);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardError())};
    }

    QString save(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    Verdict check(const QByteArray &der, const QByteArray &data) const
    {
        return TimeStamp::verifyRecord(
            der, sha256Of(data), [&](int nid) { return TimeStamp::hashWith(nid, data); }, {{caFile}, false});
    }

    static inline QTemporaryDir *classes = nullptr;
    static inline bool compiled = false;
    static inline QString compileErrors;
    QTemporaryDir dir;
    QString caFile;
};

QByteArray tokenOf(const QByteArray &reply)
{
    return TimeStamp::tokenOfReply(reply);
}

TEST_F(RecordInterop, OurRecordsValidateThere)
{
    const QByteArray data = "Quartalsabrechnung";
    const QByteArray sha = sha256Of(data);
    const auto single = [&] { return *TimeStamp::recordFromStamp(pki().tsa.stamp(sha)); };
    const auto inTree = [&](int count, int at) {
        QList<QByteArray> leaves;
        for (int i = 0; i < count; ++i)
            leaves << (i == at ? sha : sha256Of(QByteArray::number(i)));
        const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, leaves);
        return TimeStamp::newRecord(NID_sha256, tree.reduced[at], tokenOf(pki().tsa.stamp(tree.root)));
    };
    const auto renewed = [&](EvidenceRecord record, int times) {
        for (int i = 0; i < times; ++i) {
            const TimeStamp::HashTree tree =
                TimeStamp::buildHashTree(NID_sha256, {TimeStamp::stampRenewalLeaf(record), sha256Of(QByteArray::number(i))});
            TimeStamp::appendStampRenewal(record, tree.reduced[0], tokenOf(pki().tsa.stamp(tree.root)));
        }
        return record;
    };
    const auto toSha512 = [&](EvidenceRecord record) {
        const QByteArray leaf = TimeStamp::renewalLeaf(NID_sha512, TimeStamp::hashWith(NID_sha512, data),
                                                       TimeStamp::encodeSequence(record.chains, record.chains.size()));
        const TimeStamp::HashTree tree =
            TimeStamp::buildHashTree(NID_sha512, {leaf, TimeStamp::hashWith(NID_sha512, "a"), TimeStamp::hashWith(NID_sha512, "b")});
        TimeStamp::appendChain(record, NID_sha512, tree.reduced[0], tokenOf(pki().tsa.stamp(tree.root)));
        return record;
    };
    struct Case
    {
        const char *name;
        std::function<EvidenceRecord()> record;
    };
    const Case cases[] = {
        {"begun from a kept stamp", single},
        {"one of two under a tree", [&] { return inTree(2, 1); }},
        {"one of five under a tree", [&] { return inTree(5, 3); }},
        {"renewed twice by time stamp, each in a tree", [&] { return renewed(inTree(3, 0), 2); }},
        {"begun from a kept stamp, renewed three times", [&] { return renewed(single(), 3); }},
        {"renewed by hash tree to SHA-512", [&] { return toSha512(renewed(single(), 1)); }},
    };
    const QString dataFile = save("daten.bin", data);
    const QString otherFile = save("andere.bin", "andere Daten");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray der = TimeStamp::encodeRecord(c.record());
        ASSERT_EQ(check(der, data).state, Verdict::Valid);
        const QString record = save("nachweis.ers", der);
        const JavaRun ok = java({"check", record, dataFile});
        EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
        const JavaRun other = java({"check", record, otherFile});
        EXPECT_EQ(other.status, 1) << "another file's record";
    }
}

// BouncyCastle asks for the renewal of our record, our authority answers, it
// renews the record, and the check here accepts the renewed record.
TEST_F(RecordInterop, RecordRenewedThereValidatesHere)
{
    const QByteArray data = "Röntgenbefund";
    const QString record = save("befund.ers", TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(sha256Of(data)))));
    const QString query = dir.filePath("erneuerung.tsq");
    const JavaRun asked = java({"renewal-request", record, query});
    ASSERT_EQ(asked.status, 0) << asked.err.toStdString();
    const QString reply = save("erneuerung.tsr", pki().tsa.reply(readAll(query)));
    const QString renewed = dir.filePath("erneuert.ers");
    const JavaRun renewing = java({"renew", record, reply, renewed});
    ASSERT_EQ(renewing.status, 0) << renewing.err.toStdString();

    const Verdict v = check(readAll(renewed), data);
    EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    EXPECT_EQ(v.renewals, 1);
    EXPECT_EQ(check(readAll(renewed), "anderes").state, Verdict::Invalid);
}

} // namespace
