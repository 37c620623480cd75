// The encryption window: its controls, states, password check, key table and
// character filter, driven offscreen; and the gpg runner, against a stand-in
// gpg that records what it was given and against the real gpg with a keyring
// directory of its own.
#include "encryption_window/FileCrypt.h"
#include "support/FakeDesktop.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// kCancelled is the text the tests expect after the file dialog returns an empty path. These
// constants are compared character for character, including the CRLF breaks, so any change to the
// window's wording must be made here as well.
const QString kCancelled = QStringLiteral("Dateiwahl abgebrochen!");
// This refusal is expected when the two entries differ or are too short. The password-check test
// shows that length is counted in UTF-8 bytes, not characters.
const QString kRefused = QStringLiteral("Die eingegebenen Passworte sind entweder nicht identisch oder kürzer als 5 Zeichen!");
// This plain message is expected when an encryption run fails: gpg exits non-zero, or it leaves no
// output file.
const QString kEncryptFailed = QStringLiteral("Eine Verschlüsselung dieses Files war nicht möglich!\r\n\r\n"
                                              "Beachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
// The same text is expected for a wrong passphrase and for an input that was never encrypted, so a
// user cannot tell the two cases apart.
const QString kDecryptFailed = QStringLiteral("Eine Entschlüsselung dieses Files war nicht möglich!\r\n\r\n"
                                              "Entweder war das Passwort falsch oder diese Datei ist nicht verschlüsselt."
                                              "\r\n\r\nBeachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");

// Builds the question expected after a successful encryption. output is the full path of the
// written file, placed between fixed text with CRLF breaks.
QString encryptedQuestion(const QString &output)
{
    return QStringLiteral("Die von Ihnen soeben verschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                          "Ursprungsdatei gesichert:\r\n\r\n")
        + output + QStringLiteral("\r\n\r\n\r\nMöchten Sie dieses Verzeichnis nun öffnen?");
}

// Same layout as encryptedQuestion; the tests pass input + "__kel.decry" as the path.
QString decryptedQuestion(const QString &output)
{
    return QStringLiteral("Die von Ihnen soeben entschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                          "Ursprungsdatei gesichert:\r\n\r\n")
        + output + QStringLiteral("\r\n\r\n\r\nMöchten Sie dieses Verzeichnis nun öffnen?");
}

// Expected before any run whose output path already exists. The answer queued in FakeDesktop
// decides whether gpg runs with --yes or does not run at all.
QString replaceQuestion(const QString &output)
{
    return QStringLiteral("Die Datei\r\n\r\n") + output
        + QStringLiteral("\r\n\r\ngibt es bereits. Möchten Sie sie durch die neue Datei ersetzen?");
}



// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // Reads the old value and whether the variable was set before overwriting it, so the
    // destructor can tell "unset" from "set to empty". m_name keeps only the pointer, so name must
    // outlive the object; every caller here passes a literal.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // Members are destroyed in reverse order, so several ScopedEnv in one object or scope unwind
    // like a stack and restore the earliest value last.
    ~ScopedEnv()
    {
        // Unsetting, rather than putting back an empty value, keeps qEnvironmentVariableIsSet
        // false for later readers when the variable did not exist before.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// A keyring directory of its own for every gpg this program starts, and the
// agent that gpg may start stopped at the end.
class GpgHome : public ::testing::Environment
{
public:
    // Runs once before all tests because it is registered as a global environment. The optional
    // delays constructing QTemporaryDir, which creates its directory on construction, until SetUp.
    void SetUp() override
    {
        m_dir.emplace();
        ASSERT_TRUE(m_dir->isValid());
        // gpg checks its home directory's permissions and warns when others can reach it, so
        // access is limited to the owner.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set for the whole process, so every gpg child inherits it, including the real gpg in the
        // GpgRunnerReal tests. They therefore work with an empty keyring that belongs to this run;
        // symmetric encryption needs no keys.
        qputenv("GNUPGHOME", QFile::encodeName(m_dir->path()));
    }
    // The agent is stopped while GNUPGHOME still names the directory, so gpgconf reaches the agent
    // of this keyring before the directory is removed.
    void TearDown() override
    {
        // execute blocks until gpgconf ends. Its exit code, or failure to start, is ignored, so a
        // missing gpgconf does not fail the run.
        QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
        // Destroying the QTemporaryDir removes the directory and everything gpg left in it.
        m_dir.reset();
    }

private:
    std::optional<QTemporaryDir> m_dir;
};
// gtest takes ownership of the environment. The pointer is kept only so that registration happens
// during static initialisation, before main runs the tests.
const auto *const gpgHome = ::testing::AddGlobalTestEnvironment(new GpgHome);

// A "gpg" first on the search path that records its arguments (one a line),
// its standard input and its environment, writes the file named after "-o",
// and exits with the status asked for.
class StandInGpg
{
public:
    // Members are initialised in declaration order. m_dir creates the record directory, m_bin is
    // derived from it, m_path puts m_bin first on PATH so a plain "gpg" resolves to the script,
    // and m_log tells the script where to write. Reordering the fields would read m_dir before it
    // exists.
    StandInGpg()
        : m_bin(m_dir.path() + QStringLiteral("/bin")),
          m_path("PATH", QFile::encodeName(m_bin) + ':' + qgetenv("PATH")),
          m_log("BELEGWERK_STANDIN_LOG", QFile::encodeName(m_dir.path()))
    {
        // mkpath also creates missing parents and succeeds if the directory already exists.
        QDir().mkpath(m_bin);
        // The script empties args, then appends one argument per line and dumps the environment
        // and all of stdin. It may poll up to 400 times at 0.05 s (about 20 s) for the WAIT file,
        // writes one line to the path after "-o" unless OUTPUT is other than 1, then exits with
        // STATUS (default 0). cat reads to end of file, so the window must close gpg's stdin or
        // the script never goes on.
        writeFile(m_bin + QStringLiteral("/gpg"), R"(#!/bin/sh
log="$BELEGWERK_STANDIN_LOG"
: > "$log/args"
for a in "$@"; do printf '%s\n' "$a" >> "$log/args"; done
env > "$log/env"
cat > "$log/stdin"
if [ -n "$BELEGWERK_STANDIN_WAIT" ]; then
  n=0
  while [ ! -e "$BELEGWERK_STANDIN_WAIT" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done
fi
out=; prev=
for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
[ "${BELEGWERK_STANDIN_OUTPUT:-1}" = 1 ] && printf 'stand-in\n' > "$out"
exit "${BELEGWERK_STANDIN_STATUS:-0}"
)");
        // Without the execute bit the file found on PATH could not be started.
        QFile::setPermissions(m_bin + QStringLiteral("/gpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // args is the first thing the script writes, so its existence means gpg was started, whatever
    // its exit status.
    bool ran() const { return QFile::exists(m_dir.path() + QStringLiteral("/args")); }
    // Every argument ends with a newline, so split leaves one empty last element, removed here. An
    // argument containing a newline would come back as two entries.
    QStringList arguments() const
    {
        QStringList lines = QString::fromUtf8(readAll(m_dir.path() + QStringLiteral("/args"))).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
    // Exactly the bytes the window wrote to gpg's stdin; the tests expect the passphrase in UTF-8
    // followed by one newline.
    QByteArray input() const { return readAll(m_dir.path() + QStringLiteral("/stdin")); }
    // The output of env inside the script, searched to make sure the passphrase was not passed
    // through the environment.
    QByteArray environment() const { return readAll(m_dir.path() + QStringLiteral("/env")); }
    // A path inside the record directory, used for example for the file that releases the WAIT
    // loop.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private:
    // The record directory; StandInGpg's files args, env and stdin are written here by the script.
    QTemporaryDir m_dir;
    QString m_bin;
    // Restored on destruction, so the next test sees the original PATH, with the real gpg on it.
    ScopedEnv m_path;
    ScopedEnv m_log;
};

// One encryption window, shown offscreen, with the scripted desktop and a
// directory for its files.
struct Harness
{
    // Declared before form, so it is built before the window and destroyed after it. The tests
    // read the dialogs, questions, URLs and directories the window produced from its fields.
    FakeDesktop desktop;
    TForm_FileCrypt form;
    // Test inputs are written here, and the window writes its outputs next to them.
    QTemporaryDir dir;

    // The window is shown at construction, so whatever it does when shown has already happened
    // when a test begins.
    Harness() { form.show(); }

    // Writes content to name inside dir and returns the full path, which tests then compare
    // against labels and output names.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        writeFile(path, content);
        return path;
    }
    // The panel is opened before the path is queued, because the chooser takes the next queued
    // path as the dialog's result. An empty QString stands for cancelling the dialog (see
    // Transitions).
    void chooseToEncrypt(const QString &path)
    {
        form.BT_Cry_File->click();
        desktop.files.enqueue(path);
        form.Bt_CryFile_waehlen->click();
    }
    // Same order as chooseToEncrypt, on the decryption panel.
    void chooseToDecrypt(const QString &path)
    {
        form.BT_De_Cry_File->click();
        desktop.files.enqueue(path);
        form.Bt_DeCryFile_waehlen->click();
    }
    // Text entered as if pasted: the character filter does not apply. The
    // field gets a buffer of its own, as typed or pasted text has, since the
    // window wipes the field's buffer when it empties the field.
    static void enter(QLineEdit *field, const QString &text) { field->setText(QString(text.constData(), text.size())); }
    // The radio button is set after the file is chosen because opening the panel resets it to
    // ASCII. Any question the run asks needs its answer queued in desktop.answers before this
    // call.
    void encrypt(const QString &path, const QString &first, const QString &second, bool binary = false)
    {
        chooseToEncrypt(path);
        (binary ? form.RadioButton2 : form.RadioButton1)->setChecked(true);
        enter(form.Elem_Ed_FilePW_1, first);
        enter(form.Elem_Ed_FilePW_2, second);
        form.Elem_Bt_File_crypten->click();
    }
    // enter gives the field its own buffer, as typed text would have; the click then runs
    // decryption with that password.
    void decrypt(const QString &path, const QString &password)
    {
        chooseToDecrypt(path);
        enter(form.Elem_Ed_DeCry_PW, password);
        form.Elem_Bt_File_Decrypten->click();
    }
    // Flattens each shown item to "kind:text", for example "message:" plus the text, keeping the
    // order, so a test can compare the whole sequence in one check.
    QStringList shownTexts() const
    {
        QStringList out;
        for (const auto &s : desktop.shown)
            out << s.kind + QLatin1Char(':') + s.text;
        return out;
    }

    // The window's state by its name, or a description of what is off.
    std::string state() const
    {
        // A hidden window counts as Closed whatever its panels look like.
        if (!form.isVisible())
            return "Closed";
        // The widgets each panel shows once a file is chosen and hides otherwise.
        const QWidgetList encryptionSet{form.Elem_Lb_Pfad_Cryfile, form.Elem_Lb_PW_Eingabe, form.Elem_Ed_FilePW_1,
                                        form.Elem_Ed_FilePW_2};
        const QWidgetList decryptionSet{form.Elem_Lb_Pfad_DeCryfile, form.Elem_Lb_PW_Eingabe4, form.Elem_Ed_DeCry_PW};
        // shown(set, true) holds when every widget in set is visible, and shown(set, false) when
        // every one is hidden. With one field visible and one hidden, both are false, which leads
        // to the "mixed fields" results.
        const auto shown = [](const QWidgetList &set, bool expected) {
            for (QWidget *w : set)
                if (w->isHidden() == expected)
                    return false;
            return true;
        };
        // A panel counts as away only at exactly these x positions; the window is expected to park
        // the panels there rather than hide them.
        const bool encryptionAway = form.Pn_FileCrypt->x() == 6900;
        const bool decryptionAway = form.Pn_FileDeCrypt->x() == 7000;
        // The choice panel must stay at (8, 8) in every state; an active panel is moved to the
        // same point, above it in stacking order.
        const QPoint inView(8, 8);
        if (form.Pn_Ver_oder_Entschluesseln->pos() != inView)
            return "choice panel moved";
        // The choice state needs every field, both path labels and the global Cry_PW empty, both
        // field sets hidden and both run buttons disabled. Anything else reports the leftover
        // state.
        if (encryptionAway && decryptionAway) {
            const bool empty = form.Elem_Ed_FilePW_1->text().isEmpty() && form.Elem_Ed_FilePW_2->text().isEmpty()
                && form.Elem_Ed_DeCry_PW->text().isEmpty() && form.Elem_Lb_Pfad_Cryfile->text().isEmpty()
                && form.Elem_Lb_Pfad_DeCryfile->text().isEmpty() && Cry_PW.isEmpty();
            const bool off = shown(encryptionSet, false) && shown(decryptionSet, false)
                && !form.Elem_Bt_File_crypten->isEnabled() && !form.Elem_Bt_File_Decrypten->isEnabled();
            return empty && off ? "Choice" : "Choice with fields left";
        }
        // No-file means the fields are hidden and the button is disabled. File-chosen means the
        // fields are shown, the button is enabled and the path label is not empty; every other mix
        // is reported separately.
        if (form.Pn_FileCrypt->pos() == inView && decryptionAway) {
            if (shown(encryptionSet, false) && !form.Elem_Bt_File_crypten->isEnabled())
                return "Encrypt-no-file";
            if (shown(encryptionSet, true) && form.Elem_Bt_File_crypten->isEnabled()
                && !form.Elem_Lb_Pfad_Cryfile->text().isEmpty())
                return "Encrypt-file-chosen";
            return "encryption panel, mixed fields";
        }
        // The decryption panel follows the same rules as the encryption panel, with its own field
        // set and button.
        if (form.Pn_FileDeCrypt->pos() == inView && encryptionAway) {
            if (shown(decryptionSet, false) && !form.Elem_Bt_File_Decrypten->isEnabled())
                return "Decrypt-no-file";
            if (shown(decryptionSet, true) && form.Elem_Bt_File_Decrypten->isEnabled()
                && !form.Elem_Lb_Pfad_DeCryfile->text().isEmpty())
                return "Decrypt-file-chosen";
            return "decryption panel, mixed fields";
        }
        // Reached when both panels are in view, or one is in view while the other is not at its
        // parking x.
        return "panels misplaced";
    }
};

// --- The window as described ------------------------------------------------

TEST(EncryptionWindowLayout, ControlsHaveTheirParentsPlacesAndTexts)
{
    FakeDesktop desktop;
    // Built without FakeDesktop being consulted for a show, so no show-time placement changes the
    // geometries checked here.
    TForm_FileCrypt form; // not shown: the positions of the window description
    struct Row
    {
        const char *name;
        const char *parent;
        QRect geometry;
        const char *text;
    };
    // Each row gives a control's object name, its parent's object name, its geometry relative to
    // that parent and, where not nullptr, its text.
    const Row rows[] = {
        {"Pn_Ver_oder_Entschluesseln", "TForm_FileCrypt", {8, 5, 688, 251}, nullptr},
        {"Label22", "Pn_Ver_oder_Entschluesseln", {64, 18, 340, 23}, "Ver- oder Entschlüsseln einer Datei"},
        {"BT_Cry_File", "Pn_Ver_oder_Entschluesseln", {16, 48, 450, 25}, "Verschlüsseln einer Datei"},
        {"BT_De_Cry_File", "Pn_Ver_oder_Entschluesseln", {16, 80, 450, 25}, "Entschlüsseln einer Datei"},
        {"Memo11", "Pn_Ver_oder_Entschluesseln", {16, 120, 660, 120}, nullptr},
        {"Bt_File_cry_abbrechen", "Pn_Ver_oder_Entschluesseln", {488, 80, 115, 25}, "Ende"},
        {"Pn_FileDeCrypt", "TForm_FileCrypt", {8, 576, 688, 245}, nullptr},
        {"Bt_DeCryFile_waehlen", "Pn_FileDeCrypt", {8, 35, 424, 25}, "Wählen Sie jetzt bitte eine Datei aus . . ."},
        {"Elem_Ed_DeCry_PW", "Pn_FileDeCrypt", {8, 124, 264, 21}, ""},
        {"Elem_Bt_File_Decrypten", "Pn_FileDeCrypt", {288, 120, 332, 25}, "Datei entschlüsseln"},
        {"Bt_Decry_abbrechen", "Pn_FileDeCrypt", {459, 32, 151, 25}, "Abbrechen"},
        {"Elem_Lb_Pfad_DeCryfile", "Pn_FileDeCrypt", {16, 80, 10, 15}, "--"},
        {"Elem_Lb_PW_Eingabe4", "Pn_FileDeCrypt", {8, 101, 211, 15}, "Bitte geben sie nun das Passwort ein:"},
        {"Label21", "Pn_FileDeCrypt", {16, 8, 244, 23}, "Entschlüsseln einer Datei"},
        {"Pn_FileCrypt", "TForm_FileCrypt", {696, 576, 688, 245}, nullptr},
        {"Bt_CryFile_waehlen", "Pn_FileCrypt", {16, 48, 434, 25}, "Wählen Sie jetzt bitte eine Datei aus . . ."},
        {"Elem_Lb_Pfad_Cryfile", "Pn_FileCrypt", {16, 88, 10, 15}, "--"},
        {"Elem_Ed_FilePW_1", "Pn_FileCrypt", {9, 176, 259, 21}, ""},
        {"Elem_Ed_FilePW_2", "Pn_FileCrypt", {8, 208, 256, 21}, ""},
        {"Elem_Bt_File_crypten", "Pn_FileCrypt", {280, 208, 339, 25}, "Datei verschlüsseln"},
        {"Bt_Filecrypt_abbrechen", "Pn_FileCrypt", {473, 48, 144, 25}, "Abbrechen"},
        {"Label20", "Pn_FileCrypt", {16, 16, 245, 23}, "Verschlüsseln einer Datei"},
        {"Elem_Lb_PW_Eingabe", "Pn_FileCrypt", {9, 152, 259, 15}, "Bitte geben sie nun das Passwort zweimal ein:"},
        {"Elem_Lb_PW_Eingabe1", "Pn_FileCrypt", {279, 166, 303, 15}, "Ihre Originaldatei bleibt erhalten und unverschlüsselt!"},
        {"Elem_Lb_PW_Eingabe2", "Pn_FileCrypt", {280, 182, 339, 15}, "Bei Bedarf löschen Sie diese bitte auf Betriebssystemebene"},
        {"Panel1", "Pn_FileCrypt", {279, 128, 272, 35}, nullptr},
        {"RadioButton1", "Panel1", {16, 6, 100, 26}, "ASCII codiert"},
        {"RadioButton2", "Panel1", {144, 6, 102, 26}, "Binär codiert"},
        {"Memo1", "TForm_FileCrypt", {8, 264, 688, 256}, nullptr},
        {"Bt_wiki_GPG", "TForm_FileCrypt", {416, 484, 115, 25}, "zum Wiki GPG"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Found by object name, so every control must carry its name. ASSERT_NE returns from the
        // whole test, so the first missing control ends the test.
        auto *control = form.findChild<QWidget *>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        // expandedTo takes the larger of the two sizes in each dimension. A label described as
        // 10x15 whose sizeHint is 60x17 must therefore be 60x17, while its position must match
        // exactly.
        if (auto *label = qobject_cast<QLabel *>(control)) {
            // Sized to its text: the described size, or more where the font needs it.
            EXPECT_EQ(label->pos(), row.geometry.topLeft());
            EXPECT_EQ(label->size(), row.geometry.size().expandedTo(label->sizeHint()));
        } else {
            EXPECT_EQ(control->geometry(), row.geometry);
        }
        // The "text" property covers labels, buttons, radio buttons and line edits alike; the
        // memos have nullptr and are checked in their own test.
        if (row.text) {
            EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(row.text));
        }
    }

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kellerbuch   FileCrypt"));
    // ASCII is the default choice, and only the lower memo can be edited.
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton2->isChecked());
    EXPECT_TRUE(form.Memo11->isReadOnly());
    EXPECT_FALSE(form.Memo1->isReadOnly());

    // Children of the window, later ones above earlier ones.
    QStringList stacking;
    // Raising a widget moves it to the end of its parent's child list, so the order of widget
    // children is their stacking order from bottom to top.
    for (QObject *child : form.children())
        if (child->isWidgetType())
            stacking << child->objectName();
    EXPECT_EQ(stacking, (QStringList{"Pn_Ver_oder_Entschluesseln", "Pn_FileDeCrypt", "Pn_FileCrypt", "Memo1", "Bt_wiki_GPG"}));

    // Tab order: the window's children by TabOrder, each panel's controls by theirs.
    const QStringList tabOrder{"Bt_CryFile_waehlen", "Elem_Ed_FilePW_1", "Elem_Ed_FilePW_2", "Elem_Bt_File_crypten",
                               "Bt_Filecrypt_abbrechen", "RadioButton1", "RadioButton2", "Bt_DeCryFile_waehlen",
                               "Elem_Ed_DeCry_PW", "Elem_Bt_File_Decrypten", "Bt_Decry_abbrechen", "BT_Cry_File",
                               "BT_De_Cry_File", "Memo11", "Bt_File_cry_abbrechen", "Memo1", "Bt_wiki_GPG"};
    // Walks the focus chain once round from the first control, keeping only the listed names, so
    // widgets that are not listed do not disturb the comparison.
    QStringList chain;
    QWidget *w = form.Bt_CryFile_waehlen;
    do {
        if (tabOrder.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form.Bt_CryFile_waehlen);
    EXPECT_EQ(chain, tabOrder);
}

TEST(EncryptionWindowLayout, ColoursAndFonts)
{
    FakeDesktop desktop;
    TForm_FileCrypt form;
    struct Row
    {
        const char *name;
        QPalette::ColorRole role;
        QRgb rgb;
    };
    // Each row gives the palette role and the colour expected for it, as RGB.
    const Row rows[] = {
        {"TForm_FileCrypt", QPalette::Window, 0xF0F0FD},
        {"Pn_Ver_oder_Entschluesseln", QPalette::Window, 0xD6D6FB},
        {"Pn_FileDeCrypt", QPalette::Window, 0xD7EDD7},
        {"Pn_FileCrypt", QPalette::Window, 0xF4E1E1},
        {"Panel1", QPalette::Window, 0xEC8B8B},
        {"Memo11", QPalette::Base, 0xE5E5F8},
        {"Memo1", QPalette::Base, 0xD6D6FB},
        {"Elem_Lb_Pfad_Cryfile", QPalette::Window, 0xFF0000},
        {"Elem_Lb_Pfad_DeCryfile", QPalette::Window, 0xFF0000},
        {"Label22", QPalette::WindowText, 0x0000FF},
        {"Label21", QPalette::WindowText, 0x008000},
        {"Label20", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe4", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe1", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe2", QPalette::WindowText, 0xFF0000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The window is not its own child, so it is looked up separately.
        QWidget *w = row.name == QLatin1String("TForm_FileCrypt") ? &form : form.findChild<QWidget *>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        // The mask drops alpha, so only the RGB parts are compared.
        EXPECT_EQ(w->palette().color(row.role).rgb() & 0xFFFFFF, row.rgb);
        // A child's Window colour is painted only when it fills its own background; the window
        // itself is painted by default.
        if (row.role == QPalette::Window && w != &form) {
            EXPECT_TRUE(w->autoFillBackground());
        }
    }
    for (QLabel *title : {form.Label20, form.Label21, form.Label22}) {
        SCOPED_TRACE(title->objectName().toStdString());
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(title->font().pixelSize(), 20);
    }
    // Five characters typed into each password field must display as five asterisks.
    for (QLineEdit *edit : {form.Elem_Ed_FilePW_1, form.Elem_Ed_FilePW_2, form.Elem_Ed_DeCry_PW}) {
        edit->setText(QStringLiteral("abcde"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->displayText(), QStringLiteral("*****"));
    }
}

TEST(EncryptionWindowLayout, MemoTextsToTheCharacter)
{
    FakeDesktop desktop;
    TForm_FileCrypt form;
    // Continuation lines in Memo11 begin with 31 spaces, aligning them under the text of the line
    // above.
    const QString indent(31, QLatin1Char(' '));
    EXPECT_EQ(form.Memo11->toPlainText().split(QLatin1Char('\n')),
              (QStringList{
                  "Ver-/Entschlüsseln Sie hier eine beliebige Datei auf Ihrer Festplatte.",
                  "",
                  "Im ASCII-Format verschlüsselte Dateien enthalten \"lesbaren\" Text. Der Inhalt kann deshalb z.B. in eine e-mail",
                  indent + "kopiert und so  verschickt werden.          ( Dateiendung:  xxx__kelcry_asc.txt )",
                  "Im Binär-Format verschlüsselte Dateien sind geringfügig kleiner als ASCII-verschlüsselte Dateien.",
                  indent + "( Dateiendung:  xxx__kelcry.bin )",
                  "Dateiendung der entschlüsselten Datei:  xxx__kel.decry",
              }));

    // 17 lines, the last one empty because the text ends with a newline.
    const QStringList notice = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(notice.size(), 17);
    EXPECT_TRUE(notice[1].contains(QLatin1String("C++")) && notice[1].contains(QLatin1String("Qt")));
    EXPECT_TRUE(notice[1].endsWith(QLatin1String("Es nutzt das")));
    EXPECT_EQ(notice[5], QStringLiteral("https://www.gnu.de/documents/gpl.de.html - https://www.gnupg.org/index.de.html "));
    EXPECT_TRUE(notice[15].startsWith(QLatin1String("Belegwerk-Projekt (Autor)   e-mail: belegwerk@example.org   ")));
    EXPECT_TRUE(notice[15].endsWith(QString(20, QLatin1Char(' ')) + QLatin1String("V: 0.9.5_151103")));
    const QStringList fixed{
        "",
        notice[1],
        "Programm \"GPG\", das wohl bedeutsamste und anerkannteste Verschlüsselungsprogramm als eigenständiges",
        "\"externes\" Programm in unveränderter Form. In dieser Software selbst ist KEIN Programmcode von \"GPG",
        "enthalten.  Die Lizenzbedingungen für \"GPG\" finden Sie hier:",
        notice[5],
        "",
        "Sehr gerne dürfen Sie dieses Programm auch weiterempfehlen und auch weiterverbreiten. Jedoch darf dieses",
        "Programm nicht verändert werden, insbesondere nicht dieser Text und der Name des Autors.",
        "",
        "Die Nutzung des Programmsgeschieht auf eigene Gefahr und Verantwortung. Weder Programmautor noch eine",
        "Person, die dieses Programm anbietet und verbreitet, kann für Nutzungsschäden haftbar gemachtwerden.",
        "",
        "Nur wenn Sie mit diesen Nutzungsbedingungen einverstanden sind, dann fahren Sie fort.",
        "Viel Spaß!!",
        notice[15],
        "",
    };
    EXPECT_EQ(notice, fixed);
}

TEST(EncryptionWindowLayout, FixedSizeAndPlacedAtEveryShowing)
{
    Harness h;
    // Equal minimum and maximum sizes make the window impossible to resize.
    EXPECT_EQ(h.form.minimumSize(), QSize(710, 530));
    EXPECT_EQ(h.form.maximumSize(), QSize(710, 530));
    EXPECT_EQ(h.form.size(), QSize(710, 530));
    EXPECT_EQ(h.form.pos(), QPoint(100, 100));
    // Moving, hiding and showing again must restore (100, 100), so the position is set on every
    // showing, not only the first.
    h.form.move(300, 250);
    h.form.hide();
    h.form.show();
    EXPECT_EQ(h.form.pos(), QPoint(100, 100));
}

// --- States and transitions ---------------------------------------------------

TEST(EncryptionWindowStates, Transitions)
{
    using Step = std::function<void(Harness &)>;
    // Each row runs steps on a fresh Harness, then compares state(), the shown texts and, if more
    // is set, further checks.
    struct Row
    {
        const char *name;
        Step steps;
        std::string state;
        QStringList shown;
        Step more = nullptr; // further checks
    };
    // Creates report.pdf in the row's own harness directory. Rows capture it by reference, which
    // is fine because rows and lambda live in this scope.
    const auto file = [](Harness &h) { return h.file(QStringLiteral("report.pdf"), "data"); };
    const Row rows[] = {
        {"showing starts at the choice", [](Harness &) {}, "Choice", {}},
        {"encrypt opens its panel with ASCII preset",
         [](Harness &h) {
             // Binary is chosen before the panel opens, to show that opening the panel resets the
             // choice to ASCII.
             h.form.RadioButton2->setChecked(true);
             h.form.BT_Cry_File->click();
         },
         "Encrypt-no-file", {}, [](Harness &h) { EXPECT_TRUE(h.form.RadioButton1->isChecked()); }},
        {"decrypt opens its panel", [](Harness &h) { h.form.BT_De_Cry_File->click(); }, "Decrypt-no-file", {}},
        {"file chosen for encryption",
         [&](Harness &h) { h.chooseToEncrypt(file(h)); },
         "Encrypt-file-chosen", {},
         [](Harness &h) {
             EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), h.dir.path() + QStringLiteral("/report.pdf"));
             EXPECT_GT(h.form.Elem_Lb_Pfad_Cryfile->width(), 10); // grows with its caption
             EXPECT_EQ(h.form.focusWidget(), h.form.Elem_Ed_FilePW_1);
             EXPECT_EQ(h.desktop.fileDialogDirs, QStringList{QStringLiteral("/home/")});
         }},
        {"encryption file dialog cancelled", [](Harness &h) { h.chooseToEncrypt(QString()); }, "Choice",
         {"message:" + kCancelled}},
        {"encryption Abbrechen",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             // Leaves text in a field, so the Choice result also proves that Abbrechen empties it.
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abc"));
             h.form.Bt_Filecrypt_abbrechen->click();
         },
         "Choice", {}},
        {"another file empties the passwords",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abcde"));
             h.form.Elem_Ed_FilePW_2->setText(QStringLiteral("abcde"));
             // The chooser is clicked again without reopening the panel, so only the chooser
             // itself can have emptied the passwords.
             h.desktop.files.enqueue(h.file(QStringLiteral("other.txt"), "x"));
             h.form.Bt_CryFile_waehlen->click();
         },
         "Encrypt-file-chosen", {},
         [](Harness &h) {
             EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), h.dir.path() + QStringLiteral("/other.txt"));
             EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
             EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
         }},
        {"file chosen for decryption",
         [&](Harness &h) { h.chooseToDecrypt(file(h)); },
         "Decrypt-file-chosen", {},
         [](Harness &h) { EXPECT_EQ(h.form.focusWidget(), h.form.Elem_Ed_DeCry_PW); }},
        {"decryption file dialog cancelled", [](Harness &h) { h.chooseToDecrypt(QString()); }, "Choice",
         {"message:" + kCancelled}},
        {"decryption Abbrechen",
         [&](Harness &h) {
             h.chooseToDecrypt(file(h));
             h.form.Bt_Decry_abbrechen->click();
         },
         "Choice", {}},
        {"wiki button changes nothing",
         [&](Harness &h) {
             h.chooseToDecrypt(file(h));
             // The link is opened through the desktop, and the panel and chosen file stay as they
             // were.
             h.form.Bt_wiki_GPG->click();
         },
         "Decrypt-file-chosen", {},
         [](Harness &h) {
             EXPECT_EQ(h.desktop.openedUrls, QStringList{QStringLiteral("https://de.wikipedia.org/wiki/GNU_Privacy_Guard")});
         }},
        {"Escape does not close the window",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             // A QDialog normally closes on Escape; the window must ignore the key and keep its
             // file.
             QTest::keyClick(&h.form, Qt::Key_Escape);
         },
         "Encrypt-file-chosen", {}},
        {"Ende closes",
         [](Harness &h) { h.form.Bt_File_cry_abbrechen->click(); },
         "Closed", {},
         [](Harness &h) {
             EXPECT_EQ(h.form.Pn_FileCrypt->x(), 6900);
             EXPECT_EQ(h.form.Pn_FileDeCrypt->x(), 7000);
         }},
        {"closed from the encryption panel, shown again",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             h.form.RadioButton2->setChecked(true);
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abc"));
             // close() instead of Ende; the panel must already be parked while the window is
             // hidden, not only when it is shown again.
             h.form.close();
             EXPECT_FALSE(h.form.isVisible());
             EXPECT_EQ(h.form.Pn_FileCrypt->x(), 6900);
             h.form.show();
         },
         "Choice", {},
         [](Harness &h) {
             // After showing again, the earlier binary choice must not survive into the reopened
             // panel.
             h.form.BT_Cry_File->click();
             EXPECT_TRUE(h.form.RadioButton1->isChecked());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Harness per row, so no state carries over; SCOPED_TRACE names the failing row.
        Harness h;
        row.steps(h);
        EXPECT_EQ(h.state(), row.state);
        EXPECT_EQ(h.shownTexts(), row.shown);
        if (row.more)
            row.more(h);
    }
}

TEST(EncryptionWindowStates, ModalRunEndsWithTheCancelResult)
{
    // Both the Ende button and a plain close must end exec() the same way.
    const std::function<void(TForm_FileCrypt &)> closers[] = {
        [](TForm_FileCrypt &form) { form.Bt_File_cry_abbrechen->click(); },
        [](TForm_FileCrypt &form) { form.close(); },
    };
    for (const auto &closeWindow : closers) {
        Harness h;
        // Hidden first, so that exec() shows the window itself, as a caller would.
        h.form.hide();
        // The single shot fires inside exec()'s event loop; without it the test would block in
        // exec() forever. The form as receiver ties the timer to the form's lifetime.
        QTimer::singleShot(0, &h.form, [&] {
            h.form.BT_De_Cry_File->click();
            closeWindow(h.form);
        });
        // Either way of closing ends the run with Rejected and leaves the decryption panel parked
        // at its away position.
        EXPECT_EQ(h.form.exec(), QDialog::Rejected);
        EXPECT_FALSE(h.form.isVisible());
        EXPECT_EQ(h.form.Pn_FileDeCrypt->x(), 7000);
    }
}

// --- Password check -------------------------------------------------------------

TEST(EncryptionWindowPasswordCheck, LengthInBytesAndExactEquality)
{
    struct Row
    {
        const char *name;
        QString first;
        QString second;
        bool passes;
    };
    // Worked byte counts against the minimum of 5: "ääb" is 3 characters but 2+2+1 = 5 UTF-8
    // bytes, so it passes; "§§" is 2 characters and 2+2 = 4 bytes, so it is refused.
    const Row rows[] = {
        {"four equal characters", "abcd", "abcd", false},
        {"five equal characters", "abcde", "abcde", true},
        {"letter case differs", "abcde", "abcdE", false},
        {"second entry empty", "abcde", "", false},
        {"three characters of five bytes", "ääb", "ääb", true},
        {"two characters of four bytes", "§§", "§§", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new scripted gpg per row, so ran() reflects only this row's run.
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        // Declined, so no directory is opened after a successful run.
        h.desktop.answers.enqueue(false); // the question after a run
        h.encrypt(input, row.first, row.second, /*binary=*/true);
        EXPECT_EQ(gpg.ran(), row.passes);
        // The fields and the global Cry_PW must be empty after the check, whether it passed or
        // not.
        EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
        EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
        EXPECT_TRUE(Cry_PW.isEmpty());
        if (row.passes) {
            // The passphrase arrives on stdin as UTF-8 with exactly one trailing newline.
            EXPECT_EQ(gpg.input(), row.first.toUtf8() + '\n');
            EXPECT_EQ(h.state(), "Choice");
            EXPECT_EQ(h.shownTexts(), QStringList{"question:" + encryptedQuestion(input + "__kelcry.bin")});
        } else {
            // A refusal asks no question, so the queued answer is unused and dropped.
            h.desktop.answers.clear();
            // A refusal goes back to the encryption panel without a file: the path label shows
            // "--" again, but the ASCII or binary choice is kept.
            EXPECT_EQ(h.state(), "Encrypt-no-file");
            EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), QStringLiteral("--"));
            EXPECT_TRUE(h.form.RadioButton2->isChecked()); // the radio choice survives
            EXPECT_EQ(h.shownTexts(), QStringList{"message:" + kRefused});
        }
    }
}

// --- Key table ------------------------------------------------------------------

TEST(EncryptionWindowKeys, KeyTable)
{
    enum class Panel { Encrypt, Decrypt };
    // None: only the focus moves and the fields keep their text. Emptied: the focus moves and the
    // fields are emptied. Check: the encryption check runs. Run: decryption runs gpg.
    enum class Effect { None, Emptied, Check, Run };
    struct Row
    {
        const char *name;
        Panel panel;
        const char *control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *focus; // where the focus ends
        Effect effect;
    };
    // Tab handling belongs to the window, not to Qt's focus chain: Shift+Tab in the first field
    // still moves forward, and Tab on a run button wraps back to the first field and empties the
    // fields.
    const Row rows[] = {
        {"Tab in first field", Panel::Encrypt, "Elem_Ed_FilePW_1", Qt::Key_Tab, {}, "Elem_Ed_FilePW_2", Effect::None},
        {"Shift+Tab in first field", Panel::Encrypt, "Elem_Ed_FilePW_1", Qt::Key_Backtab, Qt::ShiftModifier, "Elem_Ed_FilePW_2", Effect::None},
        {"Enter in first field", Panel::Encrypt, "Elem_Ed_FilePW_1", Qt::Key_Return, {}, "Elem_Ed_FilePW_2", Effect::None},
        {"Tab in second field", Panel::Encrypt, "Elem_Ed_FilePW_2", Qt::Key_Tab, {}, "Elem_Bt_File_crypten", Effect::None},
        {"Enter in second field", Panel::Encrypt, "Elem_Ed_FilePW_2", Qt::Key_Return, {}, nullptr, Effect::Check},
        {"keypad Enter in second field", Panel::Encrypt, "Elem_Ed_FilePW_2", Qt::Key_Enter, Qt::KeypadModifier, nullptr, Effect::Check},
        {"Tab on encrypt button", Panel::Encrypt, "Elem_Bt_File_crypten", Qt::Key_Tab, {}, "Elem_Ed_FilePW_1", Effect::Emptied},
        {"Shift+Tab on encrypt button", Panel::Encrypt, "Elem_Bt_File_crypten", Qt::Key_Backtab, Qt::ShiftModifier, "Elem_Ed_FilePW_1", Effect::Emptied},
        {"Enter on encrypt button", Panel::Encrypt, "Elem_Bt_File_crypten", Qt::Key_Return, {}, nullptr, Effect::Check},
        {"Tab in decryption field", Panel::Decrypt, "Elem_Ed_DeCry_PW", Qt::Key_Tab, {}, "Elem_Bt_File_Decrypten", Effect::None},
        {"Enter in decryption field", Panel::Decrypt, "Elem_Ed_DeCry_PW", Qt::Key_Return, {}, nullptr, Effect::Run},
        {"Tab on decrypt button", Panel::Decrypt, "Elem_Bt_File_Decrypten", Qt::Key_Tab, {}, "Elem_Ed_DeCry_PW", Effect::Emptied},
        {"Shift+Tab on decrypt button", Panel::Decrypt, "Elem_Bt_File_Decrypten", Qt::Key_Backtab, Qt::ShiftModifier, "Elem_Ed_DeCry_PW", Effect::Emptied},
        {"Enter on decrypt button", Panel::Decrypt, "Elem_Bt_File_Decrypten", Qt::Key_Return, {}, nullptr, Effect::Run},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        QList<QLineEdit *> fields;
        if (row.panel == Panel::Encrypt) {
            h.chooseToEncrypt(input);
            fields = {h.form.Elem_Ed_FilePW_1, h.form.Elem_Ed_FilePW_2};
        } else {
            h.chooseToDecrypt(input);
            fields = {h.form.Elem_Ed_DeCry_PW};
        }
        // "abc" is 3 bytes, so every Check row ends in the refusal. Decryption has no length
        // check, so Run rows start gpg with it.
        for (QLineEdit *field : fields)
            field->setText(QStringLiteral("abc"));
        auto *control = h.form.findChild<QWidget *>(QString::fromLatin1(row.control));
        control->setFocus();
        // Only a run asks a question afterwards; declining it keeps the desktop from opening a
        // directory.
        if (row.effect == Effect::Run)
            h.desktop.answers.enqueue(false);

        QTest::keyClick(control, row.key, row.modifiers);

        // The focus is checked only where a row gives it, because after a check or run the panel
        // itself changes.
        if (row.focus) {
            ASSERT_NE(h.form.focusWidget(), nullptr);
            EXPECT_EQ(h.form.focusWidget()->objectName(), QString::fromLatin1(row.focus));
        }
        // Every effect except None empties the fields: a refusal empties them, and so does
        // finishing a run.
        for (QLineEdit *field : fields)
            EXPECT_EQ(field->text().isEmpty(), row.effect != Effect::None);
        // A consumed key has no further effect: exactly one check or run.
        EXPECT_EQ(h.shownTexts(), row.effect == Effect::Check ? QStringList{"message:" + kRefused}
                                  : row.effect == Effect::Run ? QStringList{"question:" + decryptedQuestion(input + "__kel.decry")}
                                                              : QStringList{});
        // gpg runs only for Run rows; a Check refusal never starts it.
        EXPECT_EQ(gpg.ran(), row.effect == Effect::Run);
    }
}

// --- Character filter -----------------------------------------------------------

TEST(EncryptionWindowKeys, CharacterFilterOnTypedText)
{
    // Typed text passes through the character filter as key events, input-method text as a commit
    // string, and pasted text is not filtered.
    enum class Input { Typed, InputMethod, Pasted };
    struct Row
    {
        const char *name;
        Input how;
        QString input;
        QString expected;
    };
    // Typed text keeps only ASCII letters, digits and the signs in the second row; for example "a
    // b-c" becomes "abc". Both ä and anything beyond Latin-1 are dropped.
    const Row rows[] = {
        {"letters and digits", Input::Typed, "azAZ09", "azAZ09"},
        {"permitted signs", Input::Typed, "!#$%&()+/=?§", "!#$%&()+/=?§"},
        {"space", Input::Typed, " ", ""},
        {"hyphen", Input::Typed, "-", ""},
        {"umlaut", Input::Typed, "ä", ""},
        {"other signs", Input::Typed, "\"'`@*,.:;<>[\\]^_{|}~", ""},
        {"beyond Latin-1", Input::Typed, "€ß😀", ""},
        {"mixed", Input::Typed, "a b-c", "abc"},
        {"umlaut from an input method", Input::InputMethod, "ä", ""},
        {"input method, mixed", Input::InputMethod, "xäy", "xy"},
        {"input method, permitted", Input::InputMethod, "§a", "§a"},
        {"pasting is not filtered", Input::Pasted, "a b-ä\"", "a b-ä\""},
    };
    Harness h;
    // Called so that all three fields take input at once; each row then clears its field before
    // entering text.
    h.form.Alle_EingabeFelder_enabeln();
    for (QLineEdit *edit : {h.form.Elem_Ed_FilePW_1, h.form.Elem_Ed_FilePW_2, h.form.Elem_Ed_DeCry_PW}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(edit->objectName().toStdString() + ": " + row.name);
            edit->clear();
            switch (row.how) {
            case Input::Typed:
                // One key event per code point, carrying Key_unknown and the character as its
                // text, so the filter must decide from the text. toUcs4 keeps the emoji, two
                // UTF-16 units, as a single event.
                for (const uint c : row.input.toUcs4()) {
                    const char32_t character = c;
                    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&character, 1), Qt::NoModifier);
                }
                break;
            case Input::InputMethod: {
                // The whole commit string arrives in one event, and the filter removes only the
                // refused characters: "xäy" becomes "xy".
                QInputMethodEvent event;
                event.setCommitString(row.input);
                QCoreApplication::sendEvent(edit, &event);
                break;
            }
            case Input::Pasted:
                QGuiApplication::clipboard()->setText(row.input);
                // Ctrl+V inserts the clipboard text unchanged, spaces, hyphen, umlaut and quote
                // included.
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                break;
            }
            EXPECT_EQ(edit->text(), row.expected);
        }
        // Backspace passes.
        edit->setText(QStringLiteral("ab"));
        // Backspace has no text of its own and must not be blocked by the filter.
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QStringLiteral("a"));
    }
}

// --- The runner with a stand-in gpg ---------------------------------------------

TEST(GpgRunnerStandIn, ArgumentsPassphraseAndOutcome)
{
    // No means no earlier output exists. Replace means one exists and the user answers yes. Keep
    // means one exists and the user answers no.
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
    // Options every run starts with; replacing an existing output adds --yes, so gpg overwrites
    // without asking.
    const QStringList batch{"--batch", "--pinentry-mode", "loopback"};
    const QStringList replace = batch + QStringList{"--yes"};
    // Exit status and output file decide the outcome together: status 2 with an output, and status
    // 0 without one, both count as failure. A failed decryption returns to its no-file panel,
    // while a failed encryption returns to the choice.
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
    // Spaces, quotes and an umlaut show that the passphrase reaches gpg unchanged, which only
    // holds if it avoids any shell or argument quoting.
    const QString passphrase = QStringLiteral("Pass wort \"mit\" 'Zeichen' ä");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        // Set after the scripted gpg is created and restored before it goes; the gpg child
        // inherits both values.
        ScopedEnv status("BELEGWERK_STANDIN_STATUS", row.status);
        ScopedEnv writes("BELEGWERK_STANDIN_OUTPUT", row.writesOutput ? "1" : "0");
        Harness h;
        // Spaces and quotes in the file name show that each argument is passed to gpg as a
        // separate list item.
        const QString input = h.file(QStringLiteral("a b \"c\" 'd'.pdf"), "data");
        // Outputs are named by appending to the whole input name, for example "x.pdf" becomes
        // "x.pdf__kelcry_asc.txt" with ASCII armour.
        const QString output = input + (row.decrypt ? "__kel.decry" : row.binary ? "__kelcry.bin" : "__kelcry_asc.txt");
        QStringList expectedShown;
        // The replace question comes before the run, so its text is the first expected item.
        if (row.existing != Existing::No) {
            h.file(QFileInfo(output).fileName(), "earlier");
            h.desktop.answers.enqueue(row.existing == Existing::Replace);
            expectedShown << "question:" + replaceQuestion(output);
        }
        // A success asks whether to open the directory; yes makes the window open dir with a
        // trailing slash.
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
        // An empty outcome means gpg must not be started at all.
        const bool ran = QLatin1String(row.outcome) != QLatin1String("");
        ASSERT_EQ(gpg.ran(), ran);
        if (!ran) {
            // When the user keeps the earlier output, its contents stay untouched.
            EXPECT_EQ(readAll(output), QByteArray("earlier"));
            continue;
        }
        const QStringList request = row.decrypt ? QStringList{"-d"} : row.binary ? QStringList{"-c"} : QStringList{"-c", "-a"};
        // For ASCII encryption this gives: --batch, --pinentry-mode, loopback, --passphrase-fd, 0,
        // -c, -a, -o, output, input.
        const QStringList expected = row.options + QStringList{"--passphrase-fd", "0"} + request + QStringList{"-o", output, input};
        EXPECT_EQ(gpg.arguments(), expected);
        EXPECT_EQ(gpg.input(), passphrase.toUtf8() + '\n');
        // "wort" is a piece of the passphrase, so finding it in the environment or any argument
        // would show the passphrase leaked outside stdin.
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
    // The script waits until this file exists, holding gpg in its run while the test inspects the
    // busy dialog.
    const QString go = gpg.path(QStringLiteral("go"));
    ScopedEnv wait("BELEGWERK_STANDIN_WAIT", QFile::encodeName(go));
    Harness h;
    QString label;
    bool cancelButton = true;
    QTimer poll;
    // The timer fires inside the event loop the window runs while gpg works, looking every 10 ms
    // for a modal progress dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *busy = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            label = busy->labelText();
            // A dialog without any push button child has no cancel button.
            cancelButton = busy->findChild<QPushButton *>() != nullptr;
            // Both close() and Escape are tried; the dialog must still be visible afterwards.
            busy->close(); // the user cannot take it away
            QTest::keyClick(busy, Qt::Key_Escape);
            EXPECT_TRUE(busy->isVisible());
            // Polling stops first, then the go file releases the script. Without it the script
            // would go on only after its 400 polls.
            poll.stop();
            writeFile(go, "");
        }
    });
    poll.start(10);
    h.desktop.answers.enqueue(false);
    h.decrypt(h.file(QStringLiteral("a.txt"), "data"), QStringLiteral("geheim"));
    // After the run no modal widget is left and the window is back at the choice.
    EXPECT_EQ(label, QStringLiteral("GPG arbeitet … bitte warten."));
    EXPECT_FALSE(cancelButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(h.state(), "Choice");
}

TEST(EncryptionWindowSecrets, FieldBuffersAreWipedWhenEmptied)
{
    Harness h;
    h.chooseToEncrypt(h.file(QStringLiteral("a.txt"), "data"));
    // Typed key by key, so the field builds its own buffer from the letters the filter lets
    // through.
    QTest::keyClicks(h.form.Elem_Ed_FilePW_1, QStringLiteral("Geheim"));
    // The copy shares the field's implicitly shared buffer. When the window overwrites that buffer
    // in place, the copy sees the 6 characters as zeros, which is why Harness::enter always gives
    // the field a buffer of its own.
    const QString sharesTheFieldsBuffer = h.form.Elem_Ed_FilePW_1->text();
    h.form.Alle_EingabeFelder_leeren();
    EXPECT_EQ(sharesTheFieldsBuffer, QString(6, QChar(0)));
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    // The undo history is cleared as well, so undo cannot bring the password back.
    EXPECT_FALSE(h.form.Elem_Ed_FilePW_1->isUndoAvailable());
}

// --- The runner with the real gpg -------------------------------------------------

TEST(GpgRunnerReal, RoundTrips)
{
    QByteArray binary;
    // 3000 bytes of (i * 7) & 0xFF cycle through every byte value, zero and invalid UTF-8
    // included; for example i = 37 gives 259 & 255 = 3.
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
    // Symmetric encryption needs no keys, so the empty keyring from GpgHome is enough for every
    // row.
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
        // Answered yes, so the window opens the output's directory, as checked below.
        h.desktop.answers.enqueue(true);
        h.encrypt(input, row.passphrase, row.passphrase, row.binary);
        EXPECT_EQ(h.shownTexts(), QStringList{"question:" + encryptedQuestion(encrypted)});
        EXPECT_EQ(h.desktop.openedDirectories, QStringList{h.dir.path() + '/'});
        // Only ASCII armour starts with the PGP message header; binary output must not.
        EXPECT_EQ(readAll(encrypted).startsWith("-----BEGIN PGP MESSAGE-----"), !row.binary);
        // The input file itself is left as it was.
        EXPECT_EQ(readAll(input), row.content);

        // Cleared so the decryption's question is compared on its own.
        h.desktop.shown.clear();
        h.desktop.answers.enqueue(false);
        h.decrypt(encrypted, row.passphrase);
        // The decryption suffix is appended to the encrypted name, for example
        // "p.txt__kelcry.bin__kel.decry".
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
    // Encrypted with the right password, so the first loop case fails only on the password.
    const QString encrypted = plain + QStringLiteral("__kelcry_asc.txt");
    ASSERT_TRUE(QFile::exists(encrypted));

    // A wrong password and an input that was never encrypted give the same message, return to the
    // no-file panel, leave no output file and empty Cry_PW.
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
    // Declined, so the first run opens no directory.
    h.desktop.answers.enqueue(false);
    h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));
    const QByteArray first = readAll(output);
    ASSERT_FALSE(first.isEmpty());

    // No: nothing runs, no failure message, back at the choice.
    h.desktop.shown.clear();
    // Answering no to the replace question: the file is untouched and the window returns to the
    // choice.
    h.desktop.answers.enqueue(false);
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), QStringList{"question:" + replaceQuestion(output)});
    EXPECT_EQ(readAll(output), first);
    EXPECT_EQ(h.state(), "Choice");

    // Yes: gpg replaces it (fresh salt, so other bytes), and the run counts.
    h.desktop.shown.clear();
    // Yes to replacing, then no to opening the directory.
    h.desktop.answers << true << false;
    h.encrypt(input, QStringLiteral("Anders12"), QStringLiteral("Anders12"));
    EXPECT_EQ(h.shownTexts(), (QStringList{"question:" + replaceQuestion(output), "question:" + encryptedQuestion(output)}));
    EXPECT_NE(readAll(output), first);

    h.desktop.answers.enqueue(false);
    // Decrypting with the new password proves the file on disk is the new ciphertext.
    h.decrypt(output, QStringLiteral("Anders12"));
    EXPECT_EQ(readAll(output + QStringLiteral("__kel.decry")), QByteArray("Inhalt"));
}

TEST(GpgRunnerReal, GpgMissingFromTheSearchPath)
{
    QTemporaryDir emptyBin;
    // PATH names only an empty directory, so gpg cannot be found. The harness is created
    // afterwards and destroyed first, within this PATH.
    ScopedEnv path("PATH", QFile::encodeName(emptyBin.path()));
    Harness h;
    const QString input = h.file(QStringLiteral("a.txt"), "data");
    // No answers are queued, because the only thing expected is an error.
    h.encrypt(input, QStringLiteral("Geheim12"), QStringLiteral("Geheim12"));

    ASSERT_EQ(h.desktop.shown.size(), 1);
    EXPECT_EQ(h.desktop.shown[0].kind, QStringLiteral("error"));
    // The error text includes the system's own message for a missing file.
    EXPECT_TRUE(h.desktop.shown[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    // The window stays as it was, its password edits emptied.
    EXPECT_EQ(h.state(), "Encrypt-file-chosen");
    EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), input);
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
    EXPECT_TRUE(Cry_PW.isEmpty());
    // No output file is created when gpg cannot be started.
    EXPECT_FALSE(QFile::exists(input + QStringLiteral("__kelcry_asc.txt")));
}

} // namespace
