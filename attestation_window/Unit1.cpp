#include "attestation_window/Unit1.h"

#include "digest/DGhaval.h"
#include "digest/DGmd5.h"
#include "digest/DGripemd160.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"
#include "encryption_window/FileCrypt.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/FileOps.h"
#include "sheet/Sheet.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>

QString SelectedPath;
QString SelectedName;
QString SelectedDir;

TForm1 *Form1 = nullptr;

std::function<void(std::uint64_t)> TForm1::readHook;

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString NoFileChosen = QStringLiteral("Bitte wählen Sie erst eine Datei an!");

// Waiting this long without a visible sign is fine; longer runs get the
// progress dialog.
constexpr int QuietMilliseconds = 500;

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setupUi(this);

    // One idle component of each member of the hash family.
    const struct
    {
        TDG_hashclass cls;
        const char *name;
    } idle[] = {
        {hashClassOf<TDG_sha1>(), "DG_sha1_1"},   {hashClassOf<TDG_sha256>(), "DG_sha256_1"},
        {hashClassOf<TDG_tiger>(), "DG_tiger1"},  {hashClassOf<TDG_haval>(), "DG_haval1"},
        {hashClassOf<TDG_md5>(), "DG_md5_1"},     {hashClassOf<TDG_ripemd160>(), "DG_ripemd160_1"},
    };
    for (const auto &component : idle)
        component.cls.Create(this)->setObjectName(QLatin1String(component.name));

    connect(Bt_Dateiwahl, &QPushButton::clicked, this, &TForm1::Bt_DateiwahlClick);
    connect(Bt_Ausdruck_vorbereiten, &QPushButton::clicked, this, &TForm1::Bt_Ausdruck_vorbereitenClick);
    connect(Bt_Ende, &QPushButton::clicked, this, &TForm1::Bt_EndeClick);
    connect(Bt_vorhercry, &QPushButton::clicked, this, &TForm1::Bt_vorhercryClick);
    connect(Bt_Rename, &QPushButton::clicked, this, &TForm1::Bt_RenameClick);
    connect(Bt_Druckdatei, &QPushButton::clicked, this, &TForm1::Bt_DruckdateiClick);
    connect(Bt_Ende1, &QPushButton::clicked, this, &TForm1::Bt_Ende1Click);

    FormCreate();
}

void TForm1::FormCreate()
{
    Initialisieren();
}

void TForm1::clearFields()
{
    for (QLineEdit *field : {Ed_Md5, Ed_SHA1, Ed_SHA256, Ed_Tiger, Ed_Haval, Ed_Dateiname, Ed_Dateipfad})
        field->clear();
}

void TForm1::showMainPanel()
{
    Pn_2->move(5400, Pn_2->y());
    Pn_1->move(8, Pn_1->y());
}

void TForm1::showSheetPanel()
{
    Pn_2->move(8, Pn_2->y());
    Pn_1->move(6600, Pn_1->y());
}

void TForm1::Initialisieren()
{
    clearFields();
    move(100, 100);
    setFixedSize(570, 700);
    Pn_2->move(5400, 8);
    Pn_1->move(8, 8);
}

QString TForm1::Wahl_File()
{
    const QString path = Desktop::instance().openFileName(this, QDir::homePath());
    if (path.isEmpty())
        return {};
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    SelectedPath = path;
    SelectedName = path.mid(cut + 1);
    SelectedDir = path.left(cut + 1);
    return path;
}

void TForm1::setDigest(QLineEdit *field, const DigestOutcome &outcome, const QByteArray &digest, bool lower)
{
    if (outcome.status == DigestStatus::Ok)
        field->setText(digestText(digest, lower));
    else if (outcome.status == DigestStatus::CannotOpen && !lower)
        Desktop::instance().error(field->window(), QStringLiteral("Unable to open file"));
}

void TForm1::BT_SHA1(const DigestOutcome &outcome)
{
    setDigest(Ed_SHA1, outcome, outcome.digests.sha1);
}

void TForm1::Bt_Sha256(const DigestOutcome &outcome)
{
    setDigest(Ed_SHA256, outcome, outcome.digests.sha256);
}

void TForm1::Bt_Tiger(const DigestOutcome &outcome)
{
    setDigest(Ed_Tiger, outcome, outcome.digests.tiger);
}

void TForm1::BT_Haval(const DigestOutcome &outcome)
{
    setDigest(Ed_Haval, outcome, outcome.digests.haval);
}

// Reads the file once on a worker thread. The window keeps painting but
// takes no input: at first user input simply waits, and a run that takes
// longer gets a modal progress dialog whose button cancels it.
DigestOutcome TForm1::computeDigests(const QString &path)
{
    // Fresh hash objects for every choice, owned by the window.
    const DigestHashes hashes{new TDG_sha1(this), new TDG_sha256(this), new TDG_tiger(this), new TDG_haval(this)};

    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    DigestOptions options;
    options.cancel = &cancel;
    options.progress = [&](std::uint64_t bytes, std::uint64_t size) {
        done = bytes;
        total = size;
        if (readHook)
            readHook(bytes);
    };

    DigestOutcome outcome;
    std::exception_ptr failure; // handed back to the GUI thread, which reports it
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            outcome = digestFile(path, hashes, options);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop quiet;
    connect(worker.get(), &QThread::finished, &quiet, &QEventLoop::quit);
    QTimer::singleShot(QuietMilliseconds, &quiet, &QEventLoop::quit);
    worker->start();
    quiet.exec(QEventLoop::ExcludeUserInputEvents);

    if (!worker->isFinished()) {
        QProgressDialog progress(QStringLiteral("Die Prüfsummen der Datei werden berechnet …"),
                                 QStringLiteral("Abbrechen"), 0, 100, this);
        progress.setWindowTitle(QStringLiteral("Belegwerk"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });
        QTimer tick;
        connect(&tick, &QTimer::timeout, &progress, [&] {
            const std::uint64_t size = total;
            progress.setValue(size ? static_cast<int>(done * 100 / size) : 0);
        });
        QEventLoop running;
        connect(worker.get(), &QThread::finished, &running, &QEventLoop::quit);
        progress.show();
        tick.start(100);
        if (!worker->isFinished())
            running.exec();
    }
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
    return outcome;
}

void TForm1::Bt_DateiwahlClick()
{
    guarded(this, [&] {
        SelectedName.clear();
        SelectedPath.clear();
        SelectedDir.clear();
        clearFields();

        if (Wahl_File().isEmpty()) {
            Desktop::instance().message(this, QStringLiteral("Dateiwahl abgebrochen!"));
            return;
        }

        const DigestOutcome outcome = computeDigests(SelectedPath);
        switch (outcome.status) {
        case DigestStatus::Cancelled:
            SelectedName.clear();
            SelectedPath.clear();
            SelectedDir.clear();
            Desktop::instance().message(this, QStringLiteral("Die Berechnung der Prüfsummen wurde abgebrochen!"));
            return;
        case DigestStatus::ReadError:
            Desktop::instance().error(this, QStringLiteral("Beim Lesen der Datei ist ein Fehler aufgetreten.") + Crlf
                                                 + QStringLiteral("Es werden keine Prüfsummen angezeigt."));
            break;
        case DigestStatus::Changed:
            Desktop::instance().error(this, QStringLiteral("Die Datei wurde verändert, während sie gelesen wurde.") + Crlf
                                                 + QStringLiteral("Es werden keine Prüfsummen angezeigt. Bitte wählen Sie die Datei erneut, wenn sie nicht mehr geschrieben wird."));
            break;
        case DigestStatus::Ok:
        case DigestStatus::CannotOpen:
            break;
        }

        setDigest(Ed_Md5, outcome, outcome.digests.md5, true);
        BT_SHA1(outcome);
        Bt_Sha256(outcome);
        Bt_Tiger(outcome);
        BT_Haval(outcome);
        Ed_Dateiname->setText(SelectedName);
        Ed_Dateipfad->setText(SelectedPath);
    });
}

void TForm1::Bt_EndeClick()
{
    QApplication::quit();
}

void TForm1::Bt_vorhercryClick()
{
    guarded(this, [&] {
        Initialisieren();
        if (Form_FileCrypt)
            Form_FileCrypt->exec();
    });
}

void TForm1::Bt_Ausdruck_vorbereitenClick()
{
    guarded(this, [&] {
        if (Ed_Dateiname->text().isEmpty()) {
            Desktop::instance().message(this, NoFileChosen);
            showMainPanel();
            return;
        }

        const Sheet::Digests digests{.md5 = Ed_Md5->text(),
                                     .sha1 = Ed_SHA1->text(),
                                     .tiger = Ed_Tiger->text(),
                                     .haval = Ed_Haval->text(),
                                     .sha256 = Ed_SHA256->text()};
        m_sheet = Sheet::compose(SelectedName, Clock::now(), digests, MM_Druck->toPlainText(),
                                 MM_Druck1->toPlainText());
        // The memo shows the sheet; the print file gets m_sheet, line ends intact.
        Mm_Ausdruck1->setPlainText(QString::fromUtf8(m_sheet).remove(QLatin1Char('\r')));
        showSheetPanel();
    });
}

void TForm1::Bt_DruckdateiClick()
{
    guarded(this, [&] {
        const QString printPath = Sheet::printPath(SelectedPath);
        const QString failure = FileOps::saveAtomically(printPath, m_sheet);
        if (!failure.isEmpty()) {
            Desktop::instance().error(this, QStringLiteral("Die Druckdatei konnte nicht gespeichert werden:") + Crlf
                                                 + Crlf + printPath + Crlf + Crlf + failure);
            return;
        }
        const QString text = QStringLiteral("Der aktuell aufgerufene Text wurde im folgenden Verzeichnis gesichert:")
            + Crlf + Crlf + printPath + Crlf + Crlf + Crlf
            + QStringLiteral("Sie können diese Datei somit auch ausdrucken.") + Crlf
            + QStringLiteral("Möchten Sie dieses Verzeichnis nun öffnen?");
        if (Desktop::instance().question(this, QStringLiteral("Sicherheitsabfrage"), text)) {
            Desktop::instance().openDirectory(SelectedDir);
            Desktop::instance().openDocument(printPath);
        }
    });
}

void TForm1::Bt_Ende1Click()
{
    Initialisieren();
    showMainPanel();
}

QString TForm1::Datum_konvertieren2(const QString &text)
{
    return QString(text).replace(QLatin1Char(':'), QLatin1Char('_'));
}

void TForm1::Bt_RenameClick()
{
    guarded(this, [&] {
        if (Ed_Dateiname->text().isEmpty()) {
            Desktop::instance().message(this, NoFileChosen);
            showMainPanel();
            return;
        }

        const QString stamp = Datum_konvertieren2(Clock::now().toString(QStringLiteral("yyyyMMdd_HH:mm:ss")));
        const QString newName = SelectedName + QStringLiteral("__") + stamp;
        const QString newPath = SelectedDir + newName;
        const QString text = QStringLiteral("Soll folgende Datei:") + Crlf + Crlf + QStringLiteral("  ") + SelectedName
            + Crlf + Crlf + QStringLiteral("umbenannt werden in:") + Crlf + Crlf + QStringLiteral("  ") + newName + Crlf
            + Crlf + QStringLiteral("Die Datei bleibt erhalten und wird dabei nicht gelöscht!");
        if (!Desktop::instance().question(this, QStringLiteral("Sicherheitsabfrage"), text))
            return;

        if (!FileOps::renameNoReplace(SelectedPath, newPath)) {
            Desktop::instance().message(this, QStringLiteral("Umbenennen nicht erfolgreich!"));
            return;
        }
        SelectedName = newName;
        SelectedPath = newPath;
        Ed_Dateiname->setText(SelectedName);
        Ed_Dateipfad->setText(SelectedPath);
        Desktop::instance().message(this, QStringLiteral("Umbenennen erfolgreich!"));
    });
}
