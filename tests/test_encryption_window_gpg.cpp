// The encryption window's gpg runs: the command it builds, the passphrase
// channel and the outcome against a stand-in gpg that records what it was
// given, and round trips with the real gpg in a keyring directory of its own.
#include "encryption_window/GpgCommand.h"
#include "support/EncryptionWindowHarness.h"
#include "support/GpgHome.h"
#include "support/QtPrinters.h"
#include "support/StandInGpg.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// --- The command ------------------------------------------------------------------

TEST(GpgCommand, OutputNamesAndArguments)
{
    using GpgCommand::Request;
    const QStringList batch{"--batch", "--pinentry-mode", "loopback"};
    const struct
    {
        const char *name;
        Request request;
        bool replace;
        QString output;
        QStringList options; // between the batch options and "-o"
    } rows[] = {
        {"ASCII armour", Request::EncryptAscii, false, "/d/a b.pdf__kelcry_asc.txt", {"--passphrase-fd", "0", "-c", "-a"}},
        {"binary", Request::EncryptBinary, false, "/d/a b.pdf__kelcry.bin", {"--passphrase-fd", "0", "-c"}},
        {"decryption", Request::Decrypt, false, "/d/a b.pdf__kel.decry", {"--passphrase-fd", "0", "-d"}},
        {"replacing", Request::EncryptBinary, true, "/d/a b.pdf__kelcry.bin", {"--yes", "--passphrase-fd", "0", "-c"}},
    };
    const QString input = QStringLiteral("/d/a b.pdf");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GpgCommand::outputPath(input, row.request), row.output);
        EXPECT_EQ(GpgCommand::arguments(row.request, row.output, input, row.replace),
                  batch + row.options + (QStringList{"-o", row.output, input}));
    }
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/d/e/a b.pdf")), QStringLiteral("/d/e/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("/a.pdf")), QStringLiteral("/"));
    EXPECT_EQ(GpgCommand::outputDirectory(QStringLiteral("a.pdf")), QString());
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
        QStringList options;   // before the request's own list
        const char *outcome;   // "success", "failure" or "" (nothing run)
        std::string state;
    };
    const QStringList batch{"--batch", "--pinentry-mode", "loopback"};
    const QStringList replace = batch + QStringList{"--yes"};
    const Row rows[] = {
        {"ASCII armour", false, false, Existing::No, "0", true, batch, "success", "Choice"},
        {"binary", false, true, Existing::No, "0", true, batch, "success", "Choice"},
        {"decryption", true, false, Existing::No, "0", true, batch, "success", "Choice"},
        {"encryption, status 2 with an output", false, false, Existing::No, "2", true, batch, "failure", "Choice"},
        {"decryption, status 2 with an output", true, false, Existing::No, "2", true, batch, "failure", "Decrypt-no-file"},
        {"encryption, status 0 without output", false, true, Existing::No, "0", false, batch, "failure", "Choice"},
        {"encryption replaces an output", false, false, Existing::Replace, "0", true, replace, "success", "Choice"},
        {"decryption replaces an output", true, false, Existing::Replace, "0", true, replace, "success", "Choice"},
        {"encryption keeps an output", false, true, Existing::Keep, "0", true, {}, "", "Choice"},
        {"decryption keeps an output", true, false, Existing::Keep, "0", true, {}, "", "Decrypt-no-file"},
    };
    const QString passphrase = QStringLiteral("Pass wort \"mit\" 'Zeichen' ä");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        ScopedEnv status("BELEGWERK_STANDIN_STATUS", row.status);
        ScopedEnv writes("BELEGWERK_STANDIN_OUTPUT", row.writesOutput ? "1" : "0");
        Harness h;
        const QString input = h.file(QStringLiteral("a b \"c\" 'd'.pdf"), "data");
        const QString output = input + (row.decrypt ? "__kel.decry" : row.binary ? "__kelcry.bin" : "__kelcry_asc.txt");
        QStringList expectedShown;
        if (row.existing != Existing::No) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(row.existing == Existing::Replace);
            expectedShown << "question:" + replaceQuestion(output);
        }
        if (QLatin1String(row.outcome) == QLatin1String("success")) {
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
        const bool ran = QLatin1String(row.outcome) != QLatin1String("");
        ASSERT_EQ(gpg.ran(), ran);
        if (!ran) {
            EXPECT_EQ(readAll(output), QByteArray("earlier"));
            continue;
        }
        const QStringList request = row.decrypt ? QStringList{"-d"} : row.binary ? QStringList{"-c"} : QStringList{"-c", "-a"};
        const QStringList expected = row.options + QStringList{"--passphrase-fd", "0"} + request + QStringList{"-o", output, input};
        EXPECT_EQ(gpg.arguments(), expected);
        EXPECT_EQ(gpg.input(), passphrase.toUtf8() + '\n');
        EXPECT_FALSE(gpg.environment().contains(passphrase.toUtf8()));
        for (const QString &argument : gpg.arguments())
            EXPECT_FALSE(argument.contains(QLatin1String("wort")));
        EXPECT_EQ(h.desktop.openedDirectories,
                  QLatin1String(row.outcome) == QLatin1String("success") ? QStringList{h.dir.path() + '/'} : QStringList{});
    }
}

TEST(GpgRunnerStandIn, BusyDialogWhileGpgRuns)
{
    StandInGpg gpg;
    const QString go = gpg.path(QStringLiteral("go"));
    ScopedEnv wait("BELEGWERK_STANDIN_WAIT", QFile::encodeName(go));
    Harness h;
    QString label;
    bool cancelButton = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *busy = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            label = busy->labelText();
            cancelButton = busy->findChild<QPushButton *>() != nullptr;
            busy->close(); // the user cannot take it away
            QTest::keyClick(busy, Qt::Key_Escape);
            EXPECT_TRUE(busy->isVisible());
            poll.stop();
            writeFile(go, "");
        }
    });
    poll.start(10);
    h.desktop.answers.enqueue(false);
    h.decrypt(h.file(QStringLiteral("a.txt"), "data"), QStringLiteral("geheim"));
    EXPECT_EQ(label, QStringLiteral("GPG arbeitet … bitte warten."));
    EXPECT_FALSE(cancelButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(h.state(), "Choice");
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
        EXPECT_TRUE(Cry_PW.isEmpty());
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

    ASSERT_EQ(h.desktop.shown.size(), 1);
    EXPECT_EQ(h.desktop.shown[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(h.desktop.shown[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    // The window stays as it was, its password edits emptied.
    EXPECT_EQ(h.state(), "Encrypt-file-chosen");
    EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), input);
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
    EXPECT_TRUE(Cry_PW.isEmpty());
    EXPECT_FALSE(QFile::exists(input + QStringLiteral("__kelcry_asc.txt")));
}

} // namespace
