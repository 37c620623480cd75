// The small dialog before a time stamp is asked for: the authority's address
// and, optionally, a CA certificate file for it, prefilled with the values of
// the last request. OK checks the input first; a problem is reported and the
// dialog stays open with what the user typed.
#pragma once

#include "timestamp/TimeStampRequest.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TimeStampDialog : public QDialog
{
    Q_OBJECT

public:
    // The request for the file at dataPath with its SHA-256 as already
    // computed; replaceExisting when the user has agreed to replace a stamp.
    TimeStampDialog(QWidget *parent, const QString &dataPath, const QByteArray &sha256, bool replaceExisting);

    // The request as the fields describe it now.
    TimeStamp::Request::Input input() const;

    QLineEdit *authorityField() const { return m_authority; }
    QLineEdit *caFileField() const { return m_caFile; }
    QPushButton *browseButton() const { return m_browse; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null until showRecord().
    QPushButton *renewButton() const { return m_renew; }

    // For a file with an evidence record: shows how far its proof reaches
    // (status, lines of German text) and offers "Zeitstempel erneuern" in
    // place of OK.
    void showRecord(const QString &status);
    // Whether the dialog was closed with "Zeitstempel erneuern".
    bool renewRequested() const { return m_renewRequested; }

public slots:
    // Closes the dialog only when the input is usable.
    void accept() override;

private:
    void browse();

    QDialogButtonBox *m_buttons;
    QLabel *m_note;

    TimeStamp::Request::Input m_input;
    QLineEdit *m_authority;
    QLineEdit *m_caFile;
    QPushButton *m_browse;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QPushButton *m_renew = nullptr;
    bool m_renewRequested = false;
};
