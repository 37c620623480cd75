// The encryption window's gpg runs: the command it builds, the files around
// a run, the passphrase channel, the busy dialog and the outcome against a
// stand-in gpg that records what it was given, and round trips and damaged
// files with the real gpg in a keyring directory of its own.
#include "encryption_window/GpgCommand.h"
#include "encryption_window/GpgFiles.h"
#include "support/DialogWatcher.h"
#include "support/EncryptionWindowHarness.h"
#include "support/GpgHome.h"
#include "support/QtPrinters.h"
#include "support/StandInGpg.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace {

// What a folder holds, sorted by name: every kind of entry, links and FIFOs
// included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

const QRegularExpression kTemporaryName(QStringLiteral("^belegwerk-[0-9a-f]{8}\\.tmp$"));
const QString kCancelledRun = QStringLiteral("Der Vorgang wurde abgebrochen. Es wurde keine Datei geschrieben.");
const QString kNotRegular = QStringLiteral("Diese Datei kann nicht verarbeitet werden: Sie ist keine gewöhnliche "
                                           "Datei oder kann nicht gelesen werden.");

// --- The command ------------------------------------------------------------------

TEST(GpgCommand, OutputNamesAndArguments)
{
    using GpgCommand::Request;
    const QStringList batch{"--batch", "--pinentry-mode", "loopback", "--yes"};
    const struct
    {
        const char *name;
        Request request;
        QString output;
        QStringList options; // between the batch options and "-o"
    } rows[] = {
        {"ASCII armour", Request::EncryptAscii, "/d/a b.pdf__kelcry_asc.txt", {"--passphrase-fd", "0", "-c", "-a"}},
        {"binary", Request::EncryptBinary, "/d/a b.pdf__kelcry.bin", {"--passphrase-fd", "0", "-c"}},
        {"decryption", Request::Decrypt, "/d/a b.pdf__kel.decry", {"--passphrase-fd", "0", "-d"}},
    };
    const QString input = QStringLiteral("/d/a b.pdf");
    const QString written = QStringLiteral("/d/belegwerk-0123abcd.tmp");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GpgCommand::outputPath(input, row.request), row.output);
        EXPECT_EQ(GpgCommand::arguments(row.request, written, input),
                  batch + row.options + (QStringList{"-o", written, input}));
    }
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/d/e/a b.pdf")), QStringLiteral("/d/e/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/a.pdf")), QStringLiteral("/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("a.pdf")), QString());
}

// --- The files around a run ---------------------------------------------------------

TEST(GpgFiles, TemporaryOutputTakesTheNameOnlyAsAllowed)
{
    enum class Existing { Nothing, File, Link, Folder };
    struct Row
    {
        const char *name;
        Existing existing;
        bool replace;
        bool moved;
    };
    const Row rows[] = {
        {"a new name", Existing::Nothing, false, true},
        {"a new name, replacing allowed", Existing::Nothing, true, true},
        {"an existing file is kept", Existing::File, false, false},
        {"an existing file is replaced", Existing::File, true, true},
        {"a link is kept", Existing::Link, false, false},
        {"a link is replaced, not followed", Existing::Link, true, true},
        {"a folder is not replaced", Existing::Folder, true, false},
    };
    // A name as long as a file name may be: the temporary name is short
    // whatever the output's length.
    const QString longName = QString(250, QLatin1Char('n'));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString output = dir.path() + QLatin1Char('/') + longName;
        const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
        writeFile(elsewhere, "elsewhere");
        switch (row.existing) {
        case Existing::Nothing:
            break;
        case Existing::File:
            writeFile(output, "earlier");
            break;
        case Existing::Link:
            ASSERT_TRUE(QFile::link(elsewhere, output));
            break;
        case Existing::Folder:
            ASSERT_TRUE(QDir().mkdir(output));
            break;
        }
        const QStringList before = entries(dir.path());
        {
            GpgFiles::TemporaryOutput written(output);
            ASSERT_FALSE(written.path().isEmpty());
            EXPECT_TRUE(kTemporaryName.match(QFileInfo(written.path()).fileName()).hasMatch());
            EXPECT_EQ(QFileInfo(written.path()).absolutePath(), dir.path());
            EXPECT_TRUE(readAll(written.path()).isEmpty());
            writeFile(written.path(), "new");
            EXPECT_EQ(readAll(output), row.existing == Existing::File ? QByteArray("earlier")
                                       : row.existing == Existing::Link ? QByteArray("elsewhere") : QByteArray());
            EXPECT_EQ(written.moveIntoPlace(row.replace), row.moved);
            EXPECT_TRUE(written.path().isEmpty());
        }
        // Nothing left behind; the link's target is never written.
        EXPECT_EQ(entries(dir.path()), (row.moved && row.existing == Existing::Nothing)
                                           ? (QStringList{"elsewhere", longName})
                                           : before);
        EXPECT_EQ(readAll(elsewhere), QByteArray("elsewhere"));
        if (row.moved) {
            EXPECT_EQ(readAll(output), QByteArray("new"));
            EXPECT_FALSE(QFileInfo(output).isSymLink());
        }
    }
}

TEST(GpgFiles, TemporaryOutputGoesWhenNotMoved)
{
    QTemporaryDir dir;
    QString path;
    {
        GpgFiles::TemporaryOutput written(dir.path() + QStringLiteral("/a.txt__kel.decry"));
        path = written.path();
        writeFile(path, "partial plaintext");
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
    // A folder that does not exist gets none.
    GpgFiles::TemporaryOutput nowhere(dir.path() + QStringLiteral("/missing/a.txt__kel.decry"));
    EXPECT_TRUE(nowhere.path().isEmpty());
    EXPECT_FALSE(nowhere.moveIntoPlace(true));
}

// --- The runner with a stand-in gpg ---------------------------------------------

TEST(GpgRunnerStandIn, ArgumentsPassphraseAndOutcome)
{
    enum class Existing { No, Replace, Keep };
    struct Row
    {
        const char *name;
        bool decrypt;
        bool binary;
        Existing existing;
        const char *status; // exit status of the stand-in
        bool writesOutput;
        const char *outcome; // "success", "failure" or "" (nothing run)
        std::string state;
    };
    const Row rows[] = {
        {"ASCII armour", false, false, Existing::No, "0", true, "success", "Choice"},
        {"binary", false, true, Existing::No, "0", true, "success", "Choice"},
        {"decryption", true, false, Existing::No, "0", true, "success", "Choice"},
        {"encryption, status 2 with an output", false, false, Existing::No, "2", true, "failure", "Choice"},
        {"decryption, status 2 with an output", true, false, Existing::No, "2", true, "failure", "Decrypt-no-file"},
        {"encryption, status 0 without output", false, true, Existing::No, "0", false, "failure", "Choice"},
        {"encryption replaces an output", false, false, Existing::Replace, "0", true, "success", "Choice"},
        {"decryption replaces an output", true, false, Existing::Replace, "0", true, "success", "Choice"},
        {"decryption, status 2 where it may replace", true, false, Existing::Replace, "2", true, "failure",
         "Decrypt-no-file"},
        {"encryption keeps an output", false, true, Existing::Keep, "0", true, "", "Choice"},
        {"decryption keeps an output", true, false, Existing::Keep, "0", true, "", "Decrypt-no-file"},
    };
    const QString passphrase = QStringLiteral("Pass wort \"mit\" 'Zeichen' ä");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        ScopedEnv status("BELEGWERK_STANDIN_STATUS", row.status);
        ScopedEnv writes("BELEGWERK_STANDIN_OUTPUT", row.writesOutput ? "1" : "0");
        Harness h;
        const QString inputName = QStringLiteral("a b \"c\" 'd'.pdf");
        const QString input = h.file(inputName, "data");
        const QString output = input + (row.decrypt ? "__kel.decry" : row.binary ? "__kelcry.bin" : "__kelcry_asc.txt");
        const bool success = QLatin1String(row.outcome) == QLatin1String("success");
        QStringList expectedShown;
        if (row.existing != Existing::No) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(row.existing == Existing::Replace);
            expectedShown << "question:" + replaceQuestion(output);
        }
        if (success) {
            h.desktop.answers.enqueue(true);
            expectedShown << "question:" + (row.decrypt ? decryptedQuestion(output) : encryptedQuestion(output));
        } else if (QLatin1String(row.outcome) == QLatin1String("failure")) {
            expectedShown << "message:" + (row.decrypt ? kDecryptFailed : kEncryptFailed);
        }

        if (row.decrypt)
            h.decrypt(input, passphrase);
        else
            h.encrypt(input, passphrase, passphrase, row.binary);

        EXPECT_EQ(h.shownTexts(), expectedShown);
        EXPECT_EQ(h.state(), row.state);
        EXPECT_TRUE(Cry_PW.isEmpty());
        // The output holds what gpg wrote only after a success; the earlier
        // one stays otherwise; nothing else is left.
        EXPECT_EQ(readAll(output), success ? QByteArray("stand-in\n")
                                   : row.existing != Existing::No ? QByteArray("earlier") : QByteArray());
        EXPECT_EQ(entries(h.dir.path()), success || row.existing != Existing::No
                                             ? (QStringList{inputName, QFileInfo(output).fileName()})
                                             : QStringList{inputName});
        const bool ran = QLatin1String(row.outcome) != QLatin1String("");
        ASSERT_EQ(gpg.ran(), ran);
        if (!ran)
            continue;
        // gpg writes a file of a short name of its own beside the output.
        const QStringList arguments = gpg.arguments();
        ASSERT_GE(arguments.size(), 2);
        const QString written = arguments[arguments.size() - 2];
        EXPECT_EQ(QFileInfo(written).absolutePath(), h.dir.path());
        EXPECT_TRUE(kTemporaryName.match(QFileInfo(written).fileName()).hasMatch()) << written.toStdString();
        const QStringList request = row.decrypt ? QStringList{"-d"} : row.binary ? QStringList{"-c"} : QStringList{"-c", "-a"};
        const QStringList options{"--batch", "--pinentry-mode", "loopback", "--yes", "--passphrase-fd", "0"};
        EXPECT_EQ(arguments, (options + request + QStringList{"-o", written, input}));
        EXPECT_EQ(gpg.input(), passphrase.toUtf8() + '\n');
        EXPECT_FALSE(gpg.environment().contains(passphrase.toUtf8()));
        for (const QString &argument : arguments)
            EXPECT_FALSE(argument.contains(QLatin1String("wort")));
        EXPECT_EQ(h.desktop.openedDirectories, success ? QStringList{h.dir.path() + '/'} : QStringList{});
    }
}

TEST(GpgRunnerStandIn, BusyDialogCancelsGpg)
{
    struct Row
    {
        const char *name;
        bool decrypt;
        bool cancel;       // "Abbrechen" once gpg waits; otherwise gpg is let go on
        bool ignoresTerm;  // gpg has to be killed
        bool existing;     // an earlier output, which the user agreed to replace
    };
    const Row rows[] = {
        {"gpg ends by itself", false, false, false, false},
        {"Abbrechen while encrypting", false, true, false, false},
        {"Abbrechen while decrypting", true, true, false, false},
        {"Abbrechen over an earlier output", true, true, false, true},
        {"Abbrechen, gpg ignores SIGTERM and is killed", false, true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        const QString go = gpg.path(QStringLiteral("go")); // made only when gpg may end
        ScopedEnv wait("BELEGWERK_STANDIN_WAIT", QFile::encodeName(go));
        ScopedEnv term("BELEGWERK_STANDIN_IGNORE_TERM", row.ignoresTerm ? "1" : "0");
        Harness h;
        if (row.ignoresTerm)
            h.form.setKillGracePeriod(50);
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        const QString output = input + (row.decrypt ? "__kel.decry" : "__kelcry_asc.txt");
        QStringList expectedShown;
        if (row.existing) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(true);
            expectedShown << "question:" + replaceQuestion(output);
        }
        if (!row.cancel) {
            h.desktop.answers.enqueue(false);
            expectedShown << "question:" + encryptedQuestion(output);
        } else {
            expectedShown << "message:" + kCancelledRun;
        }

        // Abbrechen once both the dialog is up and gpg waits; without
        // cancelling, gpg is let go on as soon as the dialog is up.
        QProgressDialog *busy = nullptr;
        QString label, button;
        bool pressed = false;
        const auto act = [&] {
            if (!busy || pressed)
                return;
            if (!row.cancel) {
                pressed = true;
                writeFile(go, "");
            } else if (QFile::exists(gpg.path(QStringLiteral("waiting")))) {
                pressed = true;
                busy->findChild<QPushButton *>()->click();
            }
        };
        DialogWatcher watcher([&](QProgressDialog *dialog) {
            busy = dialog;
            label = dialog->labelText();
            if (auto *cancel = dialog->findChild<QPushButton *>())
                button = cancel->text();
            act();
        });
        QFileSystemWatcher gpgState{QStringList{gpg.path(QString())}};
        QObject::connect(&gpgState, &QFileSystemWatcher::directoryChanged, act);

        if (row.decrypt)
            h.decrypt(input, QStringLiteral("geheim"));
        else
            h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

        EXPECT_EQ(watcher.shown, 1);
        EXPECT_EQ(label, QStringLiteral("GPG arbeitet … bitte warten."));
        EXPECT_EQ(button, QStringLiteral("Abbrechen"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(h.shownTexts(), expectedShown);
        EXPECT_TRUE(Cry_PW.isEmpty());
        // A cancelled gpg was ended before it got through, and nothing it
        // wrote is left; an earlier output stays as it was.
        EXPECT_EQ(gpg.ended(), !row.cancel);
        EXPECT_EQ(readAll(output), !row.cancel ? QByteArray("stand-in\n")
                                   : row.existing ? QByteArray("earlier") : QByteArray());
        EXPECT_EQ(entries(h.dir.path()), !row.cancel || row.existing
                                             ? (QStringList{"a.txt", QFileInfo(output).fileName()})
                                             : QStringList{"a.txt"});
        // As after a failed run: the encryption is reset by its caller, the
        // decryption panel stays with its fields hidden.
        EXPECT_EQ(h.state(), row.decrypt ? "Decrypt-no-file" : "Choice");
    }
}

TEST(GpgRunnerStandIn, OnlyRegularFilesGoToGpg)
{
    struct Row
    {
        const char *name;
        std::function<QString(const QString &dir)> make; // the path chosen
        bool regular;
    };
    const Row rows[] = {
        {"a FIFO",
         [](const QString &dir) {
             const QString path = dir + QStringLiteral("/fifo");
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         },
         false},
        {"a link to a FIFO",
         [](const QString &dir) {
             const QString path = dir + QStringLiteral("/fifo2");
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             EXPECT_TRUE(QFile::link(path, dir + QStringLiteral("/link")));
             return dir + QStringLiteral("/link");
         },
         false},
        {"a folder",
         [](const QString &dir) {
             EXPECT_TRUE(QDir(dir).mkdir(QStringLiteral("folder")));
             return dir + QStringLiteral("/folder");
         },
         false},
        {"a device", [](const QString &) { return QStringLiteral("/dev/null"); }, false},
        {"a file gone since the choice", [](const QString &dir) { return dir + QStringLiteral("/gone.txt"); }, false},
        {"a link to a regular file",
         [](const QString &dir) {
             writeFile(dir + QStringLiteral("/real.txt"), "data");
             EXPECT_TRUE(QFile::link(dir + QStringLiteral("/real.txt"), dir + QStringLiteral("/link.txt")));
             return dir + QStringLiteral("/link.txt");
         },
         true},
    };
    for (const bool decrypt : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(decrypt ? "decryption: " : "encryption: ") + row.name);
            StandInGpg gpg;
            Harness h;
            const QString path = row.make(h.dir.path());
            const QStringList before = entries(h.dir.path());
            if (row.regular)
                h.desktop.answers.enqueue(false);
            if (decrypt)
                h.decrypt(path, QStringLiteral("geheim"));
            else
                h.encrypt(path, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
            EXPECT_EQ(gpg.ran(), row.regular);
            EXPECT_EQ(h.state(), "Choice");
            EXPECT_TRUE(Cry_PW.isEmpty());
            if (!row.regular) {
                // Where a cancelled file choice leaves the window.
                EXPECT_EQ(h.shownTexts(), QStringList{"message:" + kNotRegular});
                EXPECT_EQ(entries(h.dir.path()), before);
            }
        }
    }
}

// --- The runner with the real gpg -------------------------------------------------

TEST(GpgRunnerReal, RoundTrips)
{
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary.append(char((i * 7) & 0xFF));
    struct Row
    {
        const char *name;
        QString file;
        QByteArray content;
        QString passphrase;
        bool binary;
    };
    const Row rows[] = {
        {"text, ASCII armour", "text.txt", "Zeile eins\nZeile zwei\n", "Geheim12", false},
        {"binary data, binary output", "data.bin", binary, "Geheim12", true},
        {"binary data, ASCII armour", "data2.bin", binary, "Geheim12", false},
        {"name with spaces and quotes", "a b \"c\" 'd'.pdf", "Inhalt", "Geheim12", false},
        {"passphrase with spaces and quotes", "p.txt", "Inhalt", "Pass \"wort\" 'mit' Leerzeichen", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        const QString input = h.file(row.file, row.content);
        const QString encrypted = input + (row.binary ? "__kelcry.bin" : "__kelcry_asc.txt");
        h.desktop.answers.enqueue(true);
        h.encrypt(input, row.passphrase, row.passphrase, row.binary);
        EXPECT_EQ(h.shownTexts(), QStringList{"question:" + encryptedQuestion(encrypted)});
        EXPECT_EQ(h.desktop.openedDirectories, QStringList{h.dir.path() + '/'});
        EXPECT_EQ(readAll(encrypted).startsWith("-----BEGIN PGP MESSAGE-----"), !row.binary);
        EXPECT_EQ(readAll(input), row.content);

        h.desktop.shown.clear();
        h.desktop.answers.enqueue(false);
        h.decrypt(encrypted, row.passphrase);
        const QString decrypted = encrypted + "__kel.decry";
        EXPECT_EQ(h.shownTexts(), QStringList{"question:" + decryptedQuestion(decrypted)});
        EXPECT_EQ(readAll(decrypted), row.content);
        EXPECT_EQ(h.state(), "Choice");
    }
}

TEST(GpgRunnerReal, DecryptionFailures)
{
    Harness h;
    const QString plain = h.file(QStringLiteral("plain.txt"), "nicht verschlüsselt");
    h.desktop.answers.enqueue(false);
    h.encrypt(plain, QStringLiteral("Richtig1"), QStringLiteral("Richtig1"));
    const QString encrypted = plain + QStringLiteral("__kelcry_asc.txt");
    ASSERT_TRUE(QFile::exists(encrypted));

    for (const QString &input : {encrypted, plain}) {
        SCOPED_TRACE(input.toStdString());
        h.desktop.shown.clear();
        h.decrypt(input, QStringLiteral("Falsch12"));
        EXPECT_EQ(h.shownTexts(), QStringList{"message:" + kDecryptFailed});
        EXPECT_EQ(h.state(), "Decrypt-no-file");
        EXPECT_FALSE(QFile::exists(input + QStringLiteral("__kel.decry")));
        EXPECT_EQ(entries(h.dir.path()), (QStringList{"plain.txt", "plain.txt__kelcry_asc.txt"}));
        EXPECT_TRUE(Cry_PW.isEmpty());
    }
}

TEST(GpgRunnerReal, DamagedCiphertextLeavesNoPlaintext)
{
    // Bytes that do not compress, so that the ciphertext is as long.
    QByteArray content(70000, Qt::Uninitialized);
    QRandomGenerator random(9);
    for (char &c : content)
        c = char(random.bounded(256));
    QByteArray ciphertext;
    {
        Harness h;
        const QString input = h.file(QStringLiteral("data.bin"), content);
        h.desktop.answers.enqueue(false);
        h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"), /*binary=*/true);
        ciphertext = readAll(input + QStringLiteral("__kelcry.bin"));
    }
    ASSERT_GT(ciphertext.size(), 60000);

    struct Row
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        bool earlier; // a plaintext of an earlier run, which the user agreed to replace
    };
    const Row rows[] = {
        {"a byte changed", [](QByteArray &c) { c[60000] = char(c[60000] ^ 0xFF); }, false},
        {"a byte changed, over an earlier plaintext", [](QByteArray &c) { c[60000] = char(c[60000] ^ 0xFF); }, true},
        {"cut in half, over an earlier plaintext", [](QByteArray &c) { c.truncate(c.size() / 2); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        QByteArray damaged = ciphertext;
        row.damage(damaged);
        const QString encrypted = h.file(QStringLiteral("data.bin__kelcry.bin"), damaged);
        const QString decrypted = encrypted + QStringLiteral("__kel.decry");
        QStringList expectedShown;
        if (row.earlier) {
            writeFile(decrypted, "gute frühere Datei");
            h.desktop.answers.enqueue(true);
            expectedShown << "question:" + replaceQuestion(decrypted);
        }
        expectedShown << "message:" + kDecryptFailed;
        const QStringList before = entries(h.dir.path());

        h.decrypt(encrypted, QStringLiteral("Geheim12"));

        EXPECT_EQ(h.shownTexts(), expectedShown);
        EXPECT_EQ(h.state(), "Decrypt-no-file");
        EXPECT_EQ(entries(h.dir.path()), before);
        EXPECT_EQ(readAll(decrypted), row.earlier ? QByteArray("gute frühere Datei") : QByteArray());
    }
}

TEST(GpgRunnerReal, LinkAtTheOutputNameIsReplacedNotFollowed)
{
    struct Row
    {
        const char *name;
        bool decrypt;
        bool targetExists;
    };
    const Row rows[] = {
        {"encryption over a link to another file", false, true},
        {"decryption over a dangling link", true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        QString input = h.file(QStringLiteral("doc.txt"), "Inhalt");
        if (row.decrypt) {
            h.desktop.answers.enqueue(false);
            h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
            input += QStringLiteral("__kelcry_asc.txt");
        }
        const QString output = input + (row.decrypt ? "__kel.decry" : "__kelcry_asc.txt");
        const QString target = h.dir.path() + QStringLiteral("/elsewhere.txt");
        if (row.targetExists)
            writeFile(target, "anderswo");
        ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere.txt"), output));

        h.desktop.shown.clear();
        h.desktop.answers << true << false; // replace it; do not open the folder
        if (row.decrypt)
            h.decrypt(input, QStringLiteral("Geheim12"));
        else
            h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

        EXPECT_EQ(h.shownTexts(), (QStringList{"question:" + replaceQuestion(output),
                                               "question:" + (row.decrypt ? decryptedQuestion(output)
                                                                          : encryptedQuestion(output))}));
        EXPECT_FALSE(QFileInfo(output).isSymLink());
        EXPECT_EQ(QFileInfo::exists(target), row.targetExists);
        if (row.targetExists) {
            EXPECT_EQ(readAll(target), QByteArray("anderswo"));
        }
        if (row.decrypt) {
            EXPECT_EQ(readAll(output), QByteArray("Inhalt"));
        } else {
            EXPECT_TRUE(readAll(output).startsWith("-----BEGIN PGP MESSAGE-----"));
        }
    }
}

TEST(GpgRunnerReal, EncryptingAgainOverAnEarlierOutput)
{
    Harness h;
    const QString input = h.file(QStringLiteral("doc.txt"), "Inhalt");
    const QString output = input + QStringLiteral("__kelcry_asc.txt");
    h.desktop.answers.enqueue(false);
    h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
    const QByteArray first = readAll(output);
    ASSERT_FALSE(first.isEmpty());

    // No: nothing runs, no failure message, back at the choice.
    h.desktop.shown.clear();
    h.desktop.answers.enqueue(false);
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), QStringList{"question:" + replaceQuestion(output)});
    EXPECT_EQ(readAll(output), first);
    EXPECT_EQ(h.state(), "Choice");

    // Yes: gpg replaces it (fresh salt, so other bytes), and the run counts.
    h.desktop.shown.clear();
    h.desktop.answers << true << false;
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), (QStringList{"question:" + replaceQuestion(output), "question:" + encryptedQuestion(output)}));
    EXPECT_NE(readAll(output), first);

    h.desktop.answers.enqueue(false);
    h.decrypt(output, QStringLiteral("Anders12"));
    EXPECT_EQ(readAll(output + QStringLiteral("__kel.decry")), QByteArray("Inhalt"));
}

TEST(GpgRunnerReal, GpgMissingFromTheSearchPath)
{
    QTemporaryDir emptyBin;
    ScopedEnv path("PATH", QFile::encodeName(emptyBin.path()));
    Harness h;
    const QString input = h.file(QStringLiteral("a.txt"), "data");
    h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

    // In German, with the system's own text as the last line.
    ASSERT_EQ(h.desktop.shown.size(), 1);
    EXPECT_EQ(h.desktop.shown[0].kind, QStringLiteral("error"));
    const QStringList lines = h.desktop.shown[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("GnuPG (gpg) wurde nicht gefunden. Zum Ver- und Entschlüsseln muss GnuPG "
                                       "installiert sein (unter Debian das Paket „gnupg“)."));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Meldung des Systems: ")));
    EXPECT_TRUE(lines[2].contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    // The window stays as it was, its password edits emptied.
    EXPECT_EQ(h.state(), "Encrypt-file-chosen");
    EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), input);
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
    EXPECT_TRUE(Cry_PW.isEmpty());
    EXPECT_EQ(entries(h.dir.path()), QStringList{"a.txt"});
}

} // namespace
