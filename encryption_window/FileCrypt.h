// The encryption window: choose a file, enter a password, and let gpg encrypt
// it (ASCII armour or binary) or decrypt it. The controls of FileCrypt.ui are
// fields of the window under their names.
#pragma once

#include "encryption_window/GpgCommand.h"
#include "encryption_window/GpgRunner.h"
#include "encryption_window/SecretBytes.h"
#include "encryption_window/ui_FileCrypt.h"
#include "files/DurableSave.h"

#include <QDialog>
#include <QStringList>

class TForm_FileCrypt : public QDialog, public Ui::TForm_FileCrypt
{
    Q_OBJECT

public:
    explicit TForm_FileCrypt(QWidget *parent = nullptr);

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();

    void BT_Cry_FileClick();
    void BT_De_Cry_FileClick();
    void Bt_File_cry_abbrechenClick();
    void Bt_CryFile_waehlenClick();
    void Bt_DeCryFile_waehlenClick();
    void Elem_Bt_File_cryptenClick();
    void Elem_Bt_File_DecryptenClick();
    void Bt_Filecrypt_abbrechenClick();
    void Bt_Decry_abbrechenClick();
    void Bt_wiki_GPGClick();

public:
    void Datei_Crypten();
    void Datei_DeCrypten();
    void PW_Cry_Decr_File_auswaehlen(QString &path);
    void Alle_EingabeFelder_leeren();
    void Alle_EingabeFelder_disabeln();
    void Alle_EingabeFelder_enabeln();
    void Ausgangsposition();
    void Cry_DeCry_Programmende();

    // Key-down handlers (KeyFilters.h routes the keys): Key is the virtual
    // key code (Tab 9, Enter 13); a handler sets it to 0 when it consumes the
    // key. The modifier state is not looked at, so Shift+Tab acts as Tab.
    void Elem_Ed_FilePW_1KeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void Elem_Ed_FilePW_2KeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void Elem_Bt_File_cryptenKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void Elem_Ed_DeCry_PWKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void Elem_Bt_File_DecryptenKeyDown(int &Key, Qt::KeyboardModifiers Shift);

    // Key-press handlers, one typed character each; a refused character is
    // set to 0 and not inserted.
    void Elem_Ed_FilePW_1KeyPress(char32_t &Key);
    void Elem_Ed_FilePW_2KeyPress(char32_t &Key);
    void Elem_Ed_DeCry_PWKeyPress(char32_t &Key);

    // The gpg runner. Both take the passphrase by reference and keep no copy
    // of it; they return once gpg has ended and the user has answered.
    void File_VERschluesseln(const QString &path, const SecretBytes &password, int binary);
    void File_ENTschluesseln(const QString &path, const SecretBytes &password);
    // Runs gpg with the argument list and the passphrase on its standard
    // input, its output written into output, under a busy dialog whose
    // "Abbrechen" ends it.
    GpgRunner::Result Do_Proc(const QStringList &arguments, const SecretBytes &password, FileOps::PendingFile &output);

    // How long gpg may take to end after "Abbrechen" before it is killed.
    void setKillGracePeriod(int milliseconds) { m_killGraceMilliseconds = milliseconds; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The file choice of a work panel: its path label takes the chosen path,
    // and the focus goes to its password field; a cancelled choice resets.
    void chooseFile(QLabel *pathLabel, QLineEdit *passwordField);
    // A refused password: the fields emptied, the message, the input fields
    // hidden, Cry_PW emptied, and "--" as the panel's path.
    void refusePassword(const QString &message, QLabel *pathLabel);
    // The input-field sets of both panels made visible or invisible, both
    // action buttons enabled or disabled.
    void showInputFields(bool shown);
    // Both work panels out of view: Left far outside the client area, Top kept.
    void moveWorkPanelsAway();
    // After a panel moved: only the panel in front (in the client area and
    // covered by no other panel in view) is enabled, and the focus goes to
    // its first control.
    void panelsMoved();
    void focusFrontPanel();
    struct PanelFocus
    {
        QWidget *panel;
        QWidget *first; // takes the focus when the panel comes into view
    };
    // The three panels, the one stacked highest first.
    QList<PanelFocus> panelsTopFirst() const;
    // One gpg run for a request on the file path, reported to the user.
    // Only a regular file goes to gpg. gpg's output goes into a pending file
    // beside the output, which is saved under the output's name only after
    // a success (status 0). A success offers the output directory and
    // resets; a failure or a cancelled run leaves nothing, shows its text
    // and hides the input fields; the program's end shows nothing.
    void runAndReport(GpgCommand::Request request, const QString &path, const SecretBytes &password,
                      const QString &successLine);
    // The failure message of a request: its first line, the cause where one
    // is known, and the hint to the manual.
    static QString failureText(GpgCommand::Request request, const QString &cause);

    int m_killGraceMilliseconds = GpgRunner::DefaultKillGraceMilliseconds;
    bool m_running = false; // gpg runs
};

extern TForm_FileCrypt *Form_FileCrypt;

// The password handed to the runner, and the output form of an encryption
// (0 = ASCII armour, 1 = binary).
extern SecretBytes Cry_PW;
extern int Cry_Binaer;
