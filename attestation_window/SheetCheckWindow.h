// The check of an attestation sheet against its file, in a window of its
// own: the sheet is read (a saved sheet, or the QR code on a scan or photo
// of its printed page), the attested file found beside it (or chosen by the
// user when it is not there), read once under the modal wait as the main
// window's file choice does, and each of the five digests compared. The
// window shows the sheet's and the file's facts, one row per digest and the
// verdict, which its title carries too. A time stamp kept beside the file is
// checked against the SHA-256 of the same read and shown in one line. For a
// folder's manifest that matches its sheet, the folder's files are checked
// too, under the same kind of wait, and the files that differ are listed
// under the digest rows with their counts.
#pragma once

#include "check/SheetCheck.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/engine/DigestJob.h"
#include "manifest/FolderJob.h"

#include <QDialog>
#include <QString>

#include <array>

class QFormLayout;
class QLabel;
class QListWidget;
class QPushButton;

class SheetCheckWindow : public QDialog
{
    Q_OBJECT

public:
    enum class Result {
        None,      // no check yet
        Unchanged, // all five digests match (and a time stamp beside the file is not false)
        Differs,   // a digest differs or is missing on the sheet, or the time stamp is UNGÜLTIG,
                   // or a scan's code differs from its printed text
        Failed,    // no verdict: see reason()
    };

    explicit SheetCheckWindow(QWidget *parent = nullptr);

    // The file dialog for a sheet: print files first, then scans and photos
    // of a printout, then every file. Empty when cancelled.
    static QString chooseSheet(QWidget *parent);

    // Shows the window (modal) and checks the sheet at sheetPath; returns
    // with the verdict shown. The window stays open until the user closes it.
    void check(const QString &sheetPath);

    Result result() const { return m_result; }
    // Why there is no verdict (German), when result() is Failed.
    QString reason() const { return m_reason; }
    // The file that was read, once it is known.
    QString attestedFile() const { return m_attestedFile; }

    // The job that reads the file; tests reach its read callback, lanes and
    // quiet period here.
    DigestJob &digestJob() { return m_digestJob; }
    // The job that checks a manifest's folder.
    FolderJob &folderJob() { return m_folderJob; }

signals:
    // The check is over and its outcome is on the window.
    void checked();

private:
    struct RowWidgets
    {
        QLabel *onSheet;
        QLabel *now;
        QLabel *verdict;
    };

    void clear();
    void run(const QString &sheetPath);
    // Puts the check's report on the window.
    void showReport(const Check::Report &report);
    // A manifest's folder: the counts and the files that differ, or why the
    // folder was not checked.
    void showFolder(const Check::Report &report);
    QString askForFile(const QString &sheetPath, const QString &nameOnSheet, const QString &expected,
                       bool blanksTrimmed);
    QString askForFolder(const QString &manifest, const QString &expected);
    QString findingsText(bool selectedOnly) const;
    void copyFindings();
    void saveFindings();
    // A scan whose printed rows could not be read: the user compares the
    // ends of the code's values with the paper; true when they agree.
    bool comparePrinted(const Check::Report &sofar);
    void fail(const QString &reason);

    QFormLayout *m_facts;
    QLabel *m_sheetPath;
    QLabel *m_fromCode; // shown when the values came from the code on a scan
    QLabel *m_sheetName;
    QLabel *m_sheetStamp;
    QLabel *m_filePath;
    QLabel *m_fileSize;
    QLabel *m_fileModified;
    std::array<RowWidgets, 5> m_rows;
    QLabel *m_folder;
    QListWidget *m_findings;
    QPushButton *m_saveFindings;
    QLabel *m_stamp;
    QLabel *m_outcome;
    QLabel *m_reasonLabel;
    QPushButton *m_close;

    Result m_result = Result::None;
    QString m_reason;
    QString m_attestedFile;

    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
    DigestJob m_digestJob;
    FolderJob m_folderJob;
};
