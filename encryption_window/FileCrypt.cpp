#include "encryption_window/FileCrypt.h"

#include "platform/Desktop.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QShowEvent>

#include <string_view>

TForm_FileCrypt *Form_FileCrypt = nullptr;
SecretBytes Cry_PW;
int Cry_Binaer = 0;

namespace {

// Virtual key codes of the key table.
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;

const QString kQuestionCaption = QStringLiteral("Sicherheitsabfrage");
const QString kHandbuchHint = QStringLiteral("Beachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");

int virtualKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    default:
        return event->key();
    }
}

// The characters a password field takes from the keyboard: Backspace, ASCII
// letters and digits, ! # $ % & ( ) + / = ? and the section sign.
void passwordCharacterFilter(char32_t &Key)
{
    constexpr std::u32string_view specials = U"!#$%&()+/=?\u00A7";
    const bool passes = Key == 8 || (Key >= U'A' && Key <= U'Z') || (Key >= U'a' && Key <= U'z')
        || (Key >= U'0' && Key <= U'9') || specials.find(Key) != std::u32string_view::npos;
    if (!passes)
        Key = 0;
}

// Typed text, as opposed to the control characters that key commands such as
// Backspace, Delete or Ctrl+V carry.
bool isTypedText(const QString &text)
{
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            return true;
    return false;
}

// The caption is the only place that holds the chosen path; the label grows
// with it.
void setPathCaption(QLabel *label, const QString &caption)
{
    label->setText(caption);
    label->adjustSize();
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
    // Labels size themselves to their text: they keep their described size
    // unless the desktop's font needs more room, so no caption is clipped.
    for (QLabel *label : findChildren<QLabel *>())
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

    m_keyRoutes = {
        {Elem_Ed_FilePW_1, &TForm_FileCrypt::Elem_Ed_FilePW_1KeyDown, &TForm_FileCrypt::Elem_Ed_FilePW_1KeyPress},
        {Elem_Ed_FilePW_2, &TForm_FileCrypt::Elem_Ed_FilePW_2KeyDown, &TForm_FileCrypt::Elem_Ed_FilePW_2KeyPress},
        {Elem_Bt_File_crypten, &TForm_FileCrypt::Elem_Bt_File_cryptenKeyDown, nullptr},
        {Elem_Ed_DeCry_PW, &TForm_FileCrypt::Elem_Ed_DeCry_PWKeyDown, &TForm_FileCrypt::Elem_Ed_DeCry_PWKeyPress},
        {Elem_Bt_File_Decrypten, &TForm_FileCrypt::Elem_Bt_File_DecryptenKeyDown, nullptr},
    };
    for (const KeyRoute &route : m_keyRoutes)
        route.control->installEventFilter(this);

    FormCreate();
}

// --- Window events --------------------------------------------------------

void TForm_FileCrypt::FormCreate()
{
    // Height 530 and width 710, each held by equal minimum and maximum: the
    // window cannot be resized.
    setFixedSize(710, 530);
}

void TForm_FileCrypt::FormShow()
{
    move(100, 100);
    Pn_Ver_oder_Entschluesseln->move(8, 8);
    Ausgangsposition();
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
    // Escape does not close this window; only "Ende" and the close button do.
    if (event->matches(QKeySequence::Cancel))
        return;
    QDialog::keyPressEvent(event);
}

// --- Buttons --------------------------------------------------------------

void TForm_FileCrypt::BT_Cry_FileClick()
{
    Pn_FileCrypt->move(8, 8);
    RadioButton1->setChecked(true);
    Alle_EingabeFelder_leeren();
    Alle_EingabeFelder_disabeln();
}

void TForm_FileCrypt::BT_De_Cry_FileClick()
{
    Pn_FileDeCrypt->move(8, 8);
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
    QString Pfad;
    PW_Cry_Decr_File_auswaehlen(Pfad);
    setPathCaption(pathLabel, Pfad);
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
    SecretBytes first = SecretBytes::fromText(Elem_Ed_FilePW_1->text());
    const bool passed = first.size() >= 5 && first == SecretBytes::fromText(Elem_Ed_FilePW_2->text());
    // The fields have been read: their text is wiped before anything else.
    Alle_EingabeFelder_leeren();
    if (!passed) {
        first.clear();
        Desktop::instance().message(
            this, QStringLiteral("Die eingegebenen Passworte sind entweder nicht identisch oder kürzer als 5 Zeichen!"));
        Alle_EingabeFelder_disabeln();
        Cry_PW.clear();
        setPathCaption(Elem_Lb_Pfad_Cryfile, QStringLiteral("--"));
        return;
    }
    Cry_PW = std::move(first);
    // Wiped also when gpg cannot be started and the runner throws.
    const auto wipe = qScopeGuard([] { Cry_PW.clear(); });
    File_VERschluesseln(Elem_Lb_Pfad_Cryfile->text(), Cry_PW, Cry_Binaer);
    Ausgangsposition();
}

void TForm_FileCrypt::Datei_DeCrypten()
{
    Cry_PW = SecretBytes::fromText(Elem_Ed_DeCry_PW->text());
    Alle_EingabeFelder_leeren();
    // Wiped as soon as the runner returns, also when it leaves the decryption
    // panel in view or throws.
    const auto wipe = qScopeGuard([] { Cry_PW.clear(); });
    File_ENTschluesseln(Elem_Lb_Pfad_DeCryfile->text(), Cry_PW);
}

void TForm_FileCrypt::PW_Cry_Decr_File_auswaehlen(QString &Pfad)
{
    const QString chosen = Desktop::instance().openFileName(this, QStringLiteral("/home/"));
    if (!chosen.isEmpty()) {
        Pfad = chosen;
    } else {
        Desktop::instance().message(this, QStringLiteral("Dateiwahl abgebrochen!"));
        Pfad.clear();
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
}

void TForm_FileCrypt::Ausgangsposition()
{
    setPathCaption(Elem_Lb_Pfad_Cryfile, QString());
    setPathCaption(Elem_Lb_Pfad_DeCryfile, QString());
    Alle_EingabeFelder_leeren();
    Alle_EingabeFelder_disabeln();
    Pn_FileDeCrypt->move(7000, Pn_FileDeCrypt->y());
    Pn_FileCrypt->move(6900, Pn_FileCrypt->y());
    Cry_PW.clear();
}

void TForm_FileCrypt::Cry_DeCry_Programmende()
{
    Pn_FileDeCrypt->move(7000, Pn_FileDeCrypt->y());
    Pn_FileCrypt->move(6900, Pn_FileCrypt->y());
    // Hiding ends the modal run with the cancel result. Inside the close event
    // the close request below is a no-op.
    hide();
    close();
}

// --- Key table and character filter ---------------------------------------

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
    passwordCharacterFilter(Key);
}

void TForm_FileCrypt::Elem_Ed_FilePW_2KeyPress(char32_t &Key)
{
    passwordCharacterFilter(Key);
}

void TForm_FileCrypt::Elem_Ed_DeCry_PWKeyPress(char32_t &Key)
{
    passwordCharacterFilter(Key);
}

const TForm_FileCrypt::KeyRoute *TForm_FileCrypt::routeFor(const QObject *control) const
{
    for (const KeyRoute &route : m_keyRoutes)
        if (route.control == control)
            return &route;
    return nullptr;
}

bool TForm_FileCrypt::eventFilter(QObject *watched, QEvent *event)
{
    const KeyRoute *route = routeFor(watched);
    if (!route)
        return QDialog::eventFilter(watched, event);

    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        int Key = virtualKey(keyEvent);
        guarded(this, [&] { (this->*route->keyDown)(Key, keyEvent->modifiers()); });
        if (Key == 0)
            return true;
        if (route->keyPress)
            return filterTypedKey(route->control, route->keyPress, keyEvent);
    } else if (event->type() == QEvent::InputMethod && route->keyPress) {
        return filterInputMethod(route->control, route->keyPress, static_cast<QInputMethodEvent *>(event));
    }
    return false;
}

QString TForm_FileCrypt::filteredText(KeyPressHandler keyPress, const QString &text)
{
    QString kept;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        char32_t Key = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            Key = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        (this->*keyPress)(Key);
        if (Key != 0)
            kept.append(QChar::fromUcs4(Key));
        i += length;
    }
    return kept;
}

bool TForm_FileCrypt::filterTypedKey(QWidget *control, KeyPressHandler keyPress, QKeyEvent *event)
{
    // Only typed characters are filtered; key commands keep their effect.
    const QString text = event->text();
    if (!isTypedText(text))
        return false;
    QString kept = filteredText(keyPress, text);
    if (kept == text) {
        wipeText(kept);
        return false;
    }
    if (!kept.isEmpty())
        static_cast<QLineEdit *>(control)->insert(kept);
    wipeText(kept);
    return true;
}

bool TForm_FileCrypt::filterInputMethod(QWidget *control, KeyPressHandler keyPress, QInputMethodEvent *event)
{
    // Composed characters (dead keys, input methods) arrive as commit strings.
    const QString commit = event->commitString();
    if (commit.isEmpty())
        return false;
    QString kept = filteredText(keyPress, commit);
    if (kept == commit) {
        wipeText(kept);
        return false;
    }
    QInputMethodEvent replacement(event->preeditString(), event->attributes());
    replacement.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QCoreApplication::sendEvent(control, &replacement);
    wipeText(kept);
    return true;
}

// --- The gpg runner -------------------------------------------------------

void TForm_FileCrypt::File_VERschluesseln(const QString &Pfad, const SecretBytes &PW, int Binaer)
{
    runAndReport(Binaer == 1 ? GpgRunner::Request::EncryptBinary : GpgRunner::Request::EncryptAscii, Pfad, PW,
                 QStringLiteral("Die von Ihnen soeben verschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                                "Ursprungsdatei gesichert:"),
                 QStringLiteral("Eine Verschlüsselung dieses Files war nicht möglich!\r\n\r\n") + kHandbuchHint);
}

void TForm_FileCrypt::File_ENTschluesseln(const QString &Pfad, const SecretBytes &PW)
{
    runAndReport(GpgRunner::Request::Decrypt, Pfad, PW,
                 QStringLiteral("Die von Ihnen soeben entschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                                "Ursprungsdatei gesichert:"),
                 QStringLiteral("Eine Entschlüsselung dieses Files war nicht möglich!\r\n\r\n"
                                "Entweder war das Passwort falsch oder diese Datei ist nicht verschlüsselt.\r\n\r\n")
                     + kHandbuchHint);
}

void TForm_FileCrypt::runAndReport(GpgRunner::Request request, const QString &Pfad, const SecretBytes &PW,
                                   const QString &successLine, const QString &failure)
{
    const QString Ausgabe = GpgRunner::outputPath(Pfad, request);
    // gpg in batch mode does not replace a file unless told to: ask first.
    // No runs nothing and leaves the window as a failed run would, unreported.
    bool replace = false;
    if (GpgRunner::exists(Ausgabe)) {
        replace = Desktop::instance().question(
            this, kQuestionCaption,
            QStringLiteral("Die Datei\r\n\r\n") + Ausgabe
                + QStringLiteral("\r\n\r\ngibt es bereits. Möchten Sie sie durch die neue Datei ersetzen?"));
        if (!replace) {
            Alle_EingabeFelder_disabeln();
            return;
        }
    }
    if (Do_Proc(GpgRunner::arguments(request, Ausgabe, Pfad, replace), PW) && GpgRunner::exists(Ausgabe)) {
        const QString text = successLine + QStringLiteral("\r\n\r\n") + Ausgabe + QStringLiteral("\r\n\r\n\r\n")
            + QStringLiteral("Möchten Sie dieses Verzeichnis nun öffnen?");
        if (Desktop::instance().question(this, kQuestionCaption, text))
            Desktop::instance().openDirectory(GpgRunner::outputDirectory(Pfad));
        Ausgangsposition();
    } else {
        Desktop::instance().message(this, failure);
        Alle_EingabeFelder_disabeln();
    }
}

bool TForm_FileCrypt::Do_Proc(const QStringList &Argumente, const SecretBytes &PW)
{
    return GpgRunner::run(Argumente, PW, this);
}
