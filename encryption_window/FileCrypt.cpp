#include "encryption_window/FileCrypt.h"

#include "encryption_window/GpgFiles.h"
#include "encryption_window/KeyFilters.h"
#include "desktop/Desktop.h"
#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "desktop/WindowFit.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>

#include <algorithm>

TForm_FileCrypt *Form_FileCrypt = nullptr;
SecretBytes Cry_PW;
int Cry_Binaer = 0;

namespace {

const QString QuestionCaption = QStringLiteral("Sicherheitsabfrage");
const QString ManualHint = QStringLiteral("Beachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
const QString ControlCharacterRefusal = QStringLiteral(
    "Das Passwort enthält unzulässige Steuerzeichen (etwa einen Zeilenumbruch). Bitte geben Sie es erneut ein.");

// Panel places. The choice panel, and a work panel in view, stand at (8, 8);
// a work panel out of view keeps its Top and has its Left far outside the
// client area.
constexpr QPoint PanelInView(8, 8);
constexpr int CryptPanelAwayLeft = 6900;
constexpr int DecryptPanelAwayLeft = 7000;

// The caption is the only place that holds the chosen path; the label grows
// with it.
void setPathCaption(QLabel *label, const QString &caption)
{
    label->setText(caption);
    label->adjustSize();
}

// Text in role drawn black (grey while disabled) on widget and on the
// controls within it that do not set their own colour.
void setFixedTextColour(QWidget *widget, QPalette::ColorRole role)
{
    QPalette palette = widget->palette();
    palette.setColor(role, Qt::black);
    palette.setColor(QPalette::Disabled, role, QColor(0x60, 0x60, 0x60));
    widget->setPalette(palette);
}

} // namespace

TForm_FileCrypt::TForm_FileCrypt(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    // A font height of 20 in the window description: a pixel size of 20.
    for (QLabel *title : {Label20, Label21, Label22}) {
        QFont font = title->font();
        font.setPixelSize(20);
        title->setFont(font);
    }
    // The window, its panels and memos have fixed light backgrounds; their
    // text gets fixed dark colours with them, so that a dark desktop theme
    // cannot paint white on light. Buttons and the password fields keep the
    // theme's own colours with its own backgrounds.
    setFixedTextColour(this, QPalette::WindowText);
    for (QPlainTextEdit *memo : {Memo11, Memo1})
        setFixedTextColour(memo, QPalette::Text);
    // Labels size themselves to their text: they keep their described size
    // unless the desktop's font needs more room, so no caption is clipped.
    // A label that wraps its text grows downward only.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->wordWrap())
            label->resize(label->width(), std::max(label->height(), label->heightForWidth(label->width())));
        else
            label->resize(label->size().expandedTo(label->sizeHint()));

    const auto onClick = [this](QPushButton *button, void (TForm_FileCrypt::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
    };
    onClick(BT_Cry_File, &TForm_FileCrypt::BT_Cry_FileClick);
    onClick(BT_De_Cry_File, &TForm_FileCrypt::BT_De_Cry_FileClick);
    onClick(Bt_File_cry_abbrechen, &TForm_FileCrypt::Bt_File_cry_abbrechenClick);
    onClick(Bt_CryFile_waehlen, &TForm_FileCrypt::Bt_CryFile_waehlenClick);
    onClick(Bt_DeCryFile_waehlen, &TForm_FileCrypt::Bt_DeCryFile_waehlenClick);
    onClick(Elem_Bt_File_crypten, &TForm_FileCrypt::Elem_Bt_File_cryptenClick);
    onClick(Elem_Bt_File_Decrypten, &TForm_FileCrypt::Elem_Bt_File_DecryptenClick);
    onClick(Bt_Filecrypt_abbrechen, &TForm_FileCrypt::Bt_Filecrypt_abbrechenClick);
    onClick(Bt_Decry_abbrechen, &TForm_FileCrypt::Bt_Decry_abbrechenClick);
    onClick(Bt_wiki_GPG, &TForm_FileCrypt::Bt_wiki_GPGClick);

    // Key-down handlers run guarded: Enter may start gpg, which can fail to start.
    const auto keyDown = [this](void (TForm_FileCrypt::*handler)(int &, Qt::KeyboardModifiers)) {
        return [this, handler](int &Key, Qt::KeyboardModifiers Shift) {
            guarded(this, [&] { (this->*handler)(Key, Shift); });
        };
    };
    const auto keyPress = [this](void (TForm_FileCrypt::*handler)(char32_t &)) {
        return [this, handler](char32_t &Key) { (this->*handler)(Key); };
    };
    // A refused typed character is not dropped silently: the panel's red
    // note says so until the next key that passes, or the next reset.
    const auto refusalShownIn = [](QLabel *note) { return [note](bool refused) { note->setVisible(refused); }; };
    (new PasswordEditFilter(Elem_Ed_FilePW_1, keyDown(&TForm_FileCrypt::Elem_Ed_FilePW_1KeyDown),
                            keyPress(&TForm_FileCrypt::Elem_Ed_FilePW_1KeyPress)))
        ->setRefusalNotice(refusalShownIn(refusedCharacterCrypt));
    (new PasswordEditFilter(Elem_Ed_FilePW_2, keyDown(&TForm_FileCrypt::Elem_Ed_FilePW_2KeyDown),
                            keyPress(&TForm_FileCrypt::Elem_Ed_FilePW_2KeyPress)))
        ->setRefusalNotice(refusalShownIn(refusedCharacterCrypt));
    new KeyDownFilter(Elem_Bt_File_crypten, keyDown(&TForm_FileCrypt::Elem_Bt_File_cryptenKeyDown));
    (new PasswordEditFilter(Elem_Ed_DeCry_PW, keyDown(&TForm_FileCrypt::Elem_Ed_DeCry_PWKeyDown),
                            keyPress(&TForm_FileCrypt::Elem_Ed_DeCry_PWKeyPress)))
        ->setRefusalNotice(refusalShownIn(refusedCharacterDecrypt));
    new KeyDownFilter(Elem_Bt_File_Decrypten, keyDown(&TForm_FileCrypt::Elem_Bt_File_DecryptenKeyDown));
    refusedCharacterCrypt->hide();
    refusedCharacterDecrypt->hide();

    FormCreate();
}

// --- Window events --------------------------------------------------------

void TForm_FileCrypt::FormCreate()
{
    // Height 530 and width 710, each held by equal minimum and maximum: the
    // window cannot be resized. On a screen too small for it the window is
    // smaller, and its content scrolls.
    WindowFit::setFixedClientSize(this, QSize(710, 530));
}

void TForm_FileCrypt::FormShow()
{
    // (100, 100) where the window fits there, else the top-left of the
    // screen's free area.
    WindowFit::place(this);
    Pn_Ver_oder_Entschluesseln->move(PanelInView);
    Ausgangsposition(); // moves the work panels away: the focus goes to the choice panel
}

void TForm_FileCrypt::FormClose()
{
    Cry_DeCry_Programmende();
}

void TForm_FileCrypt::showEvent(QShowEvent *event)
{
    // A spontaneous show (the desktop restoring the window) is no showing.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TForm_FileCrypt::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event); // the window is hidden by now: accepts the close
}

void TForm_FileCrypt::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window as its close button does (close(), so that
    // FormClose runs; QDialog's own reject() would skip it), but never while
    // gpg runs: then it is the busy dialog's "Abbrechen".
    if (event->matches(QKeySequence::Cancel)) {
        if (!m_running)
            close();
        return;
    }
    // Return and Enter press the focused button and nothing else: no button
    // is a default button here. The key table of the password fields and
    // action buttons has seen the key before; it arrives here only when they
    // left it alone. A held key presses once; a button out of sight (itself
    // or its panel hidden) or disabled is not pressed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *button = qobject_cast<QPushButton *>(focusWidget());
        if (button && button->isEnabled() && button->isVisible() && !event->isAutoRepeat())
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- Buttons --------------------------------------------------------------

void TForm_FileCrypt::BT_Cry_FileClick()
{
    Pn_FileCrypt->move(PanelInView);
    panelsMoved();
    RadioButton1->setChecked(true);
    Alle_EingabeFelder_leeren();
    Alle_EingabeFelder_disabeln();
}

void TForm_FileCrypt::BT_De_Cry_FileClick()
{
    Pn_FileDeCrypt->move(PanelInView);
    panelsMoved();
    Alle_EingabeFelder_leeren();
    Alle_EingabeFelder_disabeln();
}

void TForm_FileCrypt::Bt_File_cry_abbrechenClick()
{
    Cry_DeCry_Programmende();
}

void TForm_FileCrypt::Bt_CryFile_waehlenClick()
{
    chooseFile(Elem_Lb_Pfad_Cryfile, Elem_Ed_FilePW_1);
}

void TForm_FileCrypt::Bt_DeCryFile_waehlenClick()
{
    chooseFile(Elem_Lb_Pfad_DeCryfile, Elem_Ed_DeCry_PW);
}

void TForm_FileCrypt::chooseFile(QLabel *pathLabel, QLineEdit *passwordField)
{
    Alle_EingabeFelder_enabeln();
    Alle_EingabeFelder_leeren();
    QString path;
    PW_Cry_Decr_File_auswaehlen(path);
    setPathCaption(pathLabel, path);
    if (pathLabel->text().isEmpty())
        Ausgangsposition();
    else
        passwordField->setFocus();
}

void TForm_FileCrypt::Elem_Bt_File_cryptenClick()
{
    Datei_Crypten();
}

void TForm_FileCrypt::Elem_Bt_File_DecryptenClick()
{
    Datei_DeCrypten();
}

void TForm_FileCrypt::Bt_Filecrypt_abbrechenClick()
{
    Ausgangsposition();
}

void TForm_FileCrypt::Bt_Decry_abbrechenClick()
{
    Ausgangsposition();
}

void TForm_FileCrypt::Bt_wiki_GPGClick()
{
    Desktop::instance().openUrl(QStringLiteral("https://de.wikipedia.org/wiki/GNU_Privacy_Guard"));
}

// --- Routines -------------------------------------------------------------

void TForm_FileCrypt::Datei_Crypten()
{
    Cry_Binaer = RadioButton1->isChecked() ? 0 : 1;
    // gpg reads the passphrase up to the first line break: a pasted one with
    // a control character is refused before anything else is looked at.
    if (PasswordEditFilter::hasControlCharacters(Elem_Ed_FilePW_1->text())
        || PasswordEditFilter::hasControlCharacters(Elem_Ed_FilePW_2->text())) {
        refusePassword(ControlCharacterRefusal, Elem_Lb_Pfad_Cryfile);
        return;
    }
    SecretBytes first = SecretBytes::fromText(Elem_Ed_FilePW_1->text());
    const bool passed = first.size() >= 5 && first == SecretBytes::fromText(Elem_Ed_FilePW_2->text());
    if (!passed) {
        first.clear();
        refusePassword(
            QStringLiteral("Die eingegebenen Passworte sind entweder nicht identisch oder kürzer als 5 Zeichen!"),
            Elem_Lb_Pfad_Cryfile);
        return;
    }
    // The fields have been read: their text is wiped before anything else.
    Alle_EingabeFelder_leeren();
    Cry_PW = std::move(first);
    // Wiped also when gpg cannot be started and the runner throws.
    const auto wipe = qScopeGuard([] { Cry_PW.clear(); });
    File_VERschluesseln(Elem_Lb_Pfad_Cryfile->text(), Cry_PW, Cry_Binaer);
    Ausgangsposition();
}

void TForm_FileCrypt::Datei_DeCrypten()
{
    if (PasswordEditFilter::hasControlCharacters(Elem_Ed_DeCry_PW->text())) {
        refusePassword(ControlCharacterRefusal, Elem_Lb_Pfad_DeCryfile);
        return;
    }
    Cry_PW = SecretBytes::fromText(Elem_Ed_DeCry_PW->text());
    Alle_EingabeFelder_leeren();
    // Wiped as soon as the runner returns, also when it leaves the decryption
    // panel in view or throws.
    const auto wipe = qScopeGuard([] { Cry_PW.clear(); });
    File_ENTschluesseln(Elem_Lb_Pfad_DeCryfile->text(), Cry_PW);
}

void TForm_FileCrypt::refusePassword(const QString &message, QLabel *pathLabel)
{
    // The fields are wiped before the message shows; the file has to be
    // chosen again.
    Alle_EingabeFelder_leeren();
    Desktop::instance().message(this, message);
    Alle_EingabeFelder_disabeln();
    Cry_PW.clear();
    setPathCaption(pathLabel, QStringLiteral("--"));
}

void TForm_FileCrypt::PW_Cry_Decr_File_auswaehlen(QString &path)
{
    const QString chosen = Desktop::instance().openFileName(this, QStringLiteral("/home/"));
    if (!chosen.isEmpty()) {
        path = chosen;
    } else {
        Desktop::instance().message(this, QStringLiteral("Dateiwahl abgebrochen!"));
        path.clear();
    }
}

void TForm_FileCrypt::Alle_EingabeFelder_leeren()
{
    for (QLineEdit *field : {Elem_Ed_FilePW_1, Elem_Ed_FilePW_2, Elem_Ed_DeCry_PW}) {
        // text() shares the field's own buffer: wipe it in place, then empty
        // the field, which also drops its undo record.
        QString text = field->text();
        wipeText(text);
        field->setText(QString());
    }
    refusedCharacterCrypt->hide();
    refusedCharacterDecrypt->hide();
}

void TForm_FileCrypt::Alle_EingabeFelder_disabeln()
{
    showInputFields(false);
}

void TForm_FileCrypt::Alle_EingabeFelder_enabeln()
{
    showInputFields(true);
}

void TForm_FileCrypt::showInputFields(bool shown)
{
    const QWidgetList inputFields{Elem_Lb_Pfad_Cryfile,   Elem_Lb_PW_Eingabe,   Elem_Ed_FilePW_1, Elem_Ed_FilePW_2,
                                  Elem_Lb_Pfad_DeCryfile, Elem_Lb_PW_Eingabe4, Elem_Ed_DeCry_PW};
    for (QWidget *control : inputFields)
        control->setVisible(shown);
    Elem_Bt_File_crypten->setEnabled(shown);
    Elem_Bt_File_Decrypten->setEnabled(shown);
    // The focus does not stay on a control that went out of sight.
    const QWidget *focus = focusWidget();
    if (!focus || !focus->isVisibleTo(this) || !focus->isEnabledTo(this))
        focusFrontPanel();
}

void TForm_FileCrypt::Ausgangsposition()
{
    setPathCaption(Elem_Lb_Pfad_Cryfile, QString());
    setPathCaption(Elem_Lb_Pfad_DeCryfile, QString());
    Alle_EingabeFelder_leeren();
    Alle_EingabeFelder_disabeln();
    moveWorkPanelsAway();
    Cry_PW.clear();
}

void TForm_FileCrypt::moveWorkPanelsAway()
{
    Pn_FileDeCrypt->move(DecryptPanelAwayLeft, Pn_FileDeCrypt->y());
    Pn_FileCrypt->move(CryptPanelAwayLeft, Pn_FileCrypt->y());
    panelsMoved();
}

QList<TForm_FileCrypt::PanelFocus> TForm_FileCrypt::panelsTopFirst() const
{
    return {{Pn_FileCrypt, Bt_CryFile_waehlen},
            {Pn_FileDeCrypt, Bt_DeCryFile_waehlen},
            {Pn_Ver_oder_Entschluesseln, BT_Cry_File}};
}

void TForm_FileCrypt::panelsMoved()
{
    // A panel takes input only while it is in the client area and no panel
    // above it in view covers it. Qt keeps the controls' own enabled states
    // while their panel is disabled.
    QList<QRect> above;
    for (const PanelFocus &entry : panelsTopFirst()) {
        const QRect place = entry.panel->geometry();
        const bool inView = place.intersects(entry.panel->parentWidget()->rect());
        const bool covered = std::any_of(above.cbegin(), above.cend(),
                                         [&](const QRect &upper) { return upper.intersects(place); });
        entry.panel->setEnabled(inView && !covered);
        if (inView)
            above << place;
    }
    focusFrontPanel();
}

void TForm_FileCrypt::focusFrontPanel()
{
    for (const PanelFocus &entry : panelsTopFirst())
        if (entry.panel->isEnabledTo(this)) {
            entry.first->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void TForm_FileCrypt::Cry_DeCry_Programmende()
{
    moveWorkPanelsAway();
    // Hiding ends the modal run with the cancel result. Inside the close event
    // the close request below is a no-op.
    hide();
    close();
}

// --- Key table and character filter -------------------------------------

void TForm_FileCrypt::Elem_Ed_FilePW_1KeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_TAB) {
        Elem_Ed_FilePW_2->setFocus();
        Key = 0;
    }
    if (Key == VK_RETURN) {
        Elem_Ed_FilePW_2->setFocus();
        Key = 0;
    }
}

void TForm_FileCrypt::Elem_Ed_FilePW_2KeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_TAB) {
        Elem_Bt_File_crypten->setFocus();
        Key = 0;
    }
    if (Key == VK_RETURN) {
        Key = 0;
        Datei_Crypten();
    }
}

void TForm_FileCrypt::Elem_Bt_File_cryptenKeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_TAB) {
        Alle_EingabeFelder_leeren();
        Elem_Ed_FilePW_1->setFocus();
        Key = 0;
    }
    if (Key == VK_RETURN) {
        Key = 0;
        Datei_Crypten();
    }
}

void TForm_FileCrypt::Elem_Ed_DeCry_PWKeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_TAB) {
        Elem_Bt_File_Decrypten->setFocus();
        Key = 0;
    }
    if (Key == VK_RETURN) {
        Key = 0;
        Datei_DeCrypten();
    }
}

void TForm_FileCrypt::Elem_Bt_File_DecryptenKeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_TAB) {
        Alle_EingabeFelder_leeren();
        Elem_Ed_DeCry_PW->setFocus();
        Key = 0;
    }
    if (Key == VK_RETURN) {
        Key = 0;
        Datei_DeCrypten();
    }
}

void TForm_FileCrypt::Elem_Ed_FilePW_1KeyPress(char32_t &Key)
{
    PasswordEditFilter::passwordCharacters(Key);
}

void TForm_FileCrypt::Elem_Ed_FilePW_2KeyPress(char32_t &Key)
{
    PasswordEditFilter::passwordCharacters(Key);
}

void TForm_FileCrypt::Elem_Ed_DeCry_PWKeyPress(char32_t &Key)
{
    PasswordEditFilter::passwordCharacters(Key);
}

// --- The gpg runner -------------------------------------------------------

void TForm_FileCrypt::File_VERschluesseln(const QString &path, const SecretBytes &password, int binary)
{
    runAndReport(binary == 1 ? GpgCommand::Request::EncryptBinary : GpgCommand::Request::EncryptAscii, path, password,
                 QStringLiteral("Die von Ihnen soeben verschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                                "Ursprungsdatei gesichert:"));
}

void TForm_FileCrypt::File_ENTschluesseln(const QString &path, const SecretBytes &password)
{
    runAndReport(GpgCommand::Request::Decrypt, path, password,
                 QStringLiteral("Die von Ihnen soeben entschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                                "Ursprungsdatei gesichert:"));
}

QString TForm_FileCrypt::failureText(GpgCommand::Request request, const QString &cause)
{
    const QString first = request == GpgCommand::Request::Decrypt
        ? QStringLiteral("Eine Entschlüsselung dieses Files war nicht möglich!")
        : QStringLiteral("Eine Verschlüsselung dieses Files war nicht möglich!");
    return first + QStringLiteral("\r\n\r\n") + (cause.isEmpty() ? QString() : cause + QStringLiteral("\r\n\r\n"))
        + ManualHint;
}

void TForm_FileCrypt::runAndReport(GpgCommand::Request request, const QString &path, const SecretBytes &password,
                                   const QString &successLine)
{
    const bool decrypt = request == GpgCommand::Request::Decrypt;
    const QString output = GpgCommand::outputPath(path, request);
    // gpg would wait for ever on a FIFO: the window goes back to where a
    // cancelled file choice leaves it.
    if (!GpgFiles::isReadableRegularFile(path)) {
        Desktop::instance().message(this, QStringLiteral("Diese Datei kann nicht verarbeitet werden: Sie ist keine "
                                                         "gewöhnliche Datei oder kann nicht gelesen werden."));
        Ausgangsposition();
        return;
    }
    // An existing output is replaced only when the user agrees. No runs
    // nothing and leaves the window as a failed run would, unreported.
    bool replace = false;
    if (FileOps::nameTaken(output)) {
        replace = Desktop::instance().question(
            this, QuestionCaption,
            QStringLiteral("Die Datei\r\n\r\n") + output
                + QStringLiteral("\r\n\r\ngibt es bereits. Möchten Sie sie durch die neue Datei ersetzen?"));
        if (!replace) {
            Alle_EingabeFelder_disabeln();
            return;
        }
    }
    // The program's own write of gpg's output failed (a full disk, a write
    // error): the reason from the system, in German.
    const auto notSaved = [decrypt](const QString &reason) {
        return (decrypt ? QStringLiteral("Die entschlüsselte Datei konnte nicht gespeichert werden: ")
                        : QStringLiteral("Die verschlüsselte Datei konnte nicht gespeichert werden: "))
            + reason;
    };

    // The output is about as large as the input: room for it is looked for
    // where it waits, if it cannot wait on the target's file system.
    FileOps::PendingFile written(output, QFileInfo(path).size());
    GpgRunner::Result result;
    if (written.isOpen())
        result = Do_Proc(GpgCommand::arguments(request, path), password, written);
    else
        result.writeError = written.error();

    QString failure;
    switch (result.outcome) {
    case GpgRunner::Outcome::Ended:
        // The program is ending: what gpg wrote goes with the pending file.
        return;
    case GpgRunner::Outcome::Succeeded:
        if (const QString reason = FileOps::saveDurably(output, written, replace ? FileOps::IfExists::Replace
                                                                                 : FileOps::IfExists::Fail);
            !reason.isEmpty()) {
            failure = failureText(request, notSaved(reason));
            break;
        }
        {
            const QString text = successLine + QStringLiteral("\r\n\r\n") + output + QStringLiteral("\r\n\r\n\r\n")
                + QStringLiteral("Möchten Sie dieses Verzeichnis nun öffnen?");
            if (Desktop::instance().question(this, QuestionCaption, text))
                Desktop::instance().openDirectory(GpgCommand::outputDirectory(path));
            Ausgangsposition();
        }
        return;
    case GpgRunner::Outcome::Cancelled:
        failure = QStringLiteral("Der Vorgang wurde abgebrochen. Es wurde keine Datei geschrieben.");
        break;
    case GpgRunner::Outcome::Failed:
        if (result.writeError != 0)
            failure = failureText(request, notSaved(FileOps::reasonText(result.writeError)));
        else if (result.killed)
            failure = failureText(request, QStringLiteral("gpg wurde vorzeitig beendet. Es wurde nichts gespeichert."));
        else if (!decrypt)
            failure = failureText(request, QString());
        else if (GpgCommand::decryptionFailure(result.status) == GpgCommand::DecryptionFailure::Damaged)
            failure = failureText(request, QStringLiteral("Die verschlüsselte Datei ist beschädigt oder wurde verändert. "
                                                          "Es wurde nichts entschlüsselt."));
        else
            failure = failureText(
                request, QStringLiteral("Entweder war das Passwort falsch oder diese Datei ist nicht verschlüsselt."));
        break;
    }
    written.discard();
    Desktop::instance().message(this, failure);
    Alle_EingabeFelder_disabeln();
}

GpgRunner::Result TForm_FileCrypt::Do_Proc(const QStringList &arguments, const SecretBytes &password,
                                           FileOps::PendingFile &output)
{
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    return GpgRunner::run(arguments, password, output, this, m_killGraceMilliseconds);
}
