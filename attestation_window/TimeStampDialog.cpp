#include "attestation_window/TimeStampDialog.h"

#include "desktop/Desktop.h"
#include "desktop/WindowFit.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampSettings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TimeStampDialog::TimeStampDialog(QWidget *parent, const QString &dataPath, const QByteArray &sha256,
                                 bool replaceExisting)
    : QDialog(parent), m_input{{}, dataPath, sha256, {}, replaceExisting}
{
    setObjectName(QStringLiteral("TimeStampDialog"));
    setWindowTitle(QStringLiteral("Zeitstempel anfordern"));
    setModal(true);

    auto *file = new QLabel(QStringLiteral("Zeitstempel für die Datei:\n") + Terminal::visibleLine(dataPath), this);
    file->setObjectName(QStringLiteral("file"));
    file->setTextFormat(Qt::PlainText);
    file->setWordWrap(true);
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_authority = new QLineEdit(TimeStamp::lastAuthority().toString(), this);
    m_authority->setObjectName(QStringLiteral("authority"));
    m_authority->setPlaceholderText(QStringLiteral("https://…"));
    m_authority->setMinimumWidth(360);
    m_caFile = new QLineEdit(TimeStamp::lastCaFile(), this);
    m_caFile->setObjectName(QStringLiteral("caFile"));
    m_browse = new QPushButton(QStringLiteral("Durchsuchen …"), this);
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, this, &TimeStampDialog::browse);

    auto *authorityLabel = new QLabel(QStringLiteral("&Adresse der Zeitstempelstelle (http:// oder https://):"), this);
    authorityLabel->setBuddy(m_authority);
    auto *caLabel = new QLabel(QStringLiteral("&CA-Zertifikat der Zeitstempelstelle (PEM-Datei, freiwillig):"), this);
    caLabel->setBuddy(m_caFile);

    auto *note = m_note = new QLabel(QStringLiteral("Nur der SHA-256-Prüfwert der Datei wird an die Zeitstempelstelle gesendet, "
                                           "niemals die Datei selbst."),
                            this);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);

    auto *buttons = m_buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TimeStampDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(authorityLabel, 0, 0, 1, 2);
    fields->addWidget(m_authority, 1, 0, 1, 2);
    fields->addWidget(caLabel, 2, 0, 1, 2);
    fields->addWidget(m_caFile, 3, 0);
    fields->addWidget(m_browse, 3, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(file);
    layout->addSpacing(6);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addWidget(note);
    layout->addWidget(buttons);
    setTabOrder(m_authority, m_caFile);
    setTabOrder(m_caFile, m_browse);
    m_authority->selectAll();
    m_authority->setFocus();
    WindowFit::keepOnScreen(this);
}

TimeStamp::Request::Input TimeStampDialog::input() const
{
    TimeStamp::Request::Input input = m_input;
    input.authority = QUrl(m_authority->text().trimmed());
    input.caFile = m_caFile->text().trimmed();
    return input;
}

void TimeStampDialog::accept()
{
    if (const QString problem = TimeStamp::Request::inputProblem(input()); !problem.isEmpty()) {
        Desktop::instance().error(this, problem);
        return;
    }
    QDialog::accept();
}

void TimeStampDialog::browse()
{
    const QString current = m_caFile->text().trimmed();
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = Desktop::instance().openFileName(
        this, start,
        {QStringLiteral("Zertifikate (*.pem *.crt *.cer)"), QStringLiteral("Alle Dateien (*)")});
    if (!chosen.isEmpty())
        m_caFile->setText(chosen);
}

void TimeStampDialog::showRecord(const QString &status)
{
    if (m_renew != nullptr)
        return;
    setWindowTitle(QStringLiteral("Zeitstempel erneuern"));
    auto *proof = new QLabel(status, this);
    proof->setObjectName(QStringLiteral("proofStatus"));
    proof->setTextFormat(Qt::PlainText);
    proof->setWordWrap(true);
    proof->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->insertWidget(layout->indexOf(m_note), proof);
    m_renew = m_buttons->addButton(QStringLiteral("Zeitstempel erneuern"), QDialogButtonBox::ActionRole);
    m_renew->setObjectName(QStringLiteral("renewButton"));
    m_renew->setDefault(true);
    m_ok->hide();
    m_note->setText(QStringLiteral("Nur der Hash-Wert des letzten Zeitstempels im Nachweis wird an die Zeitstempelstelle "
                                   "gesendet, niemals die Datei selbst."));
    connect(m_renew, &QPushButton::clicked, this, [this] {
        m_renewRequested = true;
        accept();
    });
    WindowFit::keepOnScreen(this);
}
