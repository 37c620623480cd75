#include "support/EncryptionWindowHarness.h"

#include "support/TestFiles.h"

#include "files/SystemReasons.h"

const QString kCancelled = QStringLiteral("Dateiwahl abgebrochen!");
const QString kRefused = QStringLiteral("Die eingegebenen Passworte sind entweder nicht identisch oder kürzer als 5 Zeichen!");
const QString kEncryptFailed = QStringLiteral("Eine Verschlüsselung dieses Files war nicht möglich!\r\n\r\n"
                                              "Beachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
const QString kDecryptFailed = QStringLiteral("Eine Entschlüsselung dieses Files war nicht möglich!\r\n\r\n"
                                              "Entweder war das Passwort falsch oder diese Datei ist nicht verschlüsselt."
                                              "\r\n\r\nBeachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
const QString kDamaged =
    QStringLiteral("Die verschlüsselte Datei ist beschädigt oder wurde verändert. Es wurde nichts entschlüsselt.");
const QString kGpgKilled = QStringLiteral("gpg wurde vorzeitig beendet. Es wurde nichts gespeichert.");

QString notSaved(bool decrypt, int err)
{
    return (decrypt ? QStringLiteral("Die entschlüsselte Datei konnte nicht gespeichert werden: ")
                    : QStringLiteral("Die verschlüsselte Datei konnte nicht gespeichert werden: "))
        + FileOps::reasonText(err);
}

QString encryptFailure(const QString &cause)
{
    return QStringLiteral("Eine Verschlüsselung dieses Files war nicht möglich!\r\n\r\n") + cause
        + QStringLiteral("\r\n\r\nBeachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
}

QString decryptFailure(const QString &cause)
{
    return QStringLiteral("Eine Entschlüsselung dieses Files war nicht möglich!\r\n\r\n") + cause
        + QStringLiteral("\r\n\r\nBeachten Sie bitte unbedingt auch die Hinweise im \"Handbuch\"!!");
}

QString encryptedQuestion(const QString &output)
{
    return QStringLiteral("Die von Ihnen soeben verschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                          "Ursprungsdatei gesichert:\r\n\r\n")
        + output + QStringLiteral("\r\n\r\n\r\nMöchten Sie dieses Verzeichnis nun öffnen?");
}

QString decryptedQuestion(const QString &output)
{
    return QStringLiteral("Die von Ihnen soeben entschlüsselte Datei wurde in dasselbe Verzeichnis wie die "
                          "Ursprungsdatei gesichert:\r\n\r\n")
        + output + QStringLiteral("\r\n\r\n\r\nMöchten Sie dieses Verzeichnis nun öffnen?");
}

QString replaceQuestion(const QString &output)
{
    return QStringLiteral("Die Datei\r\n\r\n") + output
        + QStringLiteral("\r\n\r\ngibt es bereits. Möchten Sie sie durch die neue Datei ersetzen?");
}

QString Harness::file(const QString &name, const QByteArray &content)
{
    const QString path = dir.path() + QLatin1Char('/') + name;
    writeFile(path, content);
    return path;
}

void Harness::chooseToEncrypt(const QString &path)
{
    form.BT_Cry_File->click();
    desktop.files.enqueue(path);
    form.Bt_CryFile_waehlen->click();
}

void Harness::chooseToDecrypt(const QString &path)
{
    form.BT_De_Cry_File->click();
    desktop.files.enqueue(path);
    form.Bt_DeCryFile_waehlen->click();
}

void Harness::enter(QLineEdit *field, const QString &text)
{
    field->setText(QString(text.constData(), text.size()));
}

void Harness::encrypt(const QString &path, const QString &first, const QString &second, bool binary)
{
    chooseToEncrypt(path);
    (binary ? form.RadioButton2 : form.RadioButton1)->setChecked(true);
    enter(form.Elem_Ed_FilePW_1, first);
    enter(form.Elem_Ed_FilePW_2, second);
    form.Elem_Bt_File_crypten->click();
}

void Harness::decrypt(const QString &path, const QString &password)
{
    chooseToDecrypt(path);
    enter(form.Elem_Ed_DeCry_PW, password);
    form.Elem_Bt_File_Decrypten->click();
}

QStringList Harness::shownTexts() const
{
    QStringList out;
    for (const auto &s : desktop.shown)
        out << s.kind + QLatin1Char(':') + s.text;
    return out;
}

std::string Harness::state() const
{
    if (!form.isVisible())
        return "Closed";
    const QWidgetList encryptionSet{form.Elem_Lb_Pfad_Cryfile, form.Elem_Lb_PW_Eingabe, form.Elem_Ed_FilePW_1,
                                    form.Elem_Ed_FilePW_2};
    const QWidgetList decryptionSet{form.Elem_Lb_Pfad_DeCryfile, form.Elem_Lb_PW_Eingabe4, form.Elem_Ed_DeCry_PW};
    const auto shown = [](const QWidgetList &set, bool expected) {
        for (QWidget *w : set)
            if (w->isHidden() == expected)
                return false;
        return true;
    };
    // The action buttons' own enabled state, apart from their panel's.
    const bool encryptButton = form.Elem_Bt_File_crypten->isEnabledTo(form.Pn_FileCrypt);
    const bool decryptButton = form.Elem_Bt_File_Decrypten->isEnabledTo(form.Pn_FileDeCrypt);
    // Only the panel in front takes input.
    const auto onlyEnabled = [this](const QWidget *front) {
        for (const QWidget *panel : {form.Pn_Ver_oder_Entschluesseln, form.Pn_FileCrypt, form.Pn_FileDeCrypt})
            if (panel->isEnabledTo(&form) != (panel == front))
                return false;
        return true;
    };
    const bool encryptionAway = form.Pn_FileCrypt->x() == 6900;
    const bool decryptionAway = form.Pn_FileDeCrypt->x() == 7000;
    const QPoint inView(8, 8);
    if (form.Pn_Ver_oder_Entschluesseln->pos() != inView)
        return "choice panel moved";
    if (encryptionAway && decryptionAway) {
        if (!onlyEnabled(form.Pn_Ver_oder_Entschluesseln))
            return "Choice with a panel away enabled";
        const bool empty = form.Elem_Ed_FilePW_1->text().isEmpty() && form.Elem_Ed_FilePW_2->text().isEmpty()
            && form.Elem_Ed_DeCry_PW->text().isEmpty() && form.Elem_Lb_Pfad_Cryfile->text().isEmpty()
            && form.Elem_Lb_Pfad_DeCryfile->text().isEmpty() && Cry_PW.isEmpty();
        const bool off = shown(encryptionSet, false) && shown(decryptionSet, false) && !encryptButton && !decryptButton;
        return empty && off ? "Choice" : "Choice with fields left";
    }
    if (form.Pn_FileCrypt->pos() == inView && decryptionAway) {
        if (!onlyEnabled(form.Pn_FileCrypt))
            return "encryption panel, another panel enabled";
        if (shown(encryptionSet, false) && !encryptButton)
            return "Encrypt-no-file";
        if (shown(encryptionSet, true) && encryptButton && !form.Elem_Lb_Pfad_Cryfile->text().isEmpty())
            return "Encrypt-file-chosen";
        return "encryption panel, mixed fields";
    }
    if (form.Pn_FileDeCrypt->pos() == inView && encryptionAway) {
        if (!onlyEnabled(form.Pn_FileDeCrypt))
            return "decryption panel, another panel enabled";
        if (shown(decryptionSet, false) && !decryptButton)
            return "Decrypt-no-file";
        if (shown(decryptionSet, true) && decryptButton && !form.Elem_Lb_Pfad_DeCryfile->text().isEmpty())
            return "Decrypt-file-chosen";
        return "decryption panel, mixed fields";
    }
    return "panels misplaced";
}
