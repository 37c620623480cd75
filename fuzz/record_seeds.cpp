// Writes valid evidence records of every shape into the folder given: one
// file, three files under one tree, renewed by time stamp, renewed to
// SHA-512. The fuzzer starts from them.
#include "support/LocalTimeStampAuthority.h"
#include "timestamp/EvidenceRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <openssl/objects.h>
#include <openssl/ts.h>

namespace {

QByteArray tokenOf(const QByteArray &reply)
{
    return TimeStamp::tokenOfReply(reply);
}

void write(const QString &folder, const QString &name, const TimeStamp::EvidenceRecord &record)
{
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(TimeStamp::encodeRecord(record));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const testpki::Pki &pki = testpki::pki();
    const QByteArray sha = testpki::sha256Of("Inhalt");

    TimeStamp::EvidenceRecord single = *TimeStamp::recordFromStamp(pki.tsa.stamp(sha));
    write(folder, "single.ers", single);

    const TimeStamp::HashTree tree =
        TimeStamp::buildHashTree(NID_sha256, {sha, testpki::sha256Of("b"), testpki::sha256Of("c")});
    TimeStamp::EvidenceRecord three = TimeStamp::newRecord(NID_sha256, tree.reduced[0], tokenOf(pki.tsa.stamp(tree.root)));
    write(folder, "tree.ers", three);

    TimeStamp::appendToLastChain(single, {}, tokenOf(pki.tsa.stamp(TimeStamp::lastStampHash(single))));
    write(folder, "renewed.ers", single);

    const QByteArray leaf = TimeStamp::renewalLeaf(NID_sha512, TimeStamp::hashWith(NID_sha512, "Inhalt"),
                                                   TimeStamp::encodeSequence(single.chains, single.chains.size()));
    const TimeStamp::HashTree wide = TimeStamp::buildHashTree(NID_sha512, {leaf, TimeStamp::hashWith(NID_sha512, "x")});
    TimeStamp::appendChain(single, NID_sha512, wide.reduced[0], tokenOf(pki.tsa.stamp(wide.root)));
    write(folder, "sha512.ers", single);
    return 0;
}
