// The main window: file choice with its five digests, the attestation sheet
// with its print file, and the date-stamped renaming.
#pragma once

#include "digest/engine/DigestJob.h"
#include "digest/engine/FileDigests.h"
#include "files/FileIdentity.h"
#include "manifest/FolderJob.h"
#include "timestamp/TimeStampRequest.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

#include "attestation_window/ui_Unit1.h"

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // The reset: fields emptied, window at (100, 100) with a fixed client
    // area of 570 x 700, main panel in view.
    void Initialisieren();
    // Shows the file dialog; returns the chosen path (empty when cancelled)
    // and sets the module variables.
    QString Wahl_File();
    // Present one digest of the last read (or its failure) in its field.
    void BT_SHA1(const DigestOutcome &outcome);
    void Bt_Sha256(const DigestOutcome &outcome);
    void Bt_Tiger(const DigestOutcome &outcome);
    void BT_Haval(const DigestOutcome &outcome);
    // Turns every ":" into "_".
    static QString Datum_konvertieren2(const QString &text);

    // The sheet text exactly as prepared (mixed LF and CR LF line ends);
    // the print file receives these bytes.
    const QByteArray &sheetText() const { return m_sheet; }

    // The job that reads the chosen file; tests reach its read callback,
    // lanes and quiet period here.
    DigestJob &digestJob() { return m_digestJob; }
    // The job that makes a folder's manifest; tests reach its read callback,
    // lanes and quiet period here.
    FolderJob &folderJob() { return m_folderJob; }
    // How long "Zeitstempel …" waits for the authority's whole answer.
    void setStampTimeout(std::chrono::milliseconds timeout) { m_stampTimeout = timeout; }

    // A file handed over from outside (a drop, the command line): chosen as
    // the file dialog would choose it, after the main panel has come back; a
    // sheet of ours is checked instead when the user says so. A folder, when
    // the user says so, gets its manifest, which is then chosen as the file.
    void takeFile(const QString &path);
    // Checks a sheet in a window of its own, modal over this one; without a
    // path the user picks the sheet first.
    void checkSheet(const QString &sheetPath = QString());
    // Drops are taken only while nothing else is under way: no read, no
    // dialog, no encryption window.
    bool takesDrops() const;

public slots:
    void FormCreate();
    void Bt_DateiwahlClick();
    void Bt_EndeClick();
    void Bt_vorhercryClick();
    void Bt_Ausdruck_vorbereitenClick();
    void Bt_DruckdateiClick();
    void Bt_Ende1Click();
    void Bt_RenameClick();
    void Bt_Beleg_pruefenClick();
    void Bt_DruckenClick();
    void Bt_ZeitstempelClick();

private:
    // Out of view: the panel's Left far outside the client area, its Top
    // kept; disabled, so that neither focus nor a key reaches it.
    void movePanelAway(QFrame *panel);
    // Into view at Left 8, enabled; focus not yet on it goes to firstControl.
    void movePanelIntoView(QFrame *panel, QWidget *firstControl);
    void showMainPanel();
    void showSheetPanel();
    void clearFields();
    QString sheetRefusal() const;
    // Why no print file can stand beside the chosen file: its name leaves no
    // room for the suffix. Empty when there is room.
    QString printNameRefusal() const;
    // Whether the chosen file is still the one whose digests were read. If
    // not, the user is told, and the digests and the sheet go as they do with
    // a new choice.
    bool fileStillAsRead();
    // "Zeitstempel …" for a file with an evidence record: shows how far it
    // reaches and renews it when asked.
    void renewRecordClick();
    // The same, or that no sheet has been prepared for this choice.
    QString preparedSheetRefusal() const;
    // "Zeitstempel …" is for a prepared sheet of five digests only.
    void updateStampButton();
    void forgetChosenFile();
    void selectFile(const QString &path);
    // Makes the folder's manifest beside it under the modal wait and saves
    // it, never over an earlier one unasked; the manifest's path, or empty.
    QString folderChosen(const QString &folder);
    QString makeManifest(const QString &folder, QByteArray savePath = {});
    void readChosenFile();
    DigestOutcome computeDigests(const QString &path);
    static void setDigest(QLineEdit *field, const DigestOutcome &outcome, const QByteArray &digest, bool lower = false);

    // The five digests of this choice, present only when all five were read.
    std::optional<FileDigestSet> m_digests;
    // The identity of the file those digests were read from: at the read,
    // and again after the program's own renaming.
    std::optional<FileOps::FileIdentity> m_identity;
    // The sheet kept for "Druckdatei erstellen"; empty when none belongs to
    // this choice.
    QByteArray m_sheet;
    DigestJob m_digestJob;
    FolderJob m_folderJob;
    std::chrono::milliseconds m_stampTimeout = TimeStamp::Request::DefaultTimeout;
};

// Module variables: the chosen file.
extern QString SelectedPath;
extern QString SelectedName;
extern QString SelectedDir;

extern TForm1 *Form1;
