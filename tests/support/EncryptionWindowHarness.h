// One encryption window, shown offscreen, with the scripted desktop and a
// directory for its files; and the window's texts that the tests expect.
#pragma once

#include "encryption_window/FileCrypt.h"
#include "support/FakeDesktop.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

extern const QString kCancelled;
extern const QString kRefused;
extern const QString kEncryptFailed;
extern const QString kDecryptFailed; // a wrong passphrase, or input that is not encrypted
// The causes of a failed run that have their own line in its message.
extern const QString kDamaged;
extern const QString kGpgKilled;
QString notSaved(bool decrypt, int err); // the program's own write failed
// The failure message of a request with a cause line.
QString encryptFailure(const QString &cause);
QString decryptFailure(const QString &cause);

// The questions after a successful run and before replacing an output.
QString encryptedQuestion(const QString &output);
QString decryptedQuestion(const QString &output);
QString replaceQuestion(const QString &output);

struct Harness
{
    FakeDesktop desktop;
    TForm_FileCrypt form;
    QTemporaryDir dir;

    Harness() { form.show(); }

    // A file of the harness's directory with content; its path.
    QString file(const QString &name, const QByteArray &content);
    void chooseToEncrypt(const QString &path);
    void chooseToDecrypt(const QString &path);
    // Text entered as if pasted: the character filter does not apply. The
    // field gets a buffer of its own, as typed or pasted text has, since the
    // window wipes the field's buffer when it empties the field.
    static void enter(QLineEdit *field, const QString &text);
    void encrypt(const QString &path, const QString &first, const QString &second, bool binary = false);
    void decrypt(const QString &path, const QString &password);
    // What the desktop showed, each as "kind:text".
    QStringList shownTexts() const;

    // The window's state by its name (Choice, Encrypt-no-file,
    // Encrypt-file-chosen, Decrypt-no-file, Decrypt-file-chosen, Closed), or
    // a description of what is off.
    std::string state() const;
};
