// Time stamps: asking an authority for one, keeping its reply beside the
// file, checking a kept stamp, in the module and through belegwerk-digest.
// The authority is made here, at test time, and answers on 127.0.0.1 only.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/engine/FileDigests.h"
#include "files/SystemReasons.h"
#include "sheet/Sheet.h"
#include "support/FileHolder.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/QtPrinters.h"
#include "support/ServedCommand.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"
#include "timestamp/TimeStampCheck.h"
#include "timestamp/TimeStampRequest.h"
#include "timestamp/TimeStampSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/ts.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace testpki;
using TimeStamp::Request;
using TimeStamp::Verdict;

namespace {


// The bare token of a reply, as some tools keep it.
QByteArray tokenOf(const QByteArray &reply)
{
    // The reply is parsed as one DER time-stamp response; `p` is advanced by OpenSSL. If the bytes
    // do not parse, `response` stays null, `length` becomes 0 and an empty token is returned.
    const auto *p = reinterpret_cast<const unsigned char *>(reply.constData());
    TS_RESP *response = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
    unsigned char *der = nullptr;
    // Passing the address of a null pointer makes `i2d_PKCS7` allocate the output itself. A
    // negative length on failure is clamped to zero on the next line, so the `QByteArray` is then
    // empty.
    const int length = response != nullptr ? i2d_PKCS7(TS_RESP_get_token(response), &der) : 0;
    const QByteArray token(reinterpret_cast<const char *>(der), std::max(length, 0));
    // The `QByteArray` holds its own copy of the bytes, so the OpenSSL buffer can be freed at
    // once. It must go through `OPENSSL_free`, since OpenSSL allocated it.
    OPENSSL_free(der);
    TS_RESP_free(response);
    return token;
}

// Changes only the lowest bit of the final byte, for example 0x30 to 0x31. The tables expect this
// to give a wrong signature, not an unreadable reply. The byte array must not be empty.
QByteArray withLastByteFlipped(QByteArray der)
{
    der[der.size() - 1] = static_cast<char>(der[der.size() - 1] ^ 0x01);
    return der;
}

// Drops the milliseconds so that a before/after bracket can be compared with a stamp moment that
// has whole-second precision. For example, `before` at 10:00:00 ≤ `moment` ≤ `after` at 10:00:01.
QDateTime wholeSecondsNow()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// Each test gets its own directory and its own user settings there.
class TimeStampTest : public ::testing::Test
{
protected:
    // The settings path is redirected before anything can write settings. Because the temporary
    // directory is new for each test, every test starts with no remembered authority or CA file.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // On Linux the native format is an INI file under the given path. `TimeStamp::remember`
        // therefore writes below `dir/config`, which the settings test later finds on disk.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
        caFile = dir.filePath("ca.pem");
        // The test CA certificate is kept as PEM. It is the trust anchor every stamp from
        // `pki().tsa` must chain to.
        pki().ca.writePem(caFile);
        dataFile = dir.filePath("praxis.db");
        // The data file holds exactly `data`. Every request and check in this file compares
        // against the SHA-256 of these bytes.
        writeFile(dataFile, data);
    }

    // This is where the test's user settings live. It is also handed to the command as its
    // configuration directory, so the library and the command share one remembered state.
    QString configDir() const { return dir.filePath("config"); }
    // A kept stamp sits beside the data file under its name plus four underscores and `.tsr`. For
    // example, `praxis.db` becomes `praxis.db____.tsr`, as the file listings expect.
    QString stampFile() const { return dataFile + "____.tsr"; }
    // The digest is computed from the `data` member, not from the file on disk. A test that
    // changes the file afterwards therefore still checks against the original digest.
    QByteArray sha256() const { return sha256Of(data); }
    // The files the test directory holds, settings aside.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    // The directory and everything a test leaves in it are removed when the fixture is destroyed.
    // The only exception is names it cannot list as text, which the non-UTF-8 test removes itself.
    QTemporaryDir dir;
    // German text whose hash is all the authority ever sees; its exact content matters only as the
    // digest source.
    const QByteArray data = "Datenbestand vom Montag";
    QString caFile;
    QString dataFile;
};

// ---------------------------------------------------------------------------
// Checking a kept stamp

class StampCheck : public TimeStampTest
{
protected:
    // Trusts the test CA file and also the system store (the second field, as
    // `TrustSources::forUser` shows). The system store alone knows nothing of the test CA.
    TimeStamp::TrustSources trustingTestCa() const { return {{caFile}, true}; }
};

// Each row builds its stamp lazily and states the verdict expected from `TimeStamp::verify`. For
// Valid rows it also gives the authority name; for other rows it gives a fragment of the German
// reason.
TEST_F(StampCheck, TableOfStamps)
{
    const Pki &p = pki();
    // `Year` is a second count; twice it subtracted gives a moment two years back. The retired
    // authority can stamp at that moment while its certificate was still in force.
    const QDateTime twoYearsAgo = wholeSecondsNow().addSecs(-2 * Year);
    const QByteArray sha = sha256();
    // The `std::function` members let rows call `pki()` helpers with different arguments. The
    // stamp is produced only when the loop calls `c.stamp()`.
    const struct
    {
        const char *name;
        std::function<QByteArray()> stamp;
        Verdict::State state;
        const char *authority; // for Valid
        const char *reason;    // a part of the reason otherwise
    } cases[] = {
        {"genuine stamp of this file", [&] { return p.tsa.stamp(sha); }, Verdict::Valid, "Test-Zeitstempelstelle", ""},
        {"bare token instead of the whole reply", [&] { return tokenOf(p.tsa.stamp(sha)); }, Verdict::Valid,
         "Test-Zeitstempelstelle", ""},
        {"authority's certificate expired since", [&] { return p.retired.stamp(sha, twoYearsAgo); }, Verdict::Valid,
         "Frühere Zeitstempelstelle", ""},
        {"genuine stamp of another file", [&] { return p.tsa.stamp(sha256Of("anderer Inhalt")); }, Verdict::Invalid, "",
         "er gilt einer anderen Datei"},
        {"stamped after the certificate expired", [&] { return p.retired.stamp(sha); }, Verdict::Invalid, "",
         "war zur Zeit des Stempels"},
        {"signature falsified", [&] { return withLastByteFlipped(p.tsa.stamp(sha)); }, Verdict::Invalid, "",
         "Signatur der Zeitstempelstelle „Test-Zeitstempelstelle“ ist falsch"},
        {"authority with no trusted CA", [&] { return p.foreign.stamp(sha); }, Verdict::Uncheckable, "",
         "kein vertrauenswürdiges CA-Zertifikat für die Zeitstempelstelle „Fremde Zeitstempelstelle“ (ausgestellt von „Fremde CA“)"},
        {"refusal kept as a stamp", [&] { return p.tsa.reply(queryFor(sha), {{}, false, true, {}}); }, Verdict::Uncheckable, "",
         "keinen Zeitstempel, sondern eine Ablehnung"},
        {"not a stamp at all", [] { return QByteArray("Zeitstempel folgt"); }, Verdict::Uncheckable, "",
         "keine lesbare Zeitstempel-Antwort"},
    };
    // The expected SHA-256 and trust sources are the same for every row, so only the stamp bytes
    // decide the outcome.
    for (const auto &c : cases) {
        // Names the row in any failure message, so a failing expectation points to its case.
        SCOPED_TRACE(c.name);
        const Verdict v = TimeStamp::verify(c.stamp(), sha, trustingTestCa());
        // On a mismatch, the whole verdict line is printed to show the reason.
        EXPECT_EQ(v.state, c.state) << v.line().toStdString();
        if (c.state == Verdict::Valid) {
            EXPECT_EQ(v.authority, QString::fromUtf8(c.authority));
            // A valid line is "Zeitstempel: gültig, " followed by the formatted moment and the
            // authority name, separated by a comma.
            EXPECT_EQ(v.line(), QStringLiteral("Zeitstempel: gültig, %1, %2").arg(TimeStamp::momentText(v.moment), v.authority));
        } else {
            // `contains` with an empty fragment is always true, so the Valid rows' empty reasons
            // would not constrain anything. They never reach this branch.
            EXPECT_TRUE(v.reason.contains(QString::fromUtf8(c.reason))) << v.reason.toStdString();
        }
    }
}

// The stamp's moment is the authority's genTime, in UTC, to the second.
TEST_F(StampCheck, MomentIsTheStampsOwnTime)
{
    // A second authority under the same test CA, built with offsets of minus nine years and one
    // year. It stamps at a fixed past date, and the verdict must still come out Valid.
    const TimeStampAuthority longLived("Langjährige Zeitstempelstelle", pki().ca, -9 * Year, Year);
    // The 29th of February of a leap year, late in the evening UTC. In zones east of UTC the local
    // rendering falls on the 1st of March, so both halves of `momentText` can differ in date.
    const QDateTime at(QDate(2024, 2, 29), QTime(23, 30, 15), Qt::UTC);
    const Verdict v = TimeStamp::verify(longLived.stamp(sha256(), at), sha256(), trustingTestCa());
    ASSERT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    EXPECT_EQ(v.moment, at);
    // The local form is derived from the machine's own zone, so the expectation holds wherever the
    // test runs.
    const QString local = at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // `momentText` gives local time with " Ortszeit", then the UTC form in parentheses. Both use
    // day.month.year and a 24-hour clock.
    EXPECT_EQ(TimeStamp::momentText(at), local + QStringLiteral(" Ortszeit (29.02.2024 23:30:15 UTC)"));
}

// Only the state and reason are set; the two non-valid states differ only in the word placed
// before the parenthesised reason.
TEST_F(StampCheck, LinesOfTheThreeOutcomes)
{
    // A default `Verdict` whose fields are then set by hand, so `line()` is tested apart from
    // `verify`.
    Verdict v;
    v.reason = QStringLiteral("Grund");
    v.state = Verdict::Invalid;
    EXPECT_EQ(v.line(), QStringLiteral("Zeitstempel: UNGÜLTIG (Grund)"));
    v.state = Verdict::Uncheckable;
    EXPECT_EQ(v.line(), QStringLiteral("Zeitstempel: nicht prüfbar (Grund)"));
}

// Given CA file first, then those remembered in the settings, then the
// system's store (which knows nothing of the test CA).
TEST_F(StampCheck, TrustOrderGivenThenRememberedThenSystem)
{
    // One genuine stamp, checked under four different trust sources.
    const QByteArray stamp = pki().tsa.stamp(sha256());
    // With nothing given and nothing remembered, `forUser` leaves only the system store, which
    // cannot confirm the test authority.
    EXPECT_EQ(TimeStamp::verify(stamp, sha256(), TimeStamp::TrustSources::forUser({})).state, Verdict::Uncheckable);
    // A CA file given directly is enough on its own.
    EXPECT_EQ(TimeStamp::verify(stamp, sha256(), TimeStamp::TrustSources::forUser(caFile)).state, Verdict::Valid);

    // The foreign CA did not issue the test authority's certificate, so this file can never
    // confirm the stamp.
    const QString other = dir.filePath("andere-ca.pem");
    pki().foreignCa.writePem(other);
    // Remembers `caFile` for an authority URL. `forUser` then appends it after any given file,
    // whichever authority the stamp actually came from.
    TimeStamp::remember(QUrl(QStringLiteral("http://tsa.example/")), caFile);
    const TimeStamp::TrustSources trust = TimeStamp::TrustSources::forUser(other);
    // The given file comes first and the remembered one follows, with the system store still
    // enabled.
    EXPECT_EQ(trust.caFiles, QStringList({other, caFile}));
    EXPECT_TRUE(trust.systemStore);
    // Valid although the first file cannot confirm it: the files are tried in order until one
    // does.
    EXPECT_EQ(TimeStamp::verify(stamp, sha256(), trust).state, Verdict::Valid);
    // With nothing given, the remembered file alone confirms the stamp.
    EXPECT_EQ(TimeStamp::verify(stamp, sha256(), TimeStamp::TrustSources::forUser({})).state, Verdict::Valid);

    // A remembered file that has gone is passed over.
    ASSERT_TRUE(QFile::remove(caFile));
    // After the remembered file is deleted, verification falls back to the system store and
    // reports Uncheckable. It raises no unreadable-file error.
    EXPECT_EQ(TimeStamp::verify(stamp, sha256(), TimeStamp::TrustSources::forUser({})).state, Verdict::Uncheckable);
}

// A token that does not carry the authority's certificate (as openssl ts
// -query asks by default) is checked with the one a CA file holds, as
// openssl ts -verify -untrusted does. Found nowhere, the reason says that
// the authority's own certificate is needed.
TEST_F(StampCheck, TokenWithoutTheAuthoritysCertificate)
{
    // This reply's token lacks the signer certificate, so only a CA file that contains it can
    // complete the chain.
    const QByteArray stamp = pki().tsa.replyWithoutCertificate(queryFor(sha256()));
    const QString authorityPem = dir.filePath("stelle.pem");
    // Only the authority's own certificate, without its issuing CA.
    pki().tsa.writePem(authorityPem);
    const QString bothPem = dir.filePath("stelle-und-ca.pem");
    // The authority's PEM followed by the CA's PEM in one file, giving both halves of the chain.
    writeFile(bothPem, readAll(authorityPem) + readAll(caFile));
    // Unlike the first table, the stamp bytes are built in advance. `confirmedBy` is the file
    // `Verdict::caFile` must name for a Valid row.
    const struct
    {
        const char *name;
        QByteArray stamp;
        QStringList caFiles;
        Verdict::State state;
        QString confirmedBy; // Valid
        const char *reason;  // a part of the reason otherwise
    } rows[] = {
        {"authority's and CA's certificates in one file", stamp, {bothPem}, Verdict::Valid, bothPem, ""},
        {"authority's certificate given, CA's remembered", stamp, {authorityPem, caFile}, Verdict::Valid, caFile, ""},
        {"bare token", tokenOf(stamp), {bothPem}, Verdict::Valid, bothPem, ""},
        {"authority's certificate nowhere", stamp, {caFile}, Verdict::Uncheckable, {},
         "das eigene Zertifikat der Zeitstempelstelle (ausgestellt von „Belegwerk-Test-CA“) wird gebraucht; es steht "
         "weder im Zeitstempel noch in einer CA-Datei"},
        {"authority's certificate without its CA", stamp, {authorityPem}, Verdict::Uncheckable, {},
         "kein vertrauenswürdiges CA-Zertifikat für die Zeitstempelstelle „Test-Zeitstempelstelle“"},
    };
    // Each row is verified without the system store, so only the listed files can supply
    // certificates.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The second field, `false`, turns the system store off, so an outcome depends on the
        // row's files alone.
        const Verdict v = TimeStamp::verify(row.stamp, sha256(), {row.caFiles, false});
        EXPECT_EQ(v.state, row.state) << v.line().toStdString();
        // `lacksAuthorityCertificate` must be set exactly when the reason says the authority's own
        // certificate is needed. Valid rows have empty reasons, so it must be false for them.
        EXPECT_EQ(v.lacksAuthorityCertificate, QByteArray(row.reason).contains("wird gebraucht"));
        if (row.state == Verdict::Valid) {
            EXPECT_EQ(v.authority, QStringLiteral("Test-Zeitstempelstelle"));
            // When the certificates are split over two files, the file recorded is the one holding
            // the CA (`caFile`), not the authority's certificate file.
            EXPECT_EQ(v.caFile, row.confirmedBy);
        } else {
            EXPECT_TRUE(v.reason.contains(QString::fromUtf8(row.reason))) << v.reason.toStdString();
        }
    }

    // The stamp is what the description says: OpenSSL's own tool needs the
    // authority's certificate from outside too.
    writeFile(stampFile(), stamp);
    // Runs the system `openssl ts -verify` on the data file and the stamp with the test CA, plus
    // any extra arguments. The result is true only when openssl exits with 0.
    const auto opensslVerifies = [&](const QStringList &more) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), QStringList{QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-data"),
                                                             dataFile, QStringLiteral("-in"), stampFile(), QStringLiteral("-CAfile"),
                                                             caFile} + more);
        // A timeout of -1 waits without limit for the process to finish.
        openssl.waitForFinished(-1);
        return openssl.exitCode() == 0;
    };
    // Without `-untrusted`, openssl cannot find the signer certificate, so it must fail too.
    EXPECT_FALSE(opensslVerifies({}));
    // Supplying the authority's certificate as untrusted lets openssl build the chain to the CA.
    EXPECT_TRUE(opensslVerifies({QStringLiteral("-untrusted"), authorityPem}));
}

// Reads the stamp from a path rather than from bytes. One good file is checked first, then three
// paths that must each give Uncheckable.
TEST_F(StampCheck, StampFileOnDisk)
{
    // A genuine stamp saved under the usual name, which `verifyFile` must read and accept.
    writeFile(stampFile(), pki().tsa.stamp(sha256()));
    EXPECT_EQ(TimeStamp::verifyFile(stampFile(), sha256(), trustingTestCa()).state, Verdict::Valid);
    // Anything but a readable regular file is not checkable, and a FIFO
    // without a writer does not hold the check.
    const QString fifo = dir.filePath("fifo____.tsr");
    // Mode 0600 lets the owner read it. No process ever opens it for writing, so a blocking open
    // for reading would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Three paths: a missing file, the writerless FIFO, and the test directory itself.
    for (const QString &path : {dir.filePath("fehlt____.tsr"), fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const Verdict v = TimeStamp::verifyFile(path, sha256(), trustingTestCa());
        EXPECT_EQ(v.state, Verdict::Uncheckable);
        // The reason quotes the exact path in German quotation marks.
        EXPECT_TRUE(v.reason.contains(QStringLiteral("„%1“ kann nicht gelesen werden").arg(path))) << v.reason.toStdString();
    }
}

// Remembering keeps one CA file per authority URL plus the last authority used. Giving a new file
// for an authority replaces its old one.
TEST_F(StampCheck, SettingsRememberOneCaFilePerAuthority)
{
    const QUrl first(QStringLiteral("https://eins.example/tsr")), second(QStringLiteral("http://zwei.example/"));
    // A relative name is stored as an absolute path against the current directory at the time of
    // the call.
    TimeStamp::remember(first, QStringLiteral("relativ.pem"));
    // An empty CA file still makes `second` the last authority. `lastCaFile` is then empty, and
    // `second` contributes nothing to `rememberedCaFiles`.
    TimeStamp::remember(second, {});
    EXPECT_EQ(TimeStamp::lastAuthority(), second);
    EXPECT_EQ(TimeStamp::lastCaFile(), QString());
    // Only `first`'s file is listed, already made absolute.
    EXPECT_EQ(TimeStamp::rememberedCaFiles(), QStringList({QDir::current().absoluteFilePath("relativ.pem")}));
    TimeStamp::remember(second, caFile);
    // Both authorities now map to the same `caFile`. `first`'s earlier `relativ.pem` has been
    // replaced, not kept beside it.
    TimeStamp::remember(first, caFile);
    EXPECT_EQ(TimeStamp::lastAuthority(), first);
    EXPECT_EQ(TimeStamp::lastCaFile(), caFile);
    // The shared file appears once, so the list holds no duplicates.
    EXPECT_EQ(TimeStamp::rememberedCaFiles(), QStringList({caFile}));
    // The settings file lands under the fixture's config directory, which proves the redirection
    // in `SetUp` took effect.
    EXPECT_TRUE(QFile::exists(configDir() + "/Belegwerk/Belegwerk.conf"));
}

// ---------------------------------------------------------------------------
// Asking an authority

using Answer = LocalHttpResponder::Answer;

// Requests go to a local responder. Each test reads the result once the request has signalled that
// it finished.
class StampRequest : public TimeStampTest
{
protected:
    // Fields in order: authority URL, data path, expected SHA-256, CA file and `replaceExisting`,
    // which starts as false.
    Request::Input input(const QUrl &url) const { return {url, dataFile, sha256(), caFile, false}; }

    // Starts the request and waits for its one finished signal.
    Request::Result run(Request &request, const Request::Input &in)
    {
        // The spy is attached before `start` so that a `finished` emitted synchronously would
        // still be counted and caught by the next check.
        QSignalSpy finished(&request, &Request::finished);
        request.start(in);
        EXPECT_EQ(finished.count(), 0); // never from within start()
        // `wait` runs the event loop, which the request needs for its network work, for up to 120
        // seconds.
        EXPECT_TRUE(finished.wait(120000));
        // Exactly one `finished` per start: a second emission would show up here even after a
        // successful wait.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(request.isRunning());
        // The result is read only after `finished`, when the request no longer runs.
        return request.result();
    }
};

// A granted stamp is saved beside the file. The test checks what the request sent, what it kept,
// and what it remembered.
TEST_F(StampRequest, GrantedStampIsSavedAndOpenSslVerifiesIt)
{
    // The responder answers every query with a genuine reply from the test authority.
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    Request request;
    QList<qint64> received;
    // Collects the byte counts reported while the reply arrives; the total is ignored.
    QObject::connect(&request, &Request::progress, [&](qint64 done, qint64) { received << done; });
    const QDateTime before = wholeSecondsNow();
    const Request::Result result = run(request, input(server.url()));
    const QDateTime after = wholeSecondsNow();

    // If the request did not save, the message explains why and the remaining checks make no
    // sense.
    ASSERT_EQ(result.outcome, Request::Outcome::Saved) << result.message.toStdString();
    EXPECT_EQ(result.stampPath, stampFile());
    EXPECT_EQ(result.authority, QStringLiteral("Test-Zeitstempelstelle"));
    // `before` and `after` are whole seconds, so a moment truncated to the second still falls
    // inside the bracket.
    EXPECT_TRUE(result.moment >= before && result.moment <= after);
    // The message is three lines: the saved path, the formatted moment and the authority's name.
    EXPECT_EQ(result.message, QStringLiteral("Zeitstempel gespeichert: %1\nZeitpunkt: %2\nZeitstempelstelle: Test-Zeitstempelstelle")
                                  .arg(stampFile(), TimeStamp::momentText(result.moment)));
    ASSERT_FALSE(received.isEmpty());
    // The last progress value equals the saved file's size, so the file holds the reply bytes as
    // they arrived.
    EXPECT_EQ(received.last(), readAll(stampFile()).size());

    // What went out: the digest only, with a nonce and a request for the certificate.
    EXPECT_EQ(server.lastContentType(), "application/timestamp-query");
    // Decodes the query body the responder received, as a DER time-stamp request.
    const QByteArray query = server.lastBody();
    const auto *p = reinterpret_cast<const unsigned char *>(query.constData());
    TS_REQ *sent = d2i_TS_REQ(nullptr, &p, static_cast<long>(query.size()));
    ASSERT_NE(sent, nullptr);
    const ASN1_OCTET_STRING *imprint = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(sent));
    // The message imprint is exactly the 32-byte raw SHA-256 of the data, not a hex text.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(imprint)), ASN1_STRING_length(imprint)), sha256());
    // `certReq` set to 1 asks the authority to include its certificate in the token.
    EXPECT_EQ(TS_REQ_get_cert_req(sent), 1);
    EXPECT_NE(TS_REQ_get_nonce(sent), nullptr);
    TS_REQ_free(sent);
    // The file's own content never appears in the query.
    EXPECT_FALSE(query.contains(data));

    // The saved reply in the standard form, as OpenSSL's own tool reads it.
    QProcess openssl;
    // The saved file must be a full response that openssl's verifier accepts against the data file
    // and the CA.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-data"), dataFile,
                                              QStringLiteral("-in"), stampFile(), QStringLiteral("-CAfile"), caFile});
    ASSERT_TRUE(openssl.waitForFinished(-1));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    // openssl prints "Verification: OK" on standard output when it succeeds.
    EXPECT_TRUE(openssl.readAllStandardOutput().contains("Verification: OK"));

    // The authority and its CA file are remembered for the next use.
    EXPECT_EQ(TimeStamp::lastAuthority(), server.url());
    EXPECT_EQ(TimeStamp::rememberedCaFiles(), QStringList({caFile}));
}

// Only the CA file that confirmed the stamp is remembered for the
// authority. One given in vain pushes out nothing, and when a remembered
// file confirmed the stamp the notice names it.
TEST_F(StampRequest, OnlyTheCaFileThatConfirmedTheStampIsRemembered)
{
    // The responder always grants, so the rows differ only in which CA file is given and which
    // confirms.
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    // The confirming file is remembered for this authority before any row runs.
    TimeStamp::remember(server.url(), caFile);
    const QString unrelated = dir.filePath("fremde-ca.pem");
    // A CA certificate that did not issue the test authority, given in one row to show it is not
    // remembered.
    pki().foreignCa.writePem(unrelated);
    // The extra line that names the remembered file when it, and not the given one, confirmed the
    // stamp.
    const QString confirmedBy = QStringLiteral("Geprüft mit der gemerkten CA-Datei: ") + caFile;
    const QString notKept = QStringLiteral("Die angegebene CA-Datei „%1“ bestätigt ihn nicht und wird nicht gemerkt.").arg(unrelated);
    // `extraLines` are the lines after the first three. `lastCaFile` stays `caFile` in every row,
    // so the dialog would be prefilled with the confirming file.
    const struct
    {
        const char *name;
        QString given;
        QStringList extraLines; // after the authority's line
        QString lastCaFile;     // to prefill the dialog
    } rows[] = {
        {"an unrelated CA file given", unrelated, {confirmedBy, notKept}, caFile},
        {"no CA file given", {}, {confirmedBy}, caFile},
        {"the confirming CA file given", caFile, {}, caFile},
    };
    // The same `server` serves every row; a fresh `Request` is made each time.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's stamp is removed, or the request would refuse because a stamp already
        // exists.
        QFile::remove(stampFile());
        Request::Input in = input(server.url());
        in.caFile = row.given;
        Request request;
        const Request::Result result = run(request, in);
        ASSERT_EQ(result.outcome, Request::Outcome::Saved) << result.message.toStdString();
        // The first three lines are path, moment and authority; anything after them is the CA-file
        // notice.
        EXPECT_EQ(result.lines.mid(3), row.extraLines);
        // `message` is just `lines` joined with line feeds.
        EXPECT_EQ(result.message, result.lines.join(QLatin1Char('\n')));
        // The unrelated file never enters the remembered list, and the confirming one is never
        // pushed out.
        EXPECT_EQ(TimeStamp::rememberedCaFiles(), QStringList{caFile});
        EXPECT_EQ(TimeStamp::lastCaFile(), row.lastCaFile);
        // Each saved stamp also verifies with the remembered files alone.
        EXPECT_EQ(TimeStamp::verifyFile(stampFile(), sha256(), TimeStamp::TrustSources::forUser({})).state, Verdict::Valid);
    }
}

// A reply without the authority's certificate is checked with the one in the
// CA file; when none holds it, the refusal says that this certificate is
// needed rather than asking for the CA file.
TEST_F(StampRequest, ReplyWithoutTheAuthoritysCertificate)
{
    // Every reply lacks the authority's certificate. With only the CA in `ca.pem` there is no
    // chain, and the request must refuse.
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.replyWithoutCertificate(query)}; });
    Request request;
    // The default input gives `ca.pem`, which holds the CA but not the authority's certificate.
    const Request::Result refused = run(request, input(server.url()));
    EXPECT_EQ(refused.outcome, Request::Outcome::Refused);
    // The refusal ends by saying the certificate is in neither the stamp nor a CA file.
    EXPECT_TRUE(refused.message.endsWith(QStringLiteral("es steht weder im Zeitstempel noch in einer CA-Datei.")))
        << refused.message.toStdString();
    // It must not ask for the CA file, which was given and is not what is missing.
    EXPECT_FALSE(refused.message.contains(QStringLiteral("Bitte die CA-Datei"))) << refused.message.toStdString();

    const QString bothPem = dir.filePath("stelle-und-ca.pem");
    // `writePem` writes the authority's certificate first. The next line appends the CA, so the
    // file holds both in that order.
    pki().tsa.writePem(bothPem);
    writeFile(bothPem, readAll(bothPem) + readAll(caFile));
    Request::Input in = input(server.url());
    in.caFile = bothPem;
    // The same `Request` object is started a second time after finishing. The refused first
    // attempt saved nothing, so no existing stamp blocks it.
    const Request::Result saved = run(request, in);
    EXPECT_EQ(saved.outcome, Request::Outcome::Saved) << saved.message.toStdString();
    // The combined file that confirmed the stamp is now the remembered one.
    EXPECT_EQ(TimeStamp::rememberedCaFiles(), QStringList{bothPem});
}

// A second request for the same file stops before sending unless replacing is allowed.
TEST_F(StampRequest, ExistingStampIsKeptUnlessReplacingWasAllowed)
{
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    Request request;
    // The first run creates the stamp and is the only request the responder has seen at that
    // point.
    ASSERT_EQ(run(request, input(server.url())).outcome, Request::Outcome::Saved);
    const QByteArray first = readAll(stampFile());

    // Identical input, but the stamp now exists, so the outcome is Unusable.
    const Request::Result kept = run(request, input(server.url()));
    EXPECT_EQ(kept.outcome, Request::Outcome::Unusable);
    EXPECT_TRUE(kept.message.contains(QStringLiteral("besteht bereits und wird nicht ersetzt"))) << kept.message.toStdString();
    EXPECT_EQ(server.requestCount(), 1); // nothing sent
    EXPECT_EQ(readAll(stampFile()), first);

    Request::Input replacing = input(server.url());
    replacing.replaceExisting = true;
    // With `replaceExisting` set, the authority is asked again and the file is overwritten.
    EXPECT_EQ(run(request, replacing).outcome, Request::Outcome::Saved);
    EXPECT_EQ(server.requestCount(), 2);
    // Each query carries a fresh nonce, so the new reply differs from the old one byte for byte.
    EXPECT_NE(readAll(stampFile()), first); // a new nonce, a new stamp
    // The replacement leaves no temporary or backup file beside the stamp.
    EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db", "praxis.db____.tsr"}));
}

// Every refusal names its cause and leaves no file behind.
TEST_F(StampRequest, RefusedRepliesLeaveNoFile)
{
    // A reference to `pki()`, used by the row lambdas.
    const Pki &p = pki();
    // The digest of other content. An authority reply carrying it must be refused as belonging to
    // a different file.
    const QByteArray otherDigest = sha256Of("anderer Inhalt");
    using O = Request::Outcome;
    // `timeout` defaults to the request's standard timeout; only the silent-responder row lowers
    // it.
    const struct
    {
        const char *name;
        std::function<Answer(const QByteArray &)> answer;
        O outcome;
        const char *cause;
        // A default member initializer, so rows that omit the last field still initialize it.
        std::chrono::milliseconds timeout = Request::DefaultTimeout;
    } cases[] = {
        {"wrong imprint", [&](const QByteArray &q) { return Answer{200, p.tsa.reply(q, {otherDigest, false, false, {}})}; },
         O::Refused, "ungültig: er gilt einer anderen Datei"},
        {"wrong nonce", [&](const QByteArray &q) { return Answer{200, p.tsa.reply(q, {{}, true, false, {}})}; }, O::Refused,
         "gehört nicht zu dieser Anfrage"},
        {"untrusted signer", [&](const QByteArray &q) { return Answer{200, p.foreign.reply(q)}; }, O::Refused,
         "nicht prüfbar: kein vertrauenswürdiges CA-Zertifikat"},
        {"signer's certificate expired", [&](const QByteArray &q) { return Answer{200, p.retired.reply(q)}; }, O::Refused,
         "war zur Zeit des Stempels"},
        {"falsified signature", [&](const QByteArray &q) { return Answer{200, withLastByteFlipped(p.tsa.reply(q))}; }, O::Refused,
         "Signatur der Zeitstempelstelle „Test-Zeitstempelstelle“ ist falsch"},
        {"refused status", [&](const QByteArray &q) { return Answer{200, p.tsa.reply(q, {{}, false, true, {}})}; }, O::Refused,
         "hat keinen Zeitstempel erteilt (Status: abgelehnt; Grund: Hash-Verfahren nicht unterstützt"},
        {"not a time-stamp reply", [](const QByteArray &) { return Answer{200, "<html>Willkommen</html>"}; }, O::Refused,
         "keine Zeitstempel-Antwort"},
        {"HTTP 500", [](const QByteArray &) { return Answer{500, "kaputt"}; }, O::NoAnswer, "HTTP-Status 500"},
        {"no answer", [](const QByteArray &) { return Answer{200, {}, true}; }, O::NoAnswer, "nicht innerhalb von 250 ms geantwortet",
         std::chrono::milliseconds(250)},
    };
    // A fresh responder per case gives a request count of zero at the start, so each case must
    // produce exactly one request.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpResponder server(c.answer);
        Request request;
        // Sets the time allowed for an answer; 250 ms for the silent responder, so the case ends
        // quickly.
        request.setTimeout(c.timeout);
        const Request::Result result = run(request, input(server.url()));
        // Authority replies that cannot be accepted give Refused; an HTTP error or silence gives
        // NoAnswer.
        EXPECT_EQ(result.outcome, c.outcome) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.cause))) << result.message.toStdString();
        // Every message names the authority's URL.
        EXPECT_TRUE(result.message.contains(server.url().toString())) << result.message.toStdString();
        EXPECT_EQ(server.requestCount(), 1);
        // Refused and unanswered requests alike leave only the CA and data files.
        EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
    }
    // The last-authority setting stays empty, since no request in the loop succeeded.
    EXPECT_TRUE(TimeStamp::lastAuthority().isEmpty()); // nothing remembered from a failure
}

// An authority that moved answers with a redirect: 307 and 308 carry the
// same query to the new address, at most three times; any other redirect is
// refused in German, never "Unknown error".
TEST_F(StampRequest, RedirectsOf307And308FollowedAtMostThreeTimes)
{
    // The final authority, reached at the end of each redirect chain. Its request count shows
    // whether the query arrived.
    LocalHttpResponder authority([](const QByteArray &q) { return Answer{200, pki().tsa.reply(q)}; });
    // Location values are the encoded URL bytes.
    const auto to = [](const QUrl &url) { return url.toEncoded(); };
    using O = Request::Outcome;
    // `statuses` lists the redirects in the order the request meets them. An empty `finalLocation`
    // means the last redirect points at `authority`.
    const struct
    {
        const char *name;
        std::vector<int> statuses; // the redirects on the way, the first first
        QByteArray finalLocation;  // where the last one points; empty: the authority
        O outcome;
        const char *cause;
    } rows[] = {
        {"307", {307}, {}, O::Saved, "Zeitstempel gespeichert"},
        {"308", {308}, {}, O::Saved, "Zeitstempel gespeichert"},
        {"307 three times", {307, 308, 307}, {}, O::Saved, "Zeitstempel gespeichert"},
        {"307 four times", {307, 307, 307, 307}, {}, O::NoAnswer, "mehr als 3-mal weiter"},
        {"302", {302}, {}, O::NoAnswer, "mit dem HTTP-Status 302 weiter; Belegwerk folgt nur den Weiterleitungen 307 und 308."},
        {"301", {301}, {}, O::NoAnswer, "mit dem HTTP-Status 301 weiter"},
        {"307 to a file address", {307}, "file:///etc/passwd", O::NoAnswer, "ist keine Adresse einer Zeitstempelstelle"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the stamp from a previous saving row; the file may also never have existed.
        ASSERT_TRUE(QFile::remove(stampFile()) || !QFile::exists(stampFile()));
        // The chain is built from its end: each redirector points at the next.
        std::vector<std::unique_ptr<LocalHttpResponder>> chain;
        // Building starts from the final target, the authority or the given location.
        QByteArray next = row.finalLocation.isEmpty() ? to(authority.url()) : row.finalLocation;
        // Walks the statuses in reverse. For {307, 308, 307}, the last 307 is built first,
        // pointing at the authority; then the 308 points to it; then the first 307 points to that
        // one. `chain.back()` is therefore the first hop.
        for (auto status = row.statuses.rbegin(); status != row.statuses.rend(); ++status) {
            const int code = *status;
            chain.push_back(std::make_unique<LocalHttpResponder>(
                [code, next](const QByteArray &) { return Answer{code, {}, false, next}; }));
            next = to(chain.back()->url());
        }
        // The authority's count before this row, since the same authority serves all rows.
        const int before = authority.requestCount();
        Request request;
        // The request starts at the front of the chain.
        const Request::Result result = run(request, input(chain.back()->url()));
        EXPECT_EQ(result.outcome, row.outcome) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(row.cause))) << result.message.toStdString();
        // Qt's generic "Unknown error" text must never reach the user.
        EXPECT_FALSE(result.message.contains(QStringLiteral("Unknown error"))) << result.message.toStdString();
        // The authority is contacted only when the stamp is saved; a refused redirect never
        // reaches it.
        EXPECT_EQ(authority.requestCount() - before, row.outcome == O::Saved ? 1 : 0);
        if (row.outcome == O::Saved) {
            // The redirected query is byte-identical to the one the first hop received.
            EXPECT_EQ(authority.lastBody(), chain.back()->lastBody()); // the same query
        }
        EXPECT_EQ(QFile::exists(stampFile()), row.outcome == O::Saved);
    }
}

// `redirectProblem` judges one hop by the previous and next URLs and the hop number. An empty
// result means the redirect may be followed.
TEST(RedirectRule, NeverFromHttpsToHttpAtMostThreeHops)
{
    const struct
    {
        const char *name;
        const char *from;
        const char *to;
        int hop;
        const char *refusal; // empty: followed
    } rows[] = {
        {"http to http", "http://tsa.example/a", "http://tsa.example/b", 1, ""},
        {"http to https", "http://tsa.example/a", "https://tsa.example/b", 1, ""},
        {"https to https", "https://tsa.example/a", "https://other.example/", 3, ""},
        {"https to http", "https://tsa.example/a", "http://tsa.example/b", 1, "an die ungesicherte Adresse"},
        {"fourth hop", "http://tsa.example/a", "http://tsa.example/b", 4, "mehr als 3-mal"},
        {"ftp", "http://tsa.example/a", "ftp://tsa.example/b", 1, "keine Adresse einer Zeitstempelstelle"},
        {"no host", "http://tsa.example/a", "http:///b", 1, "keine Adresse einer Zeitstempelstelle"},
    };
    // Hop 3 is still allowed and hop 4 is refused, matching the limit of three in the request
    // test.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString problem =
            Request::redirectProblem(QUrl(QString::fromUtf8(row.from)), QUrl(QString::fromUtf8(row.to)), row.hop);
        // An empty C string as `refusal` means the redirect must be accepted.
        if (*row.refusal == 0)
            EXPECT_EQ(problem, QString());
        else
            EXPECT_TRUE(problem.contains(QString::fromUtf8(row.refusal))) << problem.toStdString();
    }
}

// A free port is found by listening and then closing, so a connection to it is refused.
TEST_F(StampRequest, NobodyListening)
{
    QTcpServer probe;
    // Port 0 lets the system pick an unused port.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    probe.close();
    Request request;
    const Request::Result result = run(request, input(url));
    // A refused connection counts as no answer, not as a refusal by an authority.
    EXPECT_EQ(result.outcome, Request::Outcome::NoAnswer);
    EXPECT_TRUE(result.message.contains(QStringLiteral("nicht erreichbar: die Verbindung wurde abgelehnt"))) << result.message.toStdString();
    // Nothing is written when no authority could be reached.
    EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
}

// The responder never answers. Cancelling as soon as it has received the query tests cancellation
// while the reply is awaited.
TEST_F(StampRequest, CancelWhileWaiting)
{
    LocalHttpResponder server([](const QByteArray &) { return Answer{200, {}, true}; });
    Request request;
    // Connects the responder's signal directly to `Request::cancel`, so cancelling happens inside
    // the event loop that `run` drives.
    QObject::connect(&server, &LocalHttpResponder::requestReceived, &request, &Request::cancel);
    const Request::Result result = run(request, input(server.url()));
    EXPECT_EQ(result.outcome, Request::Outcome::Cancelled);
    // The cancelled outcome has its own fixed message.
    EXPECT_EQ(result.message, QStringLiteral("Die Zeitstempel-Anfrage wurde abgebrochen."));
    EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
}

// Input that cannot work is refused before anything is sent.
TEST_F(StampRequest, UnusableInputSendsNothing)
{
    // The responder would grant any query; the test proves it is never reached.
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    // A file that exists and is readable but holds no PEM certificate.
    writeFile(dir.filePath("leer.pem"), "kein Zertifikat");
    // Returns a copy of the default input with one field changed by `change`.
    const auto with = [&](const std::function<void(Request::Input &)> &change) {
        Request::Input in = input(server.url());
        change(in);
        return in;
    };
    const struct
    {
        const char *name;
        Request::Input in;
        const char *cause;
    } cases[] = {
        {"ftp address", with([](auto &in) { in.authority = QUrl(QStringLiteral("ftp://127.0.0.1/tsa")); }),
         "keine Adresse einer Zeitstempelstelle"},
        {"address without host", with([](auto &in) { in.authority = QUrl(QStringLiteral("http:///tsa")); }),
         "keine Adresse einer Zeitstempelstelle"},
        {"digest missing", with([](auto &in) { in.sha256.chop(1); }), "SHA-256-Wert der Datei fehlt"},
        {"CA file missing", with([&](auto &in) { in.caFile = dir.filePath("fehlt.pem"); }), "kann nicht gelesen werden"},
        {"CA file without certificate", with([&](auto &in) { in.caFile = dir.filePath("leer.pem"); }),
         "enthält kein Zertifikat im PEM-Format"},
    };
    // Each case gets a fresh `Request`; all share one responder whose count must stay zero.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        const Request::Result result = run(request, c.in);
        EXPECT_EQ(result.outcome, Request::Outcome::Unusable);
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.cause))) << result.message.toStdString();
    }
    // Zero requests across all five cases: every check happens before sending.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(QFile::exists(stampFile()));
}

// ---------------------------------------------------------------------------
// belegwerk-digest --timestamp and --check

class StampCommand : public TimeStampTest
{
protected:
    // Runs the command with the test's settings directory as its user
    // settings, serving the local authority while it runs.
    CommandResult command(const QStringList &args)
    {
        // The command runs with the fixture's config directory, so it sees what the library calls
        // remembered.
        return servedCommand(args, configDir());
    }

    // A sheet for the data file as it is now.
    QString makeSheet()
    {
        // Computes the digests the sheet records for the data file as it is now.
        const DigestOutcome digests = sheetDigestsOf(dataFile);
        EXPECT_EQ(digests.status, DigestStatus::Ok);
        // The sheet's path is derived from the data file, `praxis.db____.txt` as the file listings
        // show.
        const QString sheet = Sheet::printPath(dataFile);
        // A fixed print time and header/footer text; only the digests matter to the check.
        writeFile(sheet, Sheet::compose(QStringLiteral("praxis.db"), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)),
                                        Sheet::textsOf(digests.digests), QStringLiteral("Kopf"), QStringLiteral("Fuß")));
        return sheet;
    }
};

// Covers the command's round trip: take a stamp with a CA file, check it without one, then refuse
// a second stamp.
TEST_F(StampCommand, StampTakenThenCheckedWithTheRememberedCaFile)
{
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    const QString url = server.url().toString();
    // Argument order: `--timestamp URL --tsa-ca FILE DATAFILE`.
    const CommandResult taken = command({QStringLiteral("--timestamp"), url, QStringLiteral("--tsa-ca"), caFile, dataFile});
    EXPECT_EQ(taken.status, 0) << taken.err.toStdString();
    // The command prints the same three lines as the request's message: saved path, moment and
    // authority.
    EXPECT_TRUE(taken.out.startsWith(QStringLiteral("Zeitstempel gespeichert: %1\nZeitpunkt: ").arg(stampFile())));
    EXPECT_TRUE(taken.out.endsWith(QStringLiteral("\nZeitstempelstelle: Test-Zeitstempelstelle\n")));
    ASSERT_TRUE(QFile::exists(stampFile()));
    const QByteArray kept = readAll(stampFile());

    // The CA file given with the stamp is remembered, so the check needs none.
    const CommandResult checked = command({QStringLiteral("--check"), makeSheet()});
    EXPECT_EQ(checked.status, 0) << checked.out.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\n\nZeitstempel: gültig, ")));
    // The stamp line ends with the UTC part of the moment and the authority. A blank line then
    // separates it from the overall result.
    EXPECT_TRUE(checked.out.contains(QStringLiteral(" UTC), Test-Zeitstempelstelle\n\nErgebnis: Die Datei ist unverändert.\n")));

    // A second stamp never replaces the first; the authority is not asked.
    const CommandResult again = command({QStringLiteral("--timestamp"), url, dataFile});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("besteht bereits und wird nicht ersetzt"))) << again.err.toStdString();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(readAll(stampFile()), kept);
}

// Whether the stamp can be kept is settled before the authority is asked,
// by the request and by --timestamp alike: a stamp that is granted and then
// cannot be saved costs as much as one that is kept.
TEST_F(StampCommand, SavingIsCheckedBeforeTheAuthorityIsAsked)
{
    // The responder would grant, but no row may reach it.
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    // 250 characters plus the eight-byte `____.tsr` suffix exceeds the common 255-byte name limit.
    // The data file can be created, but its stamp name cannot.
    const QString longName = dir.filePath(QString(250, QLatin1Char('x'))); // its stamp's name has 258 bytes
    writeFile(longName, data);
    // A folder whose permission bits one row removes.
    const QString locked = dir.filePath("gesperrt");
    ASSERT_TRUE(QDir().mkdir(locked));
    writeFile(locked + "/praxis.db", data);
    // The stamp path as file-system bytes, for the raw POSIX calls below.
    const QByteArray stampName = QFile::encodeName(stampFile());
    struct Row
    {
        const char *name;
        QString dataPath;
        bool replacing; // as after Yes to the question; the command never replaces
        QString cause;
        // `prepare` and `undo` default to doing nothing, for rows that need no setup.
        std::function<void()> prepare = [] {};
        std::function<void()> undo = [] {};
    };
    std::vector<Row> rows{
        {"dangling link under the stamp's name", dataFile, false, QStringLiteral("besteht bereits und wird nicht ersetzt"),
         [&] { ASSERT_EQ(::symlink("fehlt.tsr", stampName.constData()), 0); }, [&] { ::unlink(stampName.constData()); }},
        {"folder under the stamp's name", dataFile, true, FileOps::reasonText(EISDIR),
         [&] { ASSERT_EQ(::mkdir(stampName.constData(), 0700), 0); }, [&] { ::rmdir(stampName.constData()); }},
        {"stamp's name too long", longName, false, FileOps::reasonText(ENAMETOOLONG)},
        {"folder gone", dir.filePath("fort/praxis.db"), false, FileOps::reasonText(ENOENT)},
    };
    // The superuser would pass the permission check, so this row is added only for other users.
    if (::geteuid() != 0) // the superuser writes into any folder
        rows.push_back({"read-only folder", locked + "/praxis.db", false, FileOps::reasonText(EACCES),
                        [&] { ::chmod(QFile::encodeName(locked).constData(), 0555); },
                        [&] { ::chmod(QFile::encodeName(locked).constData(), 0755); }});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        Request request;
        QSignalSpy finished(&request, &Request::finished);
        // Starts the request directly with an aggregate `Input`, the last field being
        // `replaceExisting`.
        request.start({server.url(), row.dataPath, sha256(), caFile, row.replacing});
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(request.result().outcome, Request::Outcome::Unusable);
        EXPECT_TRUE(request.result().message.contains(row.cause)) << request.result().message.toStdString();
        // The command has no way to replace a stamp, so it is only compared on rows that do not
        // replace.
        if (!row.replacing) {
            const CommandResult run = command({QStringLiteral("--timestamp"), server.url().toString(), row.dataPath});
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.err.contains(row.cause)) << run.err.toStdString();
        }
        // Neither the request nor the command contacted the authority in any row.
        EXPECT_EQ(server.requestCount(), 0);
        // Undo must run before the listing, or a leftover symlink or directory would appear in it.
        row.undo();
        // Hidden and System are included so that dangling symlinks and stray temporary files would
        // be listed. The 250-character data file stays throughout.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                  (QStringList{"ca.pem", "praxis.db", QString(250, QLatin1Char('x'))}));
    }
}

// The reply is asked for as it is (Accept-Encoding: identity). One that
// cannot be used as it came (packed although nobody asked for that, packed
// and broken, larger than a megabyte) is a refusal, not a missing answer:
// the authority did answer.
TEST_F(StampCommand, UnusableRepliesAreRefused)
{
    // The explicit length of 10 keeps the embedded zero byte and everything after it. Without it
    // the constructor would stop at the first zero.
    const QByteArray broken("\x1f\x8b\x08\x00kaputt", 10);
    // `encoding` is the Content-Encoding the responder announces. `detail` is the parenthesised
    // part the refusal must end with.
    const struct
    {
        const char *name;
        QByteArray encoding; // Content-Encoding of the answer
        std::function<QByteArray(const QByteArray &query)> body;
        const char *detail;
    } rows[] = {
        {"packed with deflate", "deflate", [](const QByteArray &q) { return qCompress(pki().tsa.reply(q)).mid(4); },
         "sie ist mit „deflate“ kodiert, obwohl keine Kodierung erbeten war"},
        {"packed with gzip and broken", "gzip", [&](const QByteArray &) { return broken; },
         "sie ist mit „gzip“ kodiert, obwohl keine Kodierung erbeten war"},
        {"larger than a megabyte", {}, [](const QByteArray &) { return QByteArray((1 << 20) + 1, '\x30'); },
         "größer als 1 MiB"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // `row` is captured by reference; the responder lives only for this iteration.
        LocalHttpResponder server([&](const QByteArray &query) { return Answer{200, row.body(query)}; });
        // An empty encoding, as in the size row, announces none.
        server.setContentEncoding(row.encoding);
        // The exact German message both the request and the command must give, naming the URL.
        const QString cause = QStringLiteral("Kein Zeitstempel von „%1“: die Antwort der Zeitstempelstelle ist unbrauchbar (%2).")
                                  .arg(server.url().toString(), QString::fromUtf8(row.detail));

        Request request;
        QSignalSpy finished(&request, &Request::finished);
        request.start({server.url(), dataFile, sha256(), caFile, false});
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(request.result().outcome, Request::Outcome::Refused);
        EXPECT_EQ(request.result().message, cause);
        // The request asks for the unencoded form with Accept-Encoding: identity.
        EXPECT_EQ(server.lastHeader("accept-encoding"), "identity");

        const CommandResult run = command({QStringLiteral("--timestamp"), server.url().toString(), QStringLiteral("--tsa-ca"),
                                           caFile, dataFile});
        // A refusal by the authority exits with status 1, not 2.
        EXPECT_EQ(run.status, 1);
        // The command prefixes its name and ends the line with a line feed.
        EXPECT_EQ(run.err, QStringLiteral("belegwerk-digest: ") + cause + QLatin1Char('\n'));
        // Both the request and the command reached the same responder once each.
        EXPECT_EQ(server.requestCount(), 2);
        EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
    }
}

// An authority that floods: hundreds of megabytes, as fast as the loopback
// takes them, chunked or with a length. Served from a child process of its
// own, so that the test's memory does not count.
class FloodingAuthority
{
public:
    // Listens on a loopback port the kernel picks. On any socket failure it returns with `m_pid`
    // at -1 and port 0, and `url` then names port 0.
    explicit FloodingAuthority(bool chunked)
    {
        // `SOCK_CLOEXEC` keeps the listener out of programs the test process later executes.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 in `address` makes `bind` choose a free port; `getsockname` then reads the chosen
        // port back into `address`.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The child serves and never returns. The parent keeps its copy of the listener until
        // destruction.
        m_pid = ::fork();
        if (m_pid == 0)
            serve(chunked);
    }
    // Kills and reaps the child so no serving process outlives the test, whatever state it is in.
    ~FloodingAuthority()
    {
        // Only a parent that forked successfully has a child to kill.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // The path part is arbitrary; the child ignores what is asked for.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_port); }

    // 600 × 1,048,576 = 629,145,600 bytes, far above the 1 MiB limit.
    static constexpr qint64 Total = 600LL << 20;

private:
    // Runs only in the forked child and always ends with `_exit`.
    [[noreturn]] void serve(bool chunked)
    {
        ::signal(SIGPIPE, SIG_IGN);
        // Only one connection is accepted, matching the backlog of one.
        const int peer = ::accept(m_listener, nullptr, nullptr);
        QByteArray request;
        char buffer[4096];
        // Reads until the blank line that ends the headers; the query body is never read.
        for (ssize_t n; !request.contains("\r\n\r\n") && (n = ::read(peer, buffer, sizeof buffer)) > 0;)
            request.append(buffer, n);
        // Announces either chunked transfer or the full 600 MiB length; the status is 200 either
        // way.
        const QByteArray head = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\n")
            + (chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                       : "Content-Length: " + QByteArray::number(Total) + "\r\n")
            + "\r\n";
        const QByteArray piece(1 << 20, '\x30');
        // "100000" is the hexadecimal chunk size: 0x100000 = 1,048,576, exactly one piece. Each
        // chunk is that size line, the piece and a CRLF.
        const QByteArray chunk = chunked ? "100000\r\n" + piece + "\r\n" : piece;
        // A short write of the header is treated as failure.
        bool ok = ::write(peer, head.constData(), size_t(head.size())) == head.size();
        // `sent` counts payload pieces only, 600 of them. The chunk framing is not included in
        // `Total`.
        for (qint64 sent = 0; ok && sent < Total; sent += piece.size())
            for (qsizetype done = 0; ok && done < chunk.size();) {
                const ssize_t n = ::write(peer, chunk.constData() + done, size_t(chunk.size() - done));
                // A zero or negative result ends everything. `done` may then be wrong, but `ok`
                // stops both loops first.
                ok = n > 0;
                done += n;
            }
        ::_exit(0);
    }

    // Stays -1 when socket creation fails, so the destructor closes nothing.
    int m_listener = -1;
    quint16 m_port = 0;
    pid_t m_pid = -1;
};

// belegwerk-digest run alone, with its own peak memory (kilobytes) and what
// it said on stderr.
struct MeasuredRun
{
    // Stays -1 when the pipe cannot be made or the child ended by a signal.
    int status = -1;
    // `ru_maxrss` of the finished child; on Linux it is given in kilobytes.
    long peakKilobytes = 0;
    QString err;
};

// Runs the command through fork and execv, not through a helper, so `wait4` reports this child's
// own peak memory. Standard error is captured through a pipe.
MeasuredRun measured(const QStringList &args)
{
    int errPipe[2];
    // Both pipe ends close on exec. `dup2` gives file descriptor 2 a copy without that flag, so
    // only standard error reaches the command.
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    // `words` owns the argument bytes; `argv` only points into them, so `words` must outlive the
    // `execv` call.
    std::vector<QByteArray> words{QByteArray(DIGEST_COMMAND)};
    for (const QString &arg : args)
        words.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // `execv` needs a null-terminated argument array.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // In the child, standard error is redirected to the pipe before the program is replaced. 127
    // is the exit status if `execv` fails.
    if (child == 0) {
        ::dup2(errPipe[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    MeasuredRun run;
    QByteArray err;
    char buffer[4096];
    // Reads standard error until end-of-file, before waiting. A child that fills the pipe would
    // otherwise block forever.
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, n);
    ::close(errPipe[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A signal-terminated child reports -1 rather than a misleading exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    run.err = QString::fromUtf8(err);
    return run;
}

// The 1 MiB limit holds as the reply arrives: a reply of 600 MiB, chunked
// or announced, ends with "größer als 1 MiB" while the command's peak memory
// stays below 64 MiB (it grew to 200 to 550 MB when the limit was looked at
// only in Qt's progress signals, behind a read buffer without bound).
TEST_F(StampCommand, FloodedReplyEndsAtTheLimitPeakMemoryBelow64MiB)
{
    // Runs once with chunked transfer and once with a Content-Length header, so both ways of
    // delivering a body are bounded.
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        // The authority is destroyed at the end of each iteration, killing its child process.
        FloodingAuthority authority(chunked);
        const MeasuredRun run = measured({QStringLiteral("--timestamp"), authority.url(), QStringLiteral("--tsa-ca"), caFile, dataFile});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("größer als 1 MiB"))) << run.err.toStdString();
        // 64 × 1024 = 65,536 KiB, the 64 MiB bound; `ru_maxrss` is compared in the same unit.
        EXPECT_LT(run.peakKilobytes, 64L * 1024) << "peak " << run.peakKilobytes << " KiB";
        EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
    }
}

// Status 1 means an authority answered and was refused. Status 2 covers usage, file and transport
// problems. No case writes to standard output or leaves a file.
TEST_F(StampCommand, ExitStatusOfEveryRefusal)
{
    const Pki &p = pki();
    // A responder whose reply the command refuses as not belonging to its request. Other cases use
    // its URL but must stop before reaching it.
    LocalHttpResponder nonce([&](const QByteArray &q) { return Answer{200, p.tsa.reply(q, {{}, true, false, {}})}; });
    LocalHttpResponder foreign([&](const QByteArray &q) { return Answer{200, p.foreign.reply(q)}; });
    LocalHttpResponder failing([](const QByteArray &) { return Answer{500, {}}; });
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // A port found free and then closed, so connecting to it is refused.
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    const QString ts = QStringLiteral("--timestamp"), ca = QStringLiteral("--tsa-ca");
    const struct
    {
        const char *name;
        QStringList args;
        // The expected exit status. Only the nonce and untrusted-signer cases reach an answering
        // authority and give 1.
        int status;
        const char *cause;
    } cases[] = {
        {"wrong nonce", {ts, nonce.url().toString(), ca, caFile, dataFile}, 1, "gehört nicht zu dieser Anfrage"},
        {"no trusted CA for the signer", {ts, foreign.url().toString(), dataFile}, 1, "nicht prüfbar"},
        {"HTTP 500", {ts, failing.url().toString(), ca, caFile, dataFile}, 2, "HTTP-Status 500"},
        {"nobody listening", {ts, nobody, dataFile}, 2, "nicht erreichbar"},
        {"data file missing", {ts, nonce.url().toString(), dir.filePath("fehlt.db")}, 2, "kann nicht geöffnet werden"},
        {"CA file missing", {ts, nonce.url().toString(), ca, dir.filePath("fehlt.pem"), dataFile}, 2, "kann nicht gelesen werden"},
        {"not an address", {ts, QStringLiteral("tsa.example"), dataFile}, 2, "keine Adresse einer Zeitstempelstelle"},
        {"second of two files missing", {ts, nonce.url().toString(), dataFile, dir.filePath("fehlt.db")}, 2,
         "kann nicht geöffnet werden"},
        {"file missing", {ts, nonce.url().toString()}, 2, "mindestens eine DATEI"},
        {"address missing", {ts}, 2, "fehlt die Adresse"},
        {"with --check", {ts, nonce.url().toString(), QStringLiteral("--check"), dataFile}, 2, "gehen nicht zusammen"},
        {"CA file without a use", {ca, caFile, dataFile}, 2, "nur zusammen mit --check, --timestamp oder --erneuern"},
        {"unknown option", {QStringLiteral("--zeitstempel"), dataFile}, 2, "Unbekannte Option „--zeitstempel“"},
    };
    // Each case runs the command with the fixture's configuration.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = command(c.args);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.cause))) << run.err.toStdString();
        // Refusals write only to standard error.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // No stamp and no temporary file survives any case.
        EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
    }
    {
        // A file another program writes gets no stamp of a state nobody can
        // reproduce: the authority is not asked.
        FileHolder writer(dataFile, FileHolder::How::ReadWriteWithSharedMapping);
        ASSERT_TRUE(writer.ready());
        // The command refuses with status 2 and does not contact the authority.
        const CommandResult run = command({ts, nonce.url().toString(), ca, caFile, dataFile});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("zum Schreiben geöffnet"))) << run.err.toStdString();
        EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db"}));
        // The same among several files, whose records share one stamp.
        const QString second = dir.filePath("befund.db");
        writeFile(second, "Befund");
        const CommandResult several = command({ts, nonce.url().toString(), ca, caFile, second, dataFile});
        EXPECT_EQ(several.status, 2);
        EXPECT_TRUE(several.err.contains(QStringLiteral("zum Schreiben geöffnet"))) << several.err.toStdString();
        // The extra data file remains, but no stamp was written for either file.
        EXPECT_EQ(files(), QStringList({"befund.db", "ca.pem", "praxis.db"}));
    }
    // Only the wrong-nonce case reached this responder. Every later case using its URL stopped
    // before asking.
    EXPECT_EQ(nonce.requestCount(), 1);
}

// Only a stamp that contradicts the file makes the check fail; one that
// cannot be checked is shown and leaves the verdict to the digests.
TEST_F(StampCommand, CheckOfTheStampBesideTheFile)
{
    // A reference to `pki()`, used to build the stamps in the table.
    const Pki &p = pki();
    const QByteArray sha = sha256();
    const QString check = QStringLiteral("--check"), ca = QStringLiteral("--tsa-ca");
    // `changeFile` appends to the data after the sheet and stamp exist. An empty `line` means no
    // stamp line is expected.
    const struct
    {
        const char *name;
        QByteArray stamp; // none when empty
        bool changeFile;
        int status;
        const char *line; // the stamp's line, or empty for none
        const char *outcome;
    } cases[] = {
        {"no stamp", {}, false, 0, "", "Die Datei ist unverändert."},
        {"valid stamp", p.tsa.stamp(sha), false, 0, "Zeitstempel: gültig, ", "Die Datei ist unverändert."},
        {"certificate expired since", p.retired.stamp(sha, wholeSecondsNow().addSecs(-2 * Year)), false, 0,
         "Zeitstempel: gültig, ", "Die Datei ist unverändert."},
        {"genuine stamp of another file", p.tsa.stamp(sha256Of("anderer Inhalt")), false, 1,
         "Zeitstempel: UNGÜLTIG (er gilt einer anderen Datei", "Die Datei stimmt mit dem Beleg überein, ihr Zeitstempel aber ist UNGÜLTIG!"},
        {"authority with no trusted CA", p.foreign.stamp(sha), false, 0, "Zeitstempel: nicht prüfbar (kein vertrauenswürdiges",
         "Die Datei ist unverändert."},
        {"not a stamp", "kein Zeitstempel", false, 0, "Zeitstempel: nicht prüfbar (die Datei ist keine lesbare",
         "Die Datei ist unverändert."},
        {"file changed since sheet and stamp", p.tsa.stamp(sha), true, 1, "Zeitstempel: UNGÜLTIG (",
         "Die Datei stimmt NICHT mit dem Beleg überein!"},
    };
    // Each case restores the data, makes a fresh sheet and replaces any earlier stamp, so cases do
    // not carry state over.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dataFile, data);
        const QString sheet = makeSheet();
        QFile::remove(stampFile());
        if (!c.stamp.isEmpty())
            writeFile(stampFile(), c.stamp);
        if (c.changeFile)
            writeFile(dataFile, data + "!");
        // The CA file is given explicitly, so nothing depends on what earlier tests remembered.
        const CommandResult run = command({check, sheet, ca, caFile});
        EXPECT_EQ(run.status, c.status) << run.out.toStdString();
        // Exactly one stamp line when the row expects one; none when no stamp file exists.
        EXPECT_EQ(run.out.count(QStringLiteral("Zeitstempel:")), *c.line != '\0' ? 1 : 0) << run.out.toStdString();
        // With an empty `line` this only asks for a blank line somewhere in the output.
        EXPECT_TRUE(run.out.contains(QStringLiteral("\n\n") + QString::fromUtf8(c.line))) << run.out.toStdString();
        // The output ends with "Ergebnis:" and the row's verdict sentence.
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("\nErgebnis: %1\n").arg(QString::fromUtf8(c.outcome)))) << run.out.toStdString();
    }

    // A missing CA file is a usage error (status 2), reported before any verdict.
    const CommandResult badCa = command({check, Sheet::printPath(dataFile), ca, dir.filePath("fehlt.pem")});
    EXPECT_EQ(badCa.status, 2);
    EXPECT_TRUE(badCa.err.contains(QStringLiteral("kann nicht gelesen werden")));
}

// A name that is not UTF-8: its stamp is checked by the name's bytes; a new
// stamp is refused, since it could not be saved under the same bytes.
TEST_F(StampCommand, NameThatIsNotUtf8)
{
    // The folder as file-system bytes, so that bytes outside UTF-8 can be appended.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // 0xFF can never occur in UTF-8, so this name cannot round-trip through a QString.
    const QByteArray bad = "bad\xff.db";
    const QString sheet = makeSheet();
    // Writes with `open`/`write` on the raw bytes, so no text conversion touches the name.
    const auto writeRaw = [](const QByteArray &path, const QByteArray &bytes) {
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    writeRaw(folder + bad, data);
    // The sheet is copied under the odd name with the `____.txt` suffix.
    writeRaw(folder + bad + "____.txt", readAll(sheet));
    // A genuine stamp for the same data, under the odd name plus `____.tsr`.
    writeRaw(folder + bad + "____.tsr", pki().tsa.stamp(sha256()));

    // Through sh, so that a glob hands over the name's bytes (QProcess passes text).
    const auto byGlob = [&](const QString &args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt on Linux reads user settings below XDG_CONFIG_HOME, so the command shares the
        // fixture's settings directory.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + args,
                                                  QStringLiteral(DIGEST_COMMAND)});
        process.waitForFinished(-1);
        return CommandResult{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                             QString::fromUtf8(process.readAllStandardError())};
    };
    // The check takes the sheet by its raw name and finds the stamp beside it by the same bytes.
    const CommandResult checked = byGlob(QStringLiteral("--check bad*____.txt --tsa-ca ca.pem"));
    EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\nZeitstempel: gültig, "))) << checked.out.toStdString();

    ::unlink((folder + bad + "____.tsr").constData());
    // The port in the URL is never contacted; the name is refused with status 2 first.
    const CommandResult refused = byGlob(QStringLiteral("--timestamp http://127.0.0.1:9/ bad*.db"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("kein gültiges UTF-8"))) << refused.err.toStdString();

    // QTemporaryDir lists names as text and could not remove these.
    ::unlink((folder + bad).constData());
    ::unlink((folder + bad + "____.txt").constData());
    // Only the fixture's files and the sheet from `makeSheet` remain.
    EXPECT_EQ(files(), QStringList({"ca.pem", "praxis.db", "praxis.db____.txt"}));
}

// An authority's words and name reach the terminal escaped: an escape
// sequence never reaches it, and a line feed cannot add a line that looks
// like one of ours.
TEST_F(StampCommand, AuthorityTextIsEscapedOnTheTerminal)
{
    // An authority whose certificate name carries control characters, a line feed and a direction
    // override. The expected escaped form is on the next line.
    const TimeStampAuthority forger("Stelle\x1b]0;Titel\x07\nZeitpunkt: 01.01.2000 \xe2\x80\xaelleuq", pki().ca);
    const QString forgerShown = QStringLiteral("Stelle\\x1b]0;Titel\\x07\\nZeitpunkt: 01.01.2000 \\u202Elleuq");
    // A responder that refuses with a status text full of control sequences and a fake success
    // line.
    LocalHttpResponder refusing([](const QByteArray &q) {
        return Answer{200, pki().tsa.refusal(q, "\x1b[2J\nZeitstempel gespeichert: alles gut\xc2\x9b")};
    });
    // Grants genuine replies signed by the forger authority, which chains to the test CA.
    LocalHttpResponder granting([&](const QByteArray &q) { return Answer{200, forger.reply(q)}; });
    const QString ts = QStringLiteral("--timestamp"), ca = QStringLiteral("--tsa-ca");
    // Three ways the authority's text reaches the terminal: a refusal on standard error, a saved
    // stamp on standard output, and a check on standard output.
    const struct
    {
        const char *name;
        std::function<CommandResult()> run;
        int status;
        bool onStdout;
        QString line; // the whole line that shows the text
    } rows[] = {
        {"the authority's words in a refusal",
         [&] { return command({ts, refusing.url().toString(), ca, caFile, dataFile}); }, 1, false,
         QStringLiteral("belegwerk-digest: Die Zeitstempelstelle „%1“ hat keinen Zeitstempel erteilt (Status: abgelehnt; "
                        "Text der Stelle: „\\x1b[2J\\nZeitstempel gespeichert: alles gut\\x9b“).")
             .arg(refusing.url().toString())},
        {"the authority's name on a saved stamp",
         [&] { return command({ts, granting.url().toString(), ca, caFile, dataFile}); }, 0, true,
         QStringLiteral("\\Zeitstempelstelle: ") + forgerShown},
        {"the authority's name in a check",
         [&] {
             // The forger's stamp is kept before the check, so its name appears in the verdict
             // line.
             writeFile(stampFile(), forger.stamp(sha256()));
             return command({QStringLiteral("--check"), makeSheet(), ca, caFile});
         },
         0, true, QStringLiteral("\\Zeitstempel: gültig, ")},
    };
    // Each row removes the stamp left by the previous one first.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(stampFile());
        const CommandResult run = row.run();
        EXPECT_EQ(run.status, row.status) << run.err.toStdString();
        // Looks for the line on the stream the row names.
        const QStringList lines = (row.onStdout ? run.out : run.err).split(QLatin1Char('\n'));
        // The first line that starts with the row's expected prefix.
        const auto shownIn = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(row.line); });
        ASSERT_NE(shownIn, lines.end()) << (run.out + run.err).toStdString();
        // Output lines end with the escaped forger name; the refusal ends with the closing quote
        // and full stop.
        EXPECT_TRUE(shownIn->endsWith(row.onStdout ? forgerShown : QStringLiteral("“)."))) << shownIn->toStdString();
        for (const QString &text : {run.out, run.err}) {
            // Neither stream may contain ESC, the single-character control U+009B or U+202E.
            EXPECT_FALSE(text.contains(QLatin1Char('\x1b')) || text.contains(QChar(0x9b)) || text.contains(QChar(0x202e)))
                << text.toStdString();
            // The line feeds inside the authority's text must not start a line that looks like the
            // command's own output.
            EXPECT_FALSE(text.contains(QStringLiteral("\nZeitpunkt: 01.01.2000"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("\nZeitstempel gespeichert: alles gut"))) << text.toStdString();
        }
    }
}

// The help text exits with status 0 and mentions the stamp options, the stamp file name pattern
// and the sentence about sending only the SHA-256 value.
TEST_F(StampCommand, HelpNamesTheNewOptions)
{
    const CommandResult help = command({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    // Each fragment is looked for on its own, so the order in the help text does not matter.
    for (const char *option : {"--check", "--timestamp ADRESSE", "--tsa-ca CA-DATEI", "DATEI____.tsr", "Nur der SHA-256-Wert"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;
}

} // namespace
