// The encryption window's gpg runs: the command it builds, the passphrase
// channel, gpg's output that has no name until it is saved, the busy dialog,
// the outcome and the cause that gpg's status lines tell against a stand-in
// gpg that records what it was given, and round trips and damaged files with
// the real gpg in a keyring directory of its own.
#include "encryption_window/GpgCommand.h"
#include "encryption_window/GpgFiles.h"
#include "files/DurableSave.h"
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
#include <QKeyEvent>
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
    // Hidden also lists dot-names and System lists FIFOs and dangling links, so a comparison of
    // two snapshots shows any file a run left behind under any name. Sorting by name makes the
    // lists comparable with QStringList equality.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Exact text the window shows after a run is cancelled from the busy dialog; the tests compare it
// whole, so any change to the window's wording must be made here too.
const QString kCancelledRun = QStringLiteral("Der Vorgang wurde abgebrochen. Es wurde keine Datei geschrieben.");
// Exact text shown when the chosen path is not a readable regular file, as in
// OnlyRegularFilesGoToGpg; the run ends before gpg starts.
const QString kNotRegular = QStringLiteral("Diese Datei kann nicht verarbeitet werden: Sie ist keine gewöhnliche "
                                           "Datei oder kann nicht gelesen werden.");

// --- The command ------------------------------------------------------------------

TEST(GpgCommand, OutputNamesAndArguments)
{
    using GpgCommand::Request;
    // Options every gpg call starts with: no prompts, the passphrase taken from descriptor 0
    // through loopback pinentry, and machine-readable status lines on descriptor 3.
    const QStringList batch{"--batch", "--pinentry-mode", "loopback", "--status-fd", "3", "--passphrase-fd", "0"};
    const struct
    {
        const char *name;
        Request request;
        QString output;
        QStringList options; // between the batch options and "-o"
    } rows[] = {
        {"ASCII armour", Request::EncryptAscii, "/d/a b.pdf__kelcry_asc.txt", {"-c", "-a"}},
        {"binary", Request::EncryptBinary, "/d/a b.pdf__kelcry.bin", {"-c"}},
        {"decryption", Request::Decrypt, "/d/a b.pdf__kel.decry", {"-d"}},
    };
    // A name with a space checks that the path is passed whole, as one argument, and keeps its
    // extension in the output name.
    const QString input = QStringLiteral("/d/a b.pdf");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The output name is the full input path with a suffix added, so the extension stays:
        // "/d/a b.pdf" becomes "/d/a b.pdf__kelcry.bin" for binary output.
        EXPECT_EQ(GpgCommand::outputPath(input, row.request), row.output);
        // gpg writes to its standard output, never a file of its own.
        EXPECT_EQ(GpgCommand::arguments(row.request, input), batch + row.options + (QStringList{"-o", "-", input}));
    }
    // The folder keeps its trailing slash; a file at the root gives "/", and a bare name with no
    // slash gives an empty QString rather than ".".
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/d/e/a b.pdf")), QStringLiteral("/d/e/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/a.pdf")), QStringLiteral("/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("a.pdf")), QString());
}

// --- The runner with a stand-in gpg ---------------------------------------------

TEST(GpgRunnerStandIn, ArgumentsPassphraseAndOutcome)
{
    // No means no file at the output name; Replace and Keep put one there and answer the replace
    // question with yes or no, and Keep must stop the run before gpg starts.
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
        // Window state expected after the run: encryption always returns to "Choice", while a
        // failed or kept decryption stays at "Decrypt-no-file".
        std::string state;
    };
    const Row rows[] = {
        {"ASCII armour", false, false, Existing::No, "0", true, "success", "Choice"},
        {"binary", false, true, Existing::No, "0", true, "success", "Choice"},
        {"decryption", true, false, Existing::No, "0", true, "success", "Choice"},
        {"encryption, status 2 with an output", false, false, Existing::No, "2", true, "failure", "Choice"},
        {"decryption, status 2 with an output", true, false, Existing::No, "2", true, "failure", "Decrypt-no-file"},
        {"status 0 without output: an empty file", false, true, Existing::No, "0", false, "success", "Choice"},
        {"encryption replaces an output", false, false, Existing::Replace, "0", true, "success", "Choice"},
        {"decryption replaces an output", true, false, Existing::Replace, "0", true, "success", "Choice"},
        {"decryption, status 2 where it may replace", true, false, Existing::Replace, "2", true, "failure",
         "Decrypt-no-file"},
        {"encryption keeps an output", false, true, Existing::Keep, "0", true, "", "Choice"},
        {"decryption keeps an output", true, false, Existing::Keep, "0", true, "", "Decrypt-no-file"},
    };
    // Spaces, both kinds of quotes and a non-ASCII letter check that the passphrase reaches gpg
    // byte for byte as UTF-8 and needs no quoting.
    const QString passphrase = QStringLiteral("Pass wort \"mit\" 'Zeichen' ä");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        // The row's exit status and whether an output is written are handed to StandInGpg through
        // these variables, held by ScopedEnv objects that end with this loop pass.
        ScopedEnv status("BELEGWERK_STANDIN_STATUS", row.status);
        ScopedEnv writes("BELEGWERK_STANDIN_OUTPUT", row.writesOutput ? "1" : "0");
        Harness h;
        const QString inputName = QStringLiteral("a b \"c\" 'd'.pdf");
        const QString input = h.file(inputName, "data");
        // The expected output name, derived by suffix as in GpgCommand::outputPath: for the binary
        // rows "a b \"c\" 'd'.pdf__kelcry.bin".
        const QString output = input + (row.decrypt ? "__kel.decry" : row.binary ? "__kelcry.bin" : "__kelcry_asc.txt");
        const bool success = QLatin1String(row.outcome) == QLatin1String("success");
        QStringList expectedShown;
        // An earlier output holding "earlier" makes the window ask first whether to replace it;
        // the queued answer decides between Replace and Keep.
        if (row.existing != Existing::No) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(row.existing == Existing::Replace);
            expectedShown << "question:" + replaceQuestion(output);
        }
        // After a success the window asks whether to open the folder; answering yes is what fills
        // openedDirectories, checked at the end of the row.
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
        // The stored passphrase must be emptied after every outcome, including failures and kept
        // outputs.
        EXPECT_TRUE(Cry_PW.isEmpty());
        // The output holds what gpg wrote only after a success; the earlier
        // one stays otherwise; nothing else is left.
        EXPECT_EQ(readAll(output), success ? (row.writesOutput ? QByteArray("stand-in\n") : QByteArray())
                                   : row.existing != Existing::No ? QByteArray("earlier") : QByteArray());
        // After a success, or where an earlier output existed, the folder holds exactly the input
        // and the output; after a failure with nothing earlier only the input, so no temporary
        // name is left.
        EXPECT_EQ(entries(h.dir.path()), success || row.existing != Existing::No
                                             ? (QStringList{inputName, QFileInfo(output).fileName()})
                                             : QStringList{inputName});
        // An empty outcome marks the rows where the user kept the earlier output, and gpg must not
        // have been started at all.
        const bool ran = QLatin1String(row.outcome) != QLatin1String("");
        ASSERT_EQ(gpg.ran(), ran);
        if (!ran)
            continue;
        // gpg writes its output to its standard output and its status to
        // descriptor 3, never a file of its own.
        const QStringList arguments = gpg.arguments();
        // Only the request options differ between the three kinds of run; the batch options and
        // "-o - input" are the same for all.
        const QStringList request = row.decrypt ? QStringList{"-d"} : row.binary ? QStringList{"-c"} : QStringList{"-c", "-a"};
        const QStringList options{"--batch", "--pinentry-mode", "loopback", "--status-fd", "3", "--passphrase-fd", "0"};
        EXPECT_EQ(arguments, (options + request + QStringList{"-o", "-", input}));
        // The passphrase goes on standard input followed by one newline, which matches
        // "--passphrase-fd 0".
        EXPECT_EQ(gpg.input(), passphrase.toUtf8() + '\n');
        // "wort" is a piece of the passphrase, so neither gpg's environment nor any of its
        // arguments may carry any part of it.
        EXPECT_FALSE(gpg.environment().contains(passphrase.toUtf8()));
        for (const QString &argument : arguments)
            EXPECT_FALSE(argument.contains(QLatin1String("wort")));
        // The folder is opened only after a success, and only because the open-folder question was
        // answered yes.
        EXPECT_EQ(h.desktop.openedDirectories, success ? QStringList{h.dir.path() + '/'} : QStringList{});
    }
}

TEST(GpgRunnerStandIn, BusyDialogCancelsGpg)
{
    // No lets gpg finish by creating the go file, Button clicks the busy dialog's push button, and
    // Escape presses the key on the dialog itself.
    enum class Cancel { No, Button, Escape };
    struct Row
    {
        const char *name;
        bool decrypt;
        Cancel cancel;     // once gpg waits; otherwise gpg is let go on
        bool ignoresTerm;  // gpg has to be killed
        bool existing;     // an earlier output, which the user agreed to replace
    };
    const Row rows[] = {
        {"gpg ends by itself", false, Cancel::No, false, false},
        {"Abbrechen while encrypting", false, Cancel::Button, false, false},
        {"Abbrechen while decrypting", true, Cancel::Button, false, false},
        {"Escape is the busy dialog's Abbrechen", true, Cancel::Escape, false, false},
        {"Abbrechen over an earlier output", true, Cancel::Button, false, true},
        {"Abbrechen, gpg ignores SIGTERM and is killed", false, Cancel::Button, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        const QString go = gpg.path(QStringLiteral("go")); // made only when gpg may end
        ScopedEnv wait("BELEGWERK_STANDIN_WAIT", QFile::encodeName(go));
        ScopedEnv term("BELEGWERK_STANDIN_IGNORE_TERM", row.ignoresTerm ? "1" : "0");
        Harness h;
        // With SIGTERM ignored, the shorter grace period makes the kill that follows it come
        // quickly and keeps the row short.
        if (row.ignoresTerm)
            h.form.setKillGracePeriod(50);
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        const QString output = input + (row.decrypt ? "__kel.decry" : "__kelcry_asc.txt");
        const bool cancels = row.cancel != Cancel::No;
        QStringList expectedShown;
        if (row.existing) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(true);
            expectedShown << "question:" + replaceQuestion(output);
        }
        // An uncancelled run succeeds, and its open-folder question is answered no; a cancelled
        // run shows only kCancelledRun, with no failure message.
        if (!cancels) {
            h.desktop.answers.enqueue(false);
            expectedShown << "question:" + encryptedQuestion(output);
        } else {
            expectedShown << "message:" + kCancelledRun;
        }
        // Snapshot taken before the run, compared with what the folder shows while gpg waits.
        const QStringList before = entries(h.dir.path());

        // Once both the dialog is up and gpg has written and waits: what the
        // folder shows, and Escape on the encryption window, which must not
        // close it while gpg runs. Then Abbrechen, or gpg is let go on.
        QProgressDialog *busy = nullptr;
        QString label, button;
        QStringList whileRunning;
        bool acted = false;
        // act is reached from the dialog watcher and from the folder watcher, since either the
        // dialog or gpg's "waiting" file may come last; it acts once both are there, and acted
        // keeps a later call from acting twice.
        const auto act = [&] {
            if (!busy || acted || !QFile::exists(gpg.path(QStringLiteral("waiting"))))
                return;
            acted = true;
            whileRunning = entries(h.dir.path());
            // Escape goes to the busy dialog, the active modal window, as
            // its "Abbrechen" shortcut. One that reaches the encryption
            // window all the same, past the shortcuts, is ignored.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // QWidget declares event() protected, while QObject's is public, so the call goes
            // through a QObject reference to deliver Escape to the window directly.
            static_cast<QObject &>(h.form).event(&escape);
            if (row.cancel == Cancel::No)
                writeFile(go, "");
            else if (row.cancel == Cancel::Button)
                busy->findChild<QPushButton *>()->click();
            else
                QTest::keyClick(busy, Qt::Key_Escape);
        };
        // Called for each QProgressDialog shown; it records the label and button text, then calls
        // act in case gpg was already waiting when the dialog appeared.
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

        // Without this, the dialog or gpg's waiting point was never reached and the checks below
        // would prove nothing.
        ASSERT_TRUE(acted);
        // gpg's output is under no name while gpg runs.
        EXPECT_EQ(whileRunning, before);
        // Exactly one busy dialog per run, and none left modal once the run has returned.
        EXPECT_EQ(watcher.shown, 1);
        EXPECT_EQ(label, QStringLiteral("GPG arbeitet … bitte warten."));
        EXPECT_EQ(button, QStringLiteral("Abbrechen"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(h.shownTexts(), expectedShown);
        EXPECT_TRUE(Cry_PW.isEmpty());
        // A cancelled gpg was ended before it got through, and nothing it
        // wrote is left; an earlier output stays as it was.
        EXPECT_EQ(gpg.ended(), !cancels);
        EXPECT_EQ(readAll(output), !cancels ? QByteArray("stand-in\n")
                                   : row.existing ? QByteArray("earlier") : QByteArray());
        EXPECT_EQ(entries(h.dir.path()), !cancels || row.existing
                                             ? (QStringList{"a.txt", QFileInfo(output).fileName()})
                                             : QStringList{"a.txt"});
        // As after a failed run: the encryption is reset by its caller, the
        // decryption panel stays with its fields hidden.
        EXPECT_EQ(h.state(), row.decrypt ? "Decrypt-no-file" : "Choice");
    }
}

// What gpg 2.2 writes on its status descriptor when a run fails, and the
// cause the window names for it. The lines are those gpg 2.2.40 writes for
// these inputs; the last rows are failures its lines do not explain.
TEST(GpgRunnerStandIn, StatusLinesTellTheCause)
{
    struct Row
    {
        const char *name;
        bool decrypt;
        const char *lines;   // written to the status descriptor
        const char *signal;  // gpg ends by this signal instead of its status 2
        QString message;
    };
    // A wrong passphrase and input that is not encrypted at all end in the same generic decryption
    // message.
    const QString wrongOrPlain = kDecryptFailed;
    const QString damaged = decryptFailure(kDamaged);
    // As the rows expect: BADMDC, or DECRYPTION_FAILED or BEGIN_DECRYPTION without a
    // bad-passphrase error, names damage; a bad-passphrase error in either written form, NODATA
    // alone, or no lines give the generic message; BADMDC outweighs NODATA; a signal outweighs
    // every line; encryption ignores the lines.
    const Row rows[] = {
        {"wrong passphrase", true,
         "[GNUPG:] NEED_PASSPHRASE_SYM 9 3 2\n[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 2 9 0\n"
         "[GNUPG:] ERROR symkey_decrypt.maybe_error 11_BAD_PASSPHRASE\n[GNUPG:] DECRYPTION_FAILED\n"
         "[GNUPG:] END_DECRYPTION",
         nullptr, wrongOrPlain},
        {"wrong passphrase, the code as a number with its source", true,
         "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] ERROR symkey_decrypt.maybe_error 33554443\n[GNUPG:] DECRYPTION_FAILED",
         nullptr, wrongOrPlain},
        {"text that is not encrypted", true, "[GNUPG:] NODATA 1\n[GNUPG:] NODATA 2\n[GNUPG:] FAILURE decrypt 4294967295",
         nullptr, wrongOrPlain},
        {"binary data that is not encrypted", true, "[GNUPG:] NODATA 3", nullptr, wrongOrPlain},
        {"changed ciphertext", true,
         "[GNUPG:] NEED_PASSPHRASE_SYM 9 3 2\n[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 2 9 0\n"
         "[GNUPG:] PLAINTEXT 62 1797514238 plain.bin\n[GNUPG:] PLAINTEXT_LENGTH 200000\n[GNUPG:] BADMDC\n"
         "[GNUPG:] DECRYPTION_FAILED\n[GNUPG:] END_DECRYPTION",
         nullptr, damaged},
        {"cut ASCII armour", true,
         "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 2 9 0\n[GNUPG:] NODATA 1\n[GNUPG:] BADMDC\n"
         "[GNUPG:] DECRYPTION_FAILED",
         nullptr, damaged},
        {"no integrity protection", true,
         "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 0 7 0\n[GNUPG:] PLAINTEXT 62 1797514271 text.txt\n"
         "[GNUPG:] DECRYPTION_FAILED\n[GNUPG:] END_DECRYPTION",
         nullptr, damaged},
        {"damaged key header", true, "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_FAILED\n[GNUPG:] END_DECRYPTION",
         nullptr, damaged},
        {"damaged compressed data: gpg stops without a word", true,
         "[GNUPG:] NEED_PASSPHRASE_SYM 9 3 2\n[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 2 9 0", nullptr,
         damaged},
        {"no status lines", true, "", nullptr, wrongOrPlain},
        {"only gpg's own lines count", true, "BADMDC\ngpg: [GNUPG:] BADMDC\n[GNUPG:]BADMDC", nullptr, wrongOrPlain},
        {"decryption, gpg killed", true, "[GNUPG:] BEGIN_DECRYPTION", "KILL", decryptFailure(kGpgKilled)},
        {"encryption, gpg killed", false, "", "TERM", encryptFailure(kGpgKilled)},
        {"encryption, status 2", false, "[GNUPG:] BADMDC", nullptr, kEncryptFailed},
    };
    // Every row ends with status 2 unless a signal is given, so only the status lines or the
    // signal can tell the rows apart.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        ScopedEnv status("BELEGWERK_STANDIN_STATUS", "2");
        ScopedEnv lines("BELEGWERK_STANDIN_STATUS_LINES", row.lines);
        ScopedEnv signal("BELEGWERK_STANDIN_SIGNAL", row.signal ? row.signal : "");
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        if (row.decrypt)
            h.decrypt(input, QStringLiteral("geheim"));
        else
            h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
        EXPECT_EQ(h.shownTexts(), QStringList{"message:" + row.message});
        // Whatever the cause, only the input is left in the folder.
        EXPECT_EQ(entries(h.dir.path()), QStringList{"a.txt"});
    }
}

// The program writes gpg's output itself; a write or save that fails gives
// the system's reason in German, ends gpg, and leaves nothing.
TEST(GpgRunnerStandIn, OwnWriteFailureGivesTheReason)
{
    // The system's calls, with one of them failing.
    class FailingCalls final : public FileOps::SystemCalls
    {
    public:
        // Installing itself on construction and uninstalling in the destructor confines the
        // failures to this object's lifetime.
        FailingCalls(const char *call, int err) : m_call(call), m_err(err) { install(this); }
        ~FailingCalls() override { install(nullptr); }
        // Every call of the chosen kind fails while installed, not only the first, and every other
        // call passes through to SystemCalls.
        ssize_t write(int fd, const void *data, size_t size) override
        {
            return fail("write") ? -1 : SystemCalls::write(fd, data, size);
        }
        int fsync(int fd) override { return fail("fsync") ? -1 : SystemCalls::fsync(fd); }
        int open(const char *path, int flags, mode_t mode) override
        {
            return fail("open") ? -1 : SystemCalls::open(path, flags, mode);
        }

    private:
        // On a match errno is set to the row's error before -1 is returned, so the caller reads
        // that reason, e.g. ENOSPC for "disk full".
        bool fail(const char *call) const
        {
            if (std::strcmp(call, m_call) != 0)
                return false;
            errno = m_err;
            return true;
        }
        const char *m_call;
        int m_err;
    };
    struct Row
    {
        const char *name;
        bool decrypt;
        const char *call;
        int err;
        bool gpgRuns;
    };
    // A failing open means the output cannot be made, and the rows expect gpg never to start;
    // write and fsync failures come after gpg has started and must end it.
    const Row rows[] = {
        {"disk full while decrypting", true, "write", ENOSPC, true},
        {"disk full while encrypting", false, "write", ENOSPC, true},
        {"write error on the flush", true, "fsync", EIO, true},
        {"no file can be made beside the output", false, "open", EACCES, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        {
            FailingCalls failing(row.call, row.err);
            if (row.decrypt)
                h.decrypt(input, QStringLiteral("geheim"));
            else
                h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
        }
        // notSaved turns the direction and errno into the expected German reason, which is then
        // wrapped in the decryption or encryption failure text.
        const QString cause = notSaved(row.decrypt, row.err);
        EXPECT_EQ(h.shownTexts(), QStringList{"message:" + (row.decrypt ? decryptFailure(cause) : encryptFailure(cause))});
        EXPECT_EQ(gpg.ran(), row.gpgRuns);
        EXPECT_EQ(entries(h.dir.path()), QStringList{"a.txt"});
        // A failed save leaves the window as a failed gpg run does.
        EXPECT_EQ(h.state(), row.decrypt ? "Decrypt-no-file" : "Choice");
    }
}

TEST(GpgRunnerStandIn, OnlyRegularFilesGoToGpg)
{
    struct Row
    {
        const char *name;
        // Creates the entry inside the harness folder, or names one elsewhere, and returns the
        // path handed to the window.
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
             // The link points to the FIFO by absolute path, so it is not dangling and only the
             // kind of its target rejects it.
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
             // A link to a regular file is accepted: the rows expect gpg to run on it.
             writeFile(dir + QStringLiteral("/real.txt"), "data");
             EXPECT_TRUE(QFile::link(dir + QStringLiteral("/real.txt"), dir + QStringLiteral("/link.txt")));
             return dir + QStringLiteral("/link.txt");
         },
         true},
    };
    // Every row is tried in both directions, with the same check before either kind of run.
    for (const bool decrypt : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(decrypt ? "decryption: " : "encryption: ") + row.name);
            StandInGpg gpg;
            Harness h;
            const QString path = row.make(h.dir.path());
            const QStringList before = entries(h.dir.path());
            // Only the accepted row reaches the open-folder question; it is answered no.
            if (row.regular)
                h.desktop.answers.enqueue(false);
            if (decrypt)
                h.decrypt(path, QStringLiteral("geheim"));
            else
                h.encrypt(path, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
            EXPECT_EQ(gpg.ran(), row.regular);
            // Unlike a failed decryption, a rejected path returns both directions to "Choice".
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
    // i*7 & 0xFF visits all 256 byte values, since 7 is odd; e.g. i = 37 gives 259 & 0xFF = 3.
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
        // Only ASCII armour starts with the PGP message header; binary output must not.
        EXPECT_EQ(readAll(encrypted).startsWith("-----BEGIN PGP MESSAGE-----"), !row.binary);
        // Encrypting must leave the input as it was.
        EXPECT_EQ(readAll(input), row.content);

        // Clearing what was shown lets the decryption's own questions be compared alone.
        h.desktop.shown.clear();
        h.desktop.answers.enqueue(false);
        h.decrypt(encrypted, row.passphrase);
        // Decryption adds its suffix to the encrypted name: "text.txt__kelcry_asc.txt__kel.decry".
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

    // A wrong passphrase on real ciphertext and any passphrase on plain text must give the same
    // message and leave no decrypted file.
    for (const QString &input : {encrypted, plain}) {
        SCOPED_TRACE(input.toStdString());
        h.desktop.shown.clear();
        h.decrypt(input, QStringLiteral("Falsch12"));
        EXPECT_EQ(h.shownTexts(), QStringList{"message:" + kDecryptFailed});
        EXPECT_EQ(h.state(), "Decrypt-no-file");
        EXPECT_FALSE(QFile::exists(input + QStringLiteral("__kel.decry")));
        // Only the plain file and its encrypted form remain after each failed run.
        EXPECT_EQ(entries(h.dir.path()), (QStringList{"plain.txt", "plain.txt__kelcry_asc.txt"}));
        EXPECT_TRUE(Cry_PW.isEmpty());
    }
}

TEST(GpgRunnerReal, DamagedCiphertextLeavesNoPlaintext)
{
    // Bytes that do not compress, so that the ciphertext is as long.
    QByteArray content(70000, Qt::Uninitialized);
    // A fixed seed makes the same random content on every run, so the damage always hits the same
    // kind of data.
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
    // The ciphertext must reach past byte 60000, where the first two rows change a byte.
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
        // The damaged ciphertext is written under the name an encrypted output would have.
        const QString encrypted = h.file(QStringLiteral("data.bin__kelcry.bin"), damaged);
        const QString decrypted = encrypted + QStringLiteral("__kel.decry");
        QStringList expectedShown;
        if (row.earlier) {
            writeFile(decrypted, "gute frühere Datei");
            h.desktop.answers.enqueue(true);
            expectedShown << "question:" + replaceQuestion(decrypted);
        }
        expectedShown << "message:" + decryptFailure(kDamaged);
        const QStringList before = entries(h.dir.path());

        h.decrypt(encrypted, QStringLiteral("Geheim12"));

        EXPECT_EQ(h.shownTexts(), expectedShown);
        EXPECT_EQ(h.state(), "Decrypt-no-file");
        // The folder is exactly as before the run: no plaintext, partial or temporary, is left,
        // and an earlier plaintext keeps its bytes.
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
        // A relative link target resolves against the link's folder; it dangles when elsewhere.txt
        // was not made.
        ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere.txt"), output));

        h.desktop.shown.clear();
        // The answers are taken in order: replace the link, then do not open the folder.
        h.desktop.answers << true << false; // replace it; do not open the folder
        if (row.decrypt)
            h.decrypt(input, QStringLiteral("Geheim12"));
        else
            h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

        EXPECT_EQ(h.shownTexts(), (QStringList{"question:" + replaceQuestion(output),
                                               "question:" + (row.decrypt ? decryptedQuestion(output)
                                                                          : encryptedQuestion(output))}));
        // The link itself is replaced by a regular file, not written through.
        EXPECT_FALSE(QFileInfo(output).isSymLink());
        // Its target is neither changed nor created.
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
    // Answering no to the replace question stops before gpg runs, so the new passphrase is never
    // used and no failure message appears.
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), QStringList{"question:" + replaceQuestion(output)});
    EXPECT_EQ(readAll(output), first);
    EXPECT_EQ(h.state(), "Choice");

    // Yes: gpg replaces it (fresh salt, so other bytes), and the run counts.
    h.desktop.shown.clear();
    // Replace, then do not open the folder.
    h.desktop.answers << true << false;
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), (QStringList{"question:" + replaceQuestion(output), "question:" + encryptedQuestion(output)}));
    // The new passphrase and a fresh salt give other bytes than the first run.
    EXPECT_NE(readAll(output), first);

    h.desktop.answers.enqueue(false);
    // Decrypting with the second passphrase shows that the second run's output is the one kept.
    h.decrypt(output, QStringLiteral("Anders12"));
    EXPECT_EQ(readAll(output + QStringLiteral("__kel.decry")), QByteArray("Inhalt"));
}

TEST(GpgRunnerReal, GpgMissingFromTheSearchPath)
{
    // An empty folder as the only search path leaves no gpg to find.
    QTemporaryDir emptyBin;
    ScopedEnv path("PATH", QFile::encodeName(emptyBin.path()));
    Harness h;
    const QString input = h.file(QStringLiteral("a.txt"), "data");
    h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

    // In German, with the system's own text as the last line.
    ASSERT_EQ(h.desktop.shown.size(), 1);
    EXPECT_EQ(h.desktop.shown[0].kind, QStringLiteral("error"));
    // The message lines are joined with "\r\n": the German text, an empty line, then the system's
    // reason.
    const QStringList lines = h.desktop.shown[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("GnuPG (gpg) wurde nicht gefunden. Zum Ver- und Entschlüsseln muss GnuPG "
                                       "installiert sein (unter Debian das Paket „gnupg“)."));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Meldung des Systems: ")));
    // The system's reason for a missing program is ENOENT's text in the local encoding.
    EXPECT_TRUE(lines[2].contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    // The window stays as it was, its password edits emptied.
    EXPECT_EQ(h.state(), "Encrypt-file-chosen");
    EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), input);
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
    EXPECT_TRUE(Cry_PW.isEmpty());
    // Nothing was written beside the input.
    EXPECT_EQ(entries(h.dir.path()), QStringList{"a.txt"});
}

} // namespace
