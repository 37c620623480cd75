// The small dialog before a time stamp is asked for: the authority's address
// and, optionally, a CA certificate file for it, prefilled with the values of
// the last request. OK checks the input first; a problem is reported and the
// dialog stays open with what the user typed.
#pragma once

#include "timestamp/TimeStampRequest.h"

#include <QDialog>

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

public slots:
    // Closes the dialog only when the input is usable.
    void accept() override;

private:
    void browse();

    TimeStamp::Request::Input m_input;
    QLineEdit *m_authority;
    QLineEdit *m_caFile;
    QPushButton *m_browse;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};
