// The encryption window driven offscreen: its states and transitions, the
// password check, the key table, the character filter and the wiping of the
// password fields. gpg is the stand-in that only records what it was given.
#include "support/EncryptionWindowHarness.h"
#include "support/GpgHome.h"
#include "support/QtPrinters.h"
#include "support/StandInGpg.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// --- States and transitions ---------------------------------------------------

TEST(EncryptionWindowStates, Transitions)
{
    using Step = std::function<void(Harness &)>;
    // Each row is one independent case. Its steps run on a fresh Harness, then the window's state
    // name and the texts shown to the user are compared, and the optional more callback adds
    // checks that only that row needs.
    struct Row
    {
        const char *name;
        Step steps;
        // The name Harness::state() reports, such as Choice, Encrypt-file-chosen or Closed.
        std::string state;
        // Every text shown during the row, each prefixed by its kind (message: or question:). An
        // empty list means nothing was shown.
        QStringList shown;
        Step more = nullptr; // further checks
    };
    // Creates report.pdf with the content data in the harness directory and returns its path. Rows
    // capture this lambda by reference, so it must outlive the rows array, which it does inside
    // this test.
    const auto file = [](Harness &h) { return h.file(QStringLiteral("report.pdf"), "data"); };
    const Row rows[] = {
        {"showing starts at the choice", [](Harness &) {}, "Choice", {}},
        {"encrypt opens its panel with ASCII preset",
         [](Harness &h) {
             // RadioButton2 is checked before the panel opens, so the check after the click proves
             // that opening the encryption panel resets the choice to RadioButton1.
             h.form.RadioButton2->setChecked(true);
             h.form.BT_Cry_File->click();
         },
         "Encrypt-no-file", {}, [](Harness &h) { EXPECT_TRUE(h.form.RadioButton1->isChecked()); }},
        {"decrypt opens its panel", [](Harness &h) { h.form.BT_De_Cry_File->click(); }, "Decrypt-no-file", {}},
        {"file chosen for encryption",
         [&](Harness &h) { h.chooseToEncrypt(file(h)); },
         "Encrypt-file-chosen", {},
         [](Harness &h) {
             // The label holds the full path: the harness directory joined with the file name,
             // e.g. <dir>/report.pdf.
             EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), h.dir.path() + QStringLiteral("/report.pdf"));
             EXPECT_GT(h.form.Elem_Lb_Pfad_Cryfile->width(), 10); // grows with its caption
             // After a file is chosen, the first password field takes the focus, ready for typing.
             EXPECT_EQ(h.form.focusWidget(), h.form.Elem_Ed_FilePW_1);
             // The file dialog was opened exactly once, starting in /home/, as h.desktop recorded
             // it.
             EXPECT_EQ(h.desktop.fileDialogDirs, QStringList{QStringLiteral("/home/")});
         }},
        {"encryption file dialog cancelled", [](Harness &h) { h.chooseToEncrypt(QString()); }, "Choice",
         {"message:" + kCancelled}},
        {"encryption Abbrechen",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abc"));
             // Abbrechen leaves the panel even with a password typed: the state returns to Choice
             // and nothing is shown.
             h.form.Bt_Filecrypt_abbrechen->click();
         },
         "Choice", {}},
        {"another file empties the passwords",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abcde"));
             h.form.Elem_Ed_FilePW_2->setText(QStringLiteral("abcde"));
             // The answer for the next file dialog is queued before the click, so
             // Bt_CryFile_waehlen gets other.txt without a user.
             h.desktop.files.enqueue(h.file(QStringLiteral("other.txt"), "x"));
             h.form.Bt_CryFile_waehlen->click();
         },
         "Encrypt-file-chosen", {},
         [](Harness &h) {
             EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), h.dir.path() + QStringLiteral("/other.txt"));
             // Choosing another file empties both password fields, although they held five equal
             // characters that would have passed the check.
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
             // The wiki button only asks the desktop to open a link; the decryption panel and its
             // chosen file stay as they were.
             h.form.Bt_wiki_GPG->click();
         },
         "Decrypt-file-chosen", {},
         [](Harness &h) {
             EXPECT_EQ(h.desktop.openedUrls, QStringList{QStringLiteral("https://de.wikipedia.org/wiki/GNU_Privacy_Guard")});
         }},
        {"Escape closes the window as its close button does",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             // Escape goes to whichever control holds the focus, here the first password field,
             // and must still close the whole window.
             QTest::keyClick(h.form.focusWidget(), Qt::Key_Escape);
         },
         "Closed", {},
         [](Harness &h) {
             // FormClose ran: the work panels are away.
             EXPECT_EQ(h.form.Pn_FileCrypt->x(), 6900);
             // The decryption panel also sits at its away position after closing, although only
             // the encryption panel was in view.
             EXPECT_EQ(h.form.Pn_FileDeCrypt->x(), 7000);
         }},
        {"Ende closes",
         [](Harness &h) { h.form.Bt_File_cry_abbrechen->click(); },
         "Closed", {},
         [](Harness &h) {
             // Ende from the choice panel leaves both work panels at the same away positions as
             // Escape from a work panel does.
             EXPECT_EQ(h.form.Pn_FileCrypt->x(), 6900);
             EXPECT_EQ(h.form.Pn_FileDeCrypt->x(), 7000);
         }},
        {"closed from the encryption panel, shown again",
         [&](Harness &h) {
             h.chooseToEncrypt(file(h));
             h.form.RadioButton2->setChecked(true);
             h.form.Elem_Ed_FilePW_1->setText(QStringLiteral("abc"));
             // close() runs with RadioButton2 checked and a password typed; show() afterwards must
             // start again at the choice.
             h.form.close();
             EXPECT_FALSE(h.form.isVisible());
             EXPECT_EQ(h.form.Pn_FileCrypt->x(), 6900);
             h.form.show();
         },
         "Choice", {},
         [](Harness &h) {
             h.form.BT_Cry_File->click();
             // Reopening the encryption panel after show() presets RadioButton1 again, so the
             // RadioButton2 choice made before closing is not kept.
             EXPECT_TRUE(h.form.RadioButton1->isChecked());
         }},
    };
    // Each row gets its own Harness, so no window state carries over between rows; SCOPED_TRACE
    // names the row in any failure.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        row.steps(h);
        EXPECT_EQ(h.state(), row.state);
        EXPECT_EQ(h.shownTexts(), row.shown);
        // Rows without further checks leave more as nullptr and skip this call.
        if (row.more)
            row.more(h);
    }
}

// Runs the window modally with exec() and closes it from inside the event loop by three routes.
// Each route must end exec() with QDialog::Rejected.
TEST(EncryptionWindowStates, ModalRunEndsWithTheCancelResult)
{
    // "Ende" from the choice; the close button, and Escape, from the
    // decryption panel.
    const std::function<void(TForm_FileCrypt &)> closers[] = {
        [](TForm_FileCrypt &form) { form.Bt_File_cry_abbrechen->click(); },
        [](TForm_FileCrypt &form) {
            form.BT_De_Cry_File->click();
            form.close();
        },
        [](TForm_FileCrypt &form) {
            form.BT_De_Cry_File->click();
            QTest::keyClick(form.focusWidget(), Qt::Key_Escape);
        },
    };
    for (const auto &closeWindow : closers) {
        Harness h;
        // The window is hidden first, so that exec() shows it itself and runs its own event loop.
        h.form.hide();
        // A zero-delay timer fires only once exec() has started its loop, so the closer acts on
        // the running modal window. h is captured by reference and stays alive, because exec()
        // blocks until the window closes.
        QTimer::singleShot(0, &h.form, [&] { closeWindow(h.form); });
        EXPECT_EQ(h.form.exec(), QDialog::Rejected);
        EXPECT_FALSE(h.form.isVisible());
        // Two of the three closers leave from the decryption panel; every one of them must leave
        // that panel away at x 7000.
        EXPECT_EQ(h.form.Pn_FileDeCrypt->x(), 7000);
    }
}

// --- Password check -------------------------------------------------------------

TEST(EncryptionWindowPasswordCheck, LengthInBytesAndExactEquality)
{
    // One row per password pair; passes tells whether gpg must run.
    struct Row
    {
        const char *name;
        QString first;
        QString second;
        bool passes;
    };
    // The minimum length counts UTF-8 bytes, not characters. ä takes two bytes, so ääb is 2+2+1 =
    // 5 bytes and passes, while §§ is 2+2 = 4 bytes and fails like abcd.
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
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        // The answer is queued for every row, but refused rows never ask the question, so they
        // drop it again below.
        h.desktop.answers.enqueue(false); // the question after a run
        // The binary flag decides the output name expected in the question below: the input path
        // plus __kelcry.bin.
        h.encrypt(input, row.first, row.second, /*binary=*/true);
        EXPECT_EQ(gpg.ran(), row.passes);
        // Whether the check passed or refused, both fields and the global Cry_PW end empty.
        EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
        EXPECT_TRUE(h.form.Elem_Ed_FilePW_2->text().isEmpty());
        EXPECT_TRUE(Cry_PW.isEmpty());
        if (row.passes) {
            // gpg reads the password as UTF-8 bytes followed by one line feed; abcde becomes the
            // six bytes abcde\n.
            EXPECT_EQ(gpg.input(), row.first.toUtf8() + '\n');
            EXPECT_EQ(h.state(), "Choice");
            // A passing run returns to the choice and asks one question naming the encrypted file.
            EXPECT_EQ(h.shownTexts(), QStringList{"question:" + encryptedQuestion(input + "__kelcry.bin")});
        } else {
            // On refusal the answer queued above is never taken, so it is dropped here.
            h.desktop.answers.clear();
            EXPECT_EQ(h.state(), "Encrypt-no-file");
            // A refused check also forgets the chosen file: the path label shows -- and the panel
            // is back in Encrypt-no-file.
            EXPECT_EQ(h.form.Elem_Lb_Pfad_Cryfile->text(), QStringLiteral("--"));
            EXPECT_TRUE(h.form.RadioButton2->isChecked()); // the radio choice survives
            EXPECT_EQ(h.shownTexts(), QStringList{"message:" + kRefused});
        }
    }
}

TEST(EncryptionWindowPasswordCheck, ControlCharactersRefusedBeforeGpg)
{
    // The refusal text for a password holding a control character; both panels show the same text.
    const QString refusal = QStringLiteral("Das Passwort enthält unzulässige Steuerzeichen (etwa einen "
                                           "Zeilenumbruch). Bitte geben Sie es erneut ein.");
    struct Row
    {
        const char *name;
        bool decrypt;
        QString first;
        QString second; // encryption only
        bool refused;
    };
    // Built in pieces, so that the QString holds a real NUL between Geheim and 12: nine characters
    // in all.
    const QString nul = QStringLiteral("Geheim") + QChar(0) + QStringLiteral("12");
    // The refused set covers C0 controls (line feed, carriage return, tab, NUL), DEL and the C1
    // range, e.g. U+0085. The no-break space U+00A0 lies just past C1 and passes. A control
    // character only in the second field, or in the two-byte a\n, brings this refusal rather than
    // the one for mismatch or length.
    const Row rows[] = {
        {"line feed: gpg would take only x", false, "x\nSehrLangesGeheimesPasswort", "x\nSehrLangesGeheimesPasswort", true},
        {"carriage return", false, "Geheim\r12", "Geheim\r12", true},
        {"tab", false, "Geheim\t12", "Geheim\t12", true},
        {"NUL", false, nul, nul, true},
        {"DEL", false, "Geheim\x7f" "12", "Geheim\x7f" "12", true},
        {"C1 next line U+0085", false, "Geheim\u0085" "12", "Geheim\u0085" "12", true},
        {"only in the second field", false, "Geheim12", "Geheim12\n", true},
        {"a short one with a line feed", false, "a\n", "a\n", true},
        {"no-break space is no control character", false, "Geheim\u00a0" "12", "Geheim\u00a0" "12", false},
        {"decryption, line feed", true, "x\nSehrLangesGeheimesPasswort", {}, true},
        {"decryption, NUL", true, nul, {}, true},
        {"decryption, trailing carriage return", true, "Geheim12\r", {}, true},
        {"decryption, spaces and quotes pass", true, "a \"b\" 'c'", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        // Only a run asks the question, so an answer is queued only for rows that pass.
        if (!row.refused)
            h.desktop.answers.enqueue(false); // the question after the run
        if (row.decrypt)
            h.decrypt(input, row.first);
        else
            h.encrypt(input, row.first, row.second);

        // gpg runs exactly when the password is not refused; a refusal comes before any call to
        // it.
        EXPECT_EQ(gpg.ran(), !row.refused);
        EXPECT_TRUE(Cry_PW.isEmpty());
        // All three fields are checked whichever panel was used.
        for (QLineEdit *field : {h.form.Elem_Ed_FilePW_1, h.form.Elem_Ed_FilePW_2, h.form.Elem_Ed_DeCry_PW})
            EXPECT_TRUE(field->text().isEmpty());
        if (row.refused) {
            // As after a refused password check: the file is to be chosen again.
            EXPECT_EQ(h.shownTexts(), QStringList{"message:" + refusal});
            // Each panel returns to its no-file state, with its own path label reset to --.
            EXPECT_EQ(h.state(), row.decrypt ? "Decrypt-no-file" : "Encrypt-no-file");
            EXPECT_EQ((row.decrypt ? h.form.Elem_Lb_Pfad_DeCryfile : h.form.Elem_Lb_Pfad_Cryfile)->text(),
                      QStringLiteral("--"));
        } else {
            // The password reaches gpg unchanged, including spaces, quotes and the no-break space,
            // as UTF-8 plus a line feed.
            EXPECT_EQ(gpg.input(), row.first.toUtf8() + '\n');
            EXPECT_EQ(h.state(), "Choice");
        }
    }
}

// --- Key table ------------------------------------------------------------------

TEST(EncryptionWindowKeys, KeyTable)
{
    enum class Panel { Encrypt, Decrypt };
    // None only moves the focus, Emptied empties the panel's password fields, Check runs the
    // encryption password check, and Run starts gpg for decryption.
    enum class Effect { None, Emptied, Check, Run };
    struct Row
    {
        const char *name;
        Panel panel;
        const char *control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // nullptr for rows that start a check or a run, whose focus is not compared.
        const char *focus; // where the focus ends
        Effect effect;
    };
    // In the encryption panel, both Tab and Shift+Tab go from the first field to the second, and
    // both go from the button back to the first field, emptying both fields. Enter in the second
    // field or on the button runs the check. In the decryption panel Enter runs gpg directly.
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
        // abc is three bytes, short of the five the check needs, so Check rows always end in the
        // refusal message, while decryption accepts it and runs.
        for (QLineEdit *field : fields)
            field->setText(QStringLiteral("abc"));
        // Controls are looked up by object name, so the table can name them as strings.
        auto *control = h.form.findChild<QWidget *>(QString::fromLatin1(row.control));
        control->setFocus();
        // Only a decryption run asks the question afterwards, so only then is a no answer queued.
        if (row.effect == Effect::Run)
            h.desktop.answers.enqueue(false);

        // keyClick sends press and release to the control itself, whatever the application's
        // focus.
        QTest::keyClick(control, row.key, row.modifiers);

        if (row.focus) {
            ASSERT_NE(h.form.focusWidget(), nullptr);
            EXPECT_EQ(h.form.focusWidget()->objectName(), QString::fromLatin1(row.focus));
        }
        // Fields keep abc only when the key had no effect. A check, a run or the wrap back to the
        // first field all empty them.
        for (QLineEdit *field : fields)
            EXPECT_EQ(field->text().isEmpty(), row.effect != Effect::None);
        // A consumed key has no further effect: exactly one check or run.
        EXPECT_EQ(h.shownTexts(), row.effect == Effect::Check ? QStringList{"message:" + kRefused}
                                  : row.effect == Effect::Run ? QStringList{"question:" + decryptedQuestion(input + "__kel.decry")}
                                                              : QStringList{});
        // gpg runs only in Run rows; a refused encryption check never reaches it.
        EXPECT_EQ(gpg.ran(), row.effect == Effect::Run);
    }
}

// --- Keyboard: nothing away or covered takes the focus or a key ---------------

// Where the focus rests, unless it is somewhere the user can see and reach:
// visible, enabled, in no panel that is away (outside the client area) and
// not in the choice panel while a work panel covers it.
std::string focusFault(const Harness &h)
{
    // No focus at all counts as a fault.
    const QWidget *focus = h.form.focusWidget();
    if (!focus)
        return "no focus";
    // The client area in the form's own coordinates. A child's geometry is in its parent's
    // coordinates, so the panels compare against it directly.
    const QRect client = h.form.rect();
    // The choice panel counts as covered as soon as either work panel overlaps the client area,
    // that is, is in view.
    const bool covered = h.form.Pn_FileCrypt->geometry().intersects(client)
        || h.form.Pn_FileDeCrypt->geometry().intersects(client);
    const std::string name = focus->objectName().toStdString();
    // Walks from the focus widget up to the form. A direct child of the form lying outside the
    // client area means the focus sits in a panel moved away. Passing through the choice panel
    // while it is covered means the user cannot see the focus.
    for (const QWidget *w = focus; w && w != &h.form; w = w->parentWidget()) {
        if (w->parentWidget() == &h.form && !w->geometry().intersects(client))
            return name + " in a panel away";
        if (w == h.form.Pn_Ver_oder_Entschluesseln && covered)
            return name + " in the covered choice panel";
    }
    // isVisibleTo judges visibility relative to the form, so it still answers while the form
    // itself is hidden.
    if (!focus->isVisibleTo(&h.form) || !focus->isEnabled())
        return name + " hidden or disabled";
    return {};
}

// Keys as a user presses them, sent to the control with the focus (or the
// window when none has it), with a check after every key: "Tab", "S-Tab",
// "Return", "Enter" (keypad), "Return*" (held down: an auto-repeated press),
// "Space", "Esc", "Tab*4" (four times), or 'text' typed character by character.
void pressKeys(Harness &h, const QString &keys, const std::function<void(const QString &)> &afterEach)
{
    // Evaluated anew for every key, because each key can move the focus; with no focus widget,
    // keys go to the window.
    const auto target = [&h]() -> QWidget * { return h.form.focusWidget() ? h.form.focusWidget() : &h.form; };
    // Tokens are split on spaces, so an empty string sends nothing and quoted text cannot contain
    // a space.
    for (const QString &token : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1Char('\''))) {
            // Strips the two quotes: 'abc' types abc, one key event per character.
            QTest::keyClicks(target(), token.mid(1, token.size() - 2));
        } else if (token == QLatin1String("Return*")) {
            // The last argument marks the press as auto-repeated. Only a press is sent, as a held
            // key produces.
            QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(target(), &held);
        } else {
            // Tab*4 splits into Tab and 4, giving four presses; without a star the count is one.
            const QStringList parts = token.split(QLatin1Char('*'));
            const int times = parts.size() > 1 ? parts[1].toInt() : 1;
            static const QMap<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named{
                {"Tab", {Qt::Key_Tab, {}}},       {"S-Tab", {Qt::Key_Backtab, Qt::ShiftModifier}},
                {"Return", {Qt::Key_Return, {}}}, {"Enter", {Qt::Key_Enter, Qt::KeypadModifier}},
                {"Space", {Qt::Key_Space, {}}},   {"Esc", {Qt::Key_Escape, {}}},
            };
            // An unknown name fails the test and stops the remaining keys.
            if (!named.contains(parts[0])) {
                ADD_FAILURE() << "unknown key " << parts[0].toStdString();
                return;
            }
            const auto [key, modifiers] = named.value(parts[0]);
            for (int i = 0; i < times; ++i) {
                QTest::keyClick(target(), key, modifiers);
                // The check runs after each repetition and gets the whole token, e.g. four times
                // with Tab*4.
                afterEach(token);
            }
            // Skips the check below, which the repeat loop has already made.
            continue;
        }
        afterEach(token);
    }
}

// Each row sets up by mouse clicks or a file choice and then presses keys, with focusFault checked
// after each key. At the end it compares the state, the final focus, the shown texts, the use of
// the file dialog and whether gpg ran.
TEST(EncryptionWindowKeys, NothingAwayOrCoveredTakesTheFocusOrAKey)
{
    using Setup = std::function<void(Harness &)>;
    struct Row
    {
        const char *name;
        Setup setup; // mouse clicks and files chosen before the keys
        QString keys;
        std::string state;
        const char *focus; // where the focus rests at the end
        QStringList shown = {};
        const char *dialog = nullptr; // the answer to the one file dialog: a file name, or "" to cancel
        bool gpgRuns = false;
    };
    const auto none = [](Harness &) {};
    const auto clickEncrypt = [](Harness &h) { QTest::mouseClick(h.form.BT_Cry_File, Qt::LeftButton); };
    const auto clickDecrypt = [](Harness &h) { QTest::mouseClick(h.form.BT_De_Cry_File, Qt::LeftButton); };
    // Choosing b.txt brings the panel with its password fields into view; the gpg question further
    // down names b.txt.
    const auto encryptChosen = [](Harness &h) { h.chooseToEncrypt(h.file(QStringLiteral("b.txt"), "b")); };
    const auto decryptChosen = [](Harness &h) { h.chooseToDecrypt(h.file(QStringLiteral("b.txt"), "b")); };
    // Traces: Return at opening presses BT_Cry_File, which holds the first focus. In Return
    // '/tmp/x' Return the typed text lands on the file button and does nothing, so the second
    // Return opens the one dialog, which answers k.txt. In 'abc' Return Return the first Return
    // moves to the second field and the second Return runs the check, which refuses abc as too
    // short.
    const Row rows[] = {
        {"at opening the focus is on the choice", none, "", "Choice", "BT_Cry_File"},
        {"Return at opening opens the encryption panel, no file dialog", none, "Return", "Encrypt-no-file",
         "Bt_CryFile_waehlen"},
        {"a held Return opens the panel only", none, "Return Return*", "Encrypt-no-file", "Bt_CryFile_waehlen"},
        {"the file dialog only from the panel in view", none, "Return '/tmp/x' Return", "Encrypt-file-chosen",
         "Elem_Ed_FilePW_1", {}, "k.txt"},
        {"after a click on Verschlüsseln, Tab Space presses Abbrechen, not the covered Entschlüsseln",
         clickEncrypt, "Tab Space", "Choice", "BT_Cry_File"},
        {"Abbrechen of the encryption panel by Return", clickEncrypt, "Tab Return", "Choice", "BT_Cry_File"},
        {"Abbrechen of the decryption panel by Return", clickDecrypt, "Tab Return", "Choice", "BT_Cry_File"},
        {"Return on a radio button presses nothing", clickEncrypt, "Tab Tab Return Enter", "Encrypt-no-file",
         "RadioButton1"},
        {"Return on Memo11 presses nothing", none, "Tab Tab Return Enter", "Choice", "Memo11"},
        {"Tab round the choice", none, "Tab*13", "Choice", "BT_De_Cry_File"},
        {"Shift+Tab round the choice", none, "S-Tab*13", "Choice", "Bt_wiki_GPG"},
        {"Tab round the encryption panel", clickEncrypt, "Tab*13", "Encrypt-no-file", "Bt_Filecrypt_abbrechen"},
        {"Shift+Tab round the encryption panel", clickEncrypt, "S-Tab*13", "Encrypt-no-file", "Bt_wiki_GPG"},
        {"Tab round the decryption panel", clickDecrypt, "Tab*9", "Decrypt-no-file", "Bt_Decry_abbrechen"},
        {"Shift+Tab round the decryption panel", clickDecrypt, "S-Tab*9", "Decrypt-no-file", "Bt_wiki_GPG"},
        {"the password fields keep their Tab loop", encryptChosen, "'abc' Tab*4", "Encrypt-file-chosen",
         "Elem_Ed_FilePW_2"},
        {"Shift+Tab keeps the loop too", encryptChosen, "S-Tab*3", "Encrypt-file-chosen", "Elem_Ed_FilePW_1"},
        {"decryption: Tab loop between field and button", decryptChosen, "Tab*3", "Decrypt-file-chosen",
         "Elem_Bt_File_Decrypten"},
        {"a refused check leaves the focus on the file button", encryptChosen, "'abc' Return Return",
         "Encrypt-no-file", "Bt_CryFile_waehlen", {"message:" + kRefused}},
        {"the file button by Return chooses a file", clickDecrypt, "Return", "Decrypt-file-chosen", "Elem_Ed_DeCry_PW",
         {}, "k.txt"},
        {"a cancelled file choice by keys returns to the choice", none, "Tab Return Return", "Choice", "BT_Cry_File",
         {"message:" + kCancelled}, ""},
        {"Return in the decryption field runs gpg, then the choice", decryptChosen, "'geheim' Return", "Choice",
         "BT_Cry_File", {}, nullptr, true},
        {"Ende by Return closes", none, "Tab*3 Return", "Closed", nullptr},
        {"Escape closes the window", clickEncrypt, "Esc", "Closed", nullptr},
        {"Escape leaves the password fields' Tab loop", encryptChosen, "'abc' Tab Esc", "Closed", nullptr},
        {"Escape from the decryption button", decryptChosen, "Tab Esc", "Closed", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        Harness h;
        row.setup(h);
        // Texts shown during setup are dropped, so shown compares only what the keys caused.
        h.desktop.shown.clear();
        if (row.dialog)
            h.desktop.files.enqueue(*row.dialog ? h.file(QString::fromUtf8(row.dialog), "k") : QString());
        QStringList shown = row.shown;
        // A decryption run asks one question about the output b.txt__kel.decry, answered no.
        if (row.gpgRuns) {
            h.desktop.answers.enqueue(false);
            shown << "question:" + decryptedQuestion(h.dir.path() + "/b.txt__kel.decry");
        }

        pressKeys(h, row.keys, [&](const QString &key) {
            // Once the window is closed its focus no longer matters, so the check runs only while
            // it is visible.
            if (h.form.isVisible()) {
                EXPECT_EQ(focusFault(h), "") << "after " << key.toStdString();
            }
        });

        EXPECT_EQ(h.state(), row.state);
        if (row.focus) {
            const QWidget *focus = h.form.focusWidget();
            // The focus is compared by object name, with a missing focus written as no focus.
            EXPECT_EQ(focus ? focus->objectName().toStdString() : "no focus", row.focus);
        }
        EXPECT_EQ(h.shownTexts(), shown);
        // Every queued dialog answer must have been taken, so a row that names a dialog proves the
        // dialog opened.
        EXPECT_TRUE(h.desktop.files.isEmpty()) << "the file dialog did not open";
        EXPECT_EQ(gpg.ran(), row.gpgRuns);
    }
}

// A button that kept the focus while it went out of sight presses nothing on
// Return: hidden while the window was inactive, it is still the window's
// focus widget, and the key reaches it or the window.
TEST(EncryptionWindowKeys, ReturnOnAButtonOutOfSightPressesNothing)
{
    // Button hides the button itself, Panel hides its panel, and PanelDisabled disables the panel.
    enum class Away { Button, Panel, PanelDisabled };
    struct Row
    {
        const char *name;
        bool decrypt;
        Away away;
        bool toWindow; // the key goes to the window, else to the focus widget
    };
    const Row rows[] = {
        {"encryption button hidden", false, Away::Button, false},
        {"encryption panel hidden", false, Away::Panel, false},
        {"encryption panel disabled", false, Away::PanelDisabled, false},
        {"encryption panel hidden, key to the window", false, Away::Panel, true},
        {"decryption button hidden", true, Away::Button, false},
        {"decryption panel hidden", true, Away::Panel, false},
        {"decryption panel disabled, key to the window", true, Away::PanelDisabled, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandInGpg gpg;
        Harness h;
        const QString input = h.file(QStringLiteral("a.txt"), "data");
        QPushButton *button = row.decrypt ? h.form.Elem_Bt_File_Decrypten : h.form.Elem_Bt_File_crypten;
        QWidget *panel = row.decrypt ? h.form.Pn_FileDeCrypt : h.form.Pn_FileCrypt;
        if (row.decrypt) {
            h.chooseToDecrypt(input);
            // Harness::enter fills the field. The encryption pair Geheim12 would pass the check,
            // so a press that reached the button would show a run.
            Harness::enter(h.form.Elem_Ed_DeCry_PW, QStringLiteral("geheim"));
        } else {
            h.chooseToEncrypt(input);
            Harness::enter(h.form.Elem_Ed_FilePW_1, QStringLiteral("Geheim12"));
            Harness::enter(h.form.Elem_Ed_FilePW_2, QStringLiteral("Geheim12"));
        }
        button->setFocus();
        ASSERT_EQ(h.form.focusWidget(), button);
        bool clicked = false;
        // Records any click, however the button would be pressed.
        QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });

        // Another window takes the activation; then the button goes.
        QWidget other;
        other.show();
        // The form must lose activation first; the assertion makes sure that this took effect
        // offscreen.
        QApplication::setActiveWindow(&other);
        ASSERT_FALSE(h.form.isActiveWindow());
        switch (row.away) {
        case Away::Button:
            button->hide();
            break;
        case Away::Panel:
            panel->hide();
            break;
        case Away::PanelDisabled:
            panel->setEnabled(false);
            break;
        }
        // Qt moves the focus away from a disabled control by itself, but
        // not from a hidden one of an inactive window.
        if (row.away != Away::PanelDisabled) {
            // The hidden button is still the form's focus widget, which is the case under test.
            ASSERT_EQ(h.form.focusWidget(), button);
        }

        // Return and then keypad Enter are both sent, either to the button or to the window, as
        // the row says.
        QTest::keyClick(row.toWindow ? static_cast<QWidget *>(&h.form) : button, Qt::Key_Return);
        QTest::keyClick(row.toWindow ? static_cast<QWidget *>(&h.form) : button, Qt::Key_Enter, Qt::KeypadModifier);

        EXPECT_FALSE(clicked);
        EXPECT_FALSE(gpg.ran());
        EXPECT_EQ(h.shownTexts(), QStringList{});
        // No step removed the input file.
        EXPECT_TRUE(QFileInfo::exists(input));
    }
}

// Checks every push button of the window: none is autoDefault or default, so Return never presses
// a button merely because the dialog treats it as its default.
TEST(EncryptionWindowKeys, NoButtonIsADefaultButton)
{
    // The FakeDesktop is created before the form and outlives it, without a Harness.
    FakeDesktop desktop;
    TForm_FileCrypt form;
    for (QPushButton *button : form.findChildren<QPushButton *>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
}

// --- Character filter -----------------------------------------------------------

TEST(EncryptionWindowKeys, CharacterFilterOnTypedText)
{
    // Typed sends key events carrying text, InputMethod commits a string as an input method would,
    // and Pasted goes through the clipboard and Ctrl+V.
    enum class Input { Typed, InputMethod, Pasted };
    struct Row
    {
        const char *name;
        Input how;
        QString input;
        QString expected;
    };
    // Accepted are A–Z, a–z, 0–9 and ! # $ % & ( ) + / = ? §. Every other character typed or
    // committed is dropped, e.g. a b-c leaves abc and xäy leaves xy, while pasted text keeps
    // everything.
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
    // One Harness serves all three fields; the window is reset before each field so that field's
    // panel can be brought into view.
    Harness h;
    const QString file = h.file(QStringLiteral("a.txt"), "data");
    for (QLineEdit *edit : {h.form.Elem_Ed_FilePW_1, h.form.Elem_Ed_FilePW_2, h.form.Elem_Ed_DeCry_PW}) {
        // The field's panel in view, with a file chosen.
        h.form.Ausgangsposition();
        if (edit == h.form.Elem_Ed_DeCry_PW)
            h.chooseToDecrypt(file);
        else
            h.chooseToEncrypt(file);
        for (const Row &row : rows) {
            SCOPED_TRACE(edit->objectName().toStdString() + ": " + row.name);
            // Each row starts on an empty field.
            edit->clear();
            switch (row.how) {
            case Input::Typed:
                // toUcs4 keeps the emoji as one code point, sent as one event whose text holds
                // both of its UTF-16 units. The key is Key_unknown, so the filter must judge the
                // text, not the key code.
                for (const uint c : row.input.toUcs4()) {
                    const char32_t character = c;
                    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&character, 1), Qt::NoModifier);
                }
                break;
            case Input::InputMethod: {
                // Composed text arrives only as a commit string, with no key event, so the filter
                // has to handle input method events as well.
                QInputMethodEvent event;
                event.setCommitString(row.input);
                QCoreApplication::sendEvent(edit, &event);
                break;
            }
            case Input::Pasted:
                // Ctrl+V pastes the clipboard, which the filter lets through unchanged.
                QGuiApplication::clipboard()->setText(row.input);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                break;
            }
            EXPECT_EQ(edit->text(), row.expected);
        }
        // Backspace passes.
        edit->setText(QStringLiteral("ab"));
        // Backspace carries no printable text and must still edit the field.
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QStringLiteral("a"));
    }
}

TEST(EncryptionWindowKeys, RefusedCharacterShownInARedNote)
{
    // The note's text, which both panels share.
    const QString noteText = QStringLiteral("Dieses Zeichen ist im Passwort nicht möglich. Erlaubt sind A–Z, a–z, "
                                            "0–9 und ! # $ % & ( ) + / = ? §");
    // Input to a password field: "t:" typed characters, "m:" composed by an
    // input method, "p:" pasted, "k:" a key by name, "reset" the window's reset.
    struct Row
    {
        const char *name;
        QStringList input;
        bool shown;
    };
    // The note appears on a refused character and stays until the next accepted character,
    // Backspace, arrow key, accepted commit or reset. Shift alone leaves it in place, and pasted
    // text never shows it.
    const Row rows[] = {
        {"nothing typed", {}, false},
        {"a hyphen", {"t:a-"}, true},
        {"a space", {"t: "}, true},
        {"an umlaut", {"t:ä"}, true},
        {"only accepted characters", {"t:Ab1§"}, false},
        {"the next accepted character takes it away", {"t:-", "t:b"}, false},
        {"Backspace takes it away", {"t:-", "k:Backspace"}, false},
        {"an arrow key takes it away", {"t:-", "k:Left"}, false},
        {"Shift alone does not", {"t:-", "k:Shift"}, true},
        {"a composed umlaut", {"m:ä"}, true},
        {"a composition with one refused character", {"m:xäy"}, true},
        {"an accepted composition takes it away", {"t:-", "m:x"}, false},
        {"pasted text is not filtered and shows nothing", {"p:a b-c"}, false},
        {"the next reset takes it away", {"t:-", "reset"}, false},
    };
    // Key names usable after the k: prefix.
    const QMap<QString, Qt::Key> keys{{"Backspace", Qt::Key_Backspace}, {"Left", Qt::Key_Left}, {"Shift", Qt::Key_Shift}};
    for (const char *fieldName : {"Elem_Ed_FilePW_1", "Elem_Ed_FilePW_2", "Elem_Ed_DeCry_PW"}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(fieldName) + ": " + row.name);
            Harness h;
            const QString file = h.file(QStringLiteral("a.txt"), "data");
            auto *field = h.form.findChild<QLineEdit *>(QString::fromLatin1(fieldName));
            // The decryption field has its own note, on its own panel.
            const bool decryption = field == h.form.Elem_Ed_DeCry_PW;
            if (decryption)
                h.chooseToDecrypt(file);
            else
                h.chooseToEncrypt(file);
            QLabel *note = decryption ? h.form.refusedCharacterDecrypt : h.form.refusedCharacterCrypt;
            for (const QString &step : row.input) {
                // Drops the two-character prefix; for a reset step the text is unused.
                const QString text = step.mid(2);
                if (step.startsWith(QLatin1String("t:"))) {
                    for (const uint c : text.toUcs4()) {
                        const char32_t character = c;
                        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUcs4(&character, 1),
                                            Qt::NoModifier);
                    }
                } else if (step.startsWith(QLatin1String("m:"))) {
                    QInputMethodEvent event;
                    event.setCommitString(text);
                    QCoreApplication::sendEvent(field, &event);
                } else if (step.startsWith(QLatin1String("p:"))) {
                    QGuiApplication::clipboard()->setText(text);
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                } else if (step.startsWith(QLatin1String("k:"))) {
                    QTest::keyClick(field, keys.value(text));
                } else {
                    // Any other step counts as reset: the window goes back to the choice.
                    h.form.Ausgangsposition();
                }
            }
            // isHidden looks at the note's own flag, so the answer does not depend on whether its
            // panel is in view.
            EXPECT_EQ(!note->isHidden(), row.shown);
        }
    }

    // The notes: text, place in free room of their panel, red.
    Harness h;
    // Each note, with the panel it belongs to and its geometry in that panel's coordinates.
    const struct
    {
        QLabel *note;
        QWidget *panel;
        QRect place;
    } notes[] = {
        {h.form.refusedCharacterCrypt, h.form.Pn_FileCrypt, {9, 104, 259, 40}},
        {h.form.refusedCharacterDecrypt, h.form.Pn_FileDeCrypt, {8, 152, 264, 40}},
    };
    for (const auto &n : notes) {
        SCOPED_TRACE(n.note->objectName().toStdString());
        EXPECT_EQ(n.note->text(), noteText);
        EXPECT_EQ(n.note->parentWidget(), n.panel);
        EXPECT_EQ(n.note->geometry(), n.place);
        EXPECT_EQ(n.note->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Both notes start hidden.
        EXPECT_TRUE(n.note->isHidden());
    }
}

// --- Wiping ----------------------------------------------------------------------

TEST(EncryptionWindowSecrets, FieldBuffersAreWipedWhenEmptied)
{
    // Checks that emptying the fields overwrites the password's memory and does not merely drop
    // it.
    Harness h;
    h.chooseToEncrypt(h.file(QStringLiteral("a.txt"), "data"));
    QTest::keyClicks(h.form.Elem_Ed_FilePW_1, QStringLiteral("Geheim"));
    // QString copies share their buffer, so this copy sees whatever is written in place into the
    // field's text.
    const QString sharesTheFieldsBuffer = h.form.Elem_Ed_FilePW_1->text();
    h.form.Alle_EingabeFelder_leeren();
    // Six zero characters, one per letter of Geheim: the shared buffer was overwritten with zeros
    // before the field let go of it.
    EXPECT_EQ(sharesTheFieldsBuffer, QString(6, QChar(0)));
    EXPECT_TRUE(h.form.Elem_Ed_FilePW_1->text().isEmpty());
    // The undo history is cleared too, so the password cannot come back by undo.
    EXPECT_FALSE(h.form.Elem_Ed_FilePW_1->isUndoAvailable());
}

} // namespace
