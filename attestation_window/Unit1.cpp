#include "attestation_window/Unit1.h"

#include "attestation_window/FileDrops.h"
#include "attestation_window/ArchiveWindow.h"
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/TimeStampDialog.h"
#include "terminal/TerminalText.h"

#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGripemd160.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/Clock.h"
#include "desktop/Desktop.h"
#include "attestation_window/DigestWait.h"
#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "files/WriterDetection.h"
#include "page/SheetPrint.h"
#include "desktop/ModalWait.h"
#include "desktop/WindowFit.h"
#include "manifest/Manifest.h"
#include "sheet/Sheet.h"
#include "timestamp/RecordCheck.h"
#include "timestamp/RecordStamping.h"
#include "timestamp/TimeStampCheck.h"
#include "timestamp/TimeStampRequest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

#include <cerrno>


QString SelectedPath;
QString SelectedName;
QString SelectedDir;

TForm1 *Form1 = nullptr;

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString NoFileChosen = QStringLiteral("Bitte wählen Sie erst eine Datei an!");
const QString NotPrepared = QStringLiteral("Bitte bereiten Sie zuerst den Ausdruck vor.");

// Before a file is written at path: nullopt when something stands there and
// the user says No to the question, else whether it is to be replaced.
std::optional<bool> replaceAllowed(QWidget *parent, const QString &path, const QString &question,
                                   Desktop::Preset preset = Desktop::Preset::Yes)
{
    if (!FileOps::nameTaken(path))
        return false;
    if (!Desktop::instance().question(parent, QStringLiteral("Sicherheitsabfrage"), question, preset))
        return std::nullopt;
    return true;
}

// The question before an existing stamp is replaced. The stamp proves an
// earlier moment, which a new one cannot prove again: it names that moment,
// and No is the default.
QString stampReplaceQuestion(const QString &stampPath)
{
    if (const std::optional<QDateTime> moment = TimeStamp::readMoment(stampPath))
        return QStringLiteral("Der vorhandene Zeitstempel belegt den %1. Möchten Sie ihn wirklich durch einen neuen ersetzen?")
            .arg(TimeStamp::momentText(*moment));
    return QStringLiteral("Die vorhandene Datei „%1“ ist kein lesbarer Zeitstempel. Möchten Sie sie wirklich durch einen "
                          "neuen Zeitstempel ersetzen?")
        .arg(stampPath);
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    WindowFit::growLabels(this);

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
    connect(Bt_Beleg_pruefen, &QPushButton::clicked, this, &TForm1::Bt_Beleg_pruefenClick);
    connect(Bt_Archiv_pruefen, &QPushButton::clicked, this, &TForm1::Bt_Archiv_pruefenClick);
    connect(Bt_Drucken, &QPushButton::clicked, this, &TForm1::Bt_DruckenClick);
    connect(Bt_Zeitstempel, &QPushButton::clicked, this, &TForm1::Bt_ZeitstempelClick);
    new FileDrops(this, [this] { return takesDrops(); }, [this](const QString &path) { takeFile(path); });
    // A file another program is writing gets no digests.
    m_digestJob.setLookForWriters(true);

    FormCreate();
}

void TForm1::FormCreate()
{
    Initialisieren();
}

// With the fields go the digests they showed and the sheet made of them:
// a sheet belongs to one choice.
void TForm1::clearFields()
{
    for (QLineEdit *field : {Ed_Md5, Ed_SHA1, Ed_SHA256, Ed_Tiger, Ed_Haval, Ed_Dateiname, Ed_Dateipfad})
        field->clear();
    m_digests.reset();
    m_identity.reset();
    m_sheet.clear();
    updateStampButton();
}

void TForm1::updateStampButton()
{
    Bt_Zeitstempel->setEnabled(m_digests && !m_sheet.isEmpty());
}

namespace {

// Panel places: a panel in view stands at (8, 8); out of view its Left lies
// far outside the client area and its Top stays.
constexpr QPoint PanelInView(8, 8);
constexpr int MainPanelAwayLeft = 6600;
constexpr int SheetPanelAwayLeft = 5400;

} // namespace

// Moving a panel away is not enough to keep keys off it: Tab would still
// walk into it. So a panel away is disabled as well (its controls keep
// their own enabled states for when it comes back).
void TForm1::movePanelAway(QFrame *panel)
{
    panel->move(panel == Pn_1 ? MainPanelAwayLeft : SheetPanelAwayLeft, panel->y());
    panel->setEnabled(false);
}

// A panel coming into view is enabled, and focus that is not yet on it goes
// to firstControl.
void TForm1::movePanelIntoView(QFrame *panel, QWidget *firstControl)
{
    const bool focusInView = panel->isAncestorOf(focusWidget());
    panel->move(PanelInView.x(), panel->y());
    panel->setEnabled(true);
    if (!focusInView)
        firstControl->setFocus(Qt::OtherFocusReason);
}

void TForm1::showMainPanel()
{
    movePanelAway(Pn_2);
    movePanelIntoView(Pn_1, Bt_Dateiwahl);
}

void TForm1::showSheetPanel()
{
    // The memo, not "Druckdatei erstellen": a held Return must not save.
    movePanelIntoView(Pn_2, Mm_Ausdruck1);
    movePanelAway(Pn_1);
}

void TForm1::Initialisieren()
{
    clearFields();
    // (100, 100) where the window fits there, else the top-left of the
    // screen's free area; placed once its size is set. A screen too small
    // for 570 x 700 gets a smaller window whose content scrolls.
    WindowFit::setFixedClientSize(this, QSize(570, 700));
    WindowFit::place(this);
    // Both panels at the top of the client area, the main panel in view.
    Pn_2->move(Pn_2->x(), PanelInView.y());
    Pn_1->move(Pn_1->x(), PanelInView.y());
    showMainPanel();
}

QString TForm1::Wahl_File()
{
    const QString path = Desktop::instance().openFileName(this, QDir::homePath());
    if (path.isEmpty())
        return {};
    selectFile(path);
    return path;
}

void TForm1::selectFile(const QString &path)
{
    // Linux paths are split at "/" only: a backslash is a legal character of
    // a name ("Praxis\\Sicherung.db"), never a separator.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    SelectedPath = path;
    SelectedName = path.mid(cut + 1);
    SelectedDir = path.left(cut + 1);
}

void TForm1::forgetChosenFile()
{
    SelectedName.clear();
    SelectedPath.clear();
    SelectedDir.clear();
    clearFields();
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

// Reads the file once on the job's worker thread. The window keeps painting
// but takes no input: at first user input simply waits, and a run that takes
// longer gets a modal progress dialog whose button cancels it.
DigestOutcome TForm1::computeDigests(const QString &path)
{
    // Fresh hash objects for every choice; the job is done with them once the
    // wait returns, so they go with this call.
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
    return digestUnderWait(this, m_digestJob, path, {&sha1, &sha256, &tiger, &haval});
}

void TForm1::Bt_DateiwahlClick()
{
    guarded(this, [&] {
        forgetChosenFile();
        if (Wahl_File().isEmpty()) {
            Desktop::instance().message(this, QStringLiteral("Dateiwahl abgebrochen!"));
            return;
        }
        readChosenFile();
    });
}

// The digests of the file at SelectedPath into the fields, then its name and
// path.
void TForm1::readChosenFile()
{
    const DigestOutcome outcome = computeDigests(SelectedPath);
    switch (outcome.status) {
    case DigestStatus::Cancelled:
        forgetChosenFile();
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
    case DigestStatus::BeingWritten:
        Desktop::instance().error(this, FileOps::writerText(*outcome.writer));
        break;
    case DigestStatus::Ok:
    case DigestStatus::CannotOpen:
        break;
    }

    if (outcome.status == DigestStatus::Ok) {
        m_digests = outcome.digests;
        m_identity = outcome.identity;
    }
    setDigest(Ed_Md5, outcome, outcome.digests.md5, true);
    BT_SHA1(outcome);
    Bt_Sha256(outcome);
    Bt_Tiger(outcome);
    BT_Haval(outcome);
    // Shown with their control and direction characters escaped; the
    // variables keep the names.
    Ed_Dateiname->setText(Terminal::visibleLine(SelectedName));
    Ed_Dateipfad->setText(Terminal::visibleLine(SelectedPath));
}

void TForm1::takeFile(const QString &path)
{
    guarded(this, [&] {
        // A folder is listed first, when the user says so; its manifest is
        // then the file chosen.
        QString chosen = path;
        if (QFileInfo(path).isDir()) {
            chosen = folderChosen(path);
            if (chosen.isEmpty())
                return;
        } else if (path.endsWith(Sheet::Suffix) && Sheet::readFile(path)
                   && Desktop::instance().question(this, QStringLiteral("Sicherheitsabfrage"),
                                                   QStringLiteral("Diese Datei ist ein Beleg von Belegwerk. Möchten Sie "
                                                                  "prüfen, ob die zugehörige Datei unverändert ist?"))) {
            checkSheet(path);
            return;
        }
        if (Pn_1->x() != PanelInView.x())
            Bt_Ende1Click();
        forgetChosenFile();
        selectFile(chosen);
        readChosenFile();
    });
}

// A folder given: a manifest whose sheet lies beside it is checked, or a
// new list is saved under a date-stamped name beside it; it is never
// replaced. Otherwise a list is made when the user says so. The manifest
// made is the file chosen; empty when there is none.
QString TForm1::folderChosen(const QString &folder)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QString shownFolder = QFile::decodeName(Manifest::cleanFolderPath(nativeFolder));
    const QByteArray manifest = Manifest::manifestPathFor(nativeFolder);
    const QList<QByteArray> sheets = Manifest::sheetsBeside(manifest);
    if (!sheets.isEmpty()) {
        // The list the newest sheet attests: its own, else the last date-stamped one.
        const QByteArray ownSheet = manifest + QByteArray(Sheet::Suffix.data(), Sheet::Suffix.size());
        const QString sheet = QFile::decodeName(sheets.first() == ownSheet ? ownSheet : sheets.last());
        const QStringList buttons{QStringLiteral("Prüfen"), QStringLiteral("Neue Liste")};
        const int answer = Desktop::instance().choice(
            this, QStringLiteral("Sicherheitsabfrage"),
            QStringLiteral("Zum Ordner „%1“ gibt es bereits eine Liste der Prüfsummen, zu der ein Beleg gehört:\r\n\r\n"
                           "  %2\r\n\r\n„Prüfen“ prüft den Ordner mit diesem Beleg. „Neue Liste“ speichert eine neue "
                           "Liste unter einem Namen mit Datum daneben; die belegte Liste bleibt, wie sie ist.")
                .arg(shownFolder, sheet),
            buttons, 0);
        if (answer == 0)
            checkSheet(sheet);
        if (answer != 1)
            return {};
        return makeManifest(folder, Manifest::stampedPath(manifest, Clock::now()));
    }
    if (!Desktop::instance().question(this, QStringLiteral("Sicherheitsabfrage"),
                                      QStringLiteral("Für den Ordner „%1“ eine Liste der Prüfsummen aller Dateien "
                                                     "erstellen und belegen?")
                                          .arg(shownFolder)))
        return {};
    return makeManifest(folder);
}

// Makes the folder's manifest and saves it at savePath (beside the folder
// when empty). Where it cannot be saved is found before the folder is read,
// and the user may then choose another place.
QString TForm1::makeManifest(const QString &folder, QByteArray savePath)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    std::optional<bool> replace = false;
    if (savePath.isEmpty()) {
        savePath = Manifest::manifestPathFor(nativeFolder);
    }
    // A list without a sheet may be replaced, but not by two presses of
    // Return. A folder at its name is refused by the build, before the read.
    if (savePath == Manifest::manifestPathFor(nativeFolder) && !QFileInfo(QFile::decodeName(savePath)).isDir()) {
        replace = replaceAllowed(
            this, QFile::decodeName(savePath),
            QStringLiteral("Die Liste der Prüfsummen %1 gibt es bereits. Möchten Sie sie durch eine neue Liste ersetzen? "
                           "Ein Beleg der bisherigen Liste passt dann nicht mehr zu ihr.")
                .arg(QFile::decodeName(savePath)),
            Desktop::Preset::No);
        if (!replace)
            return {};
    }
    Manifest::Built built = buildUnderWait(this, m_folderJob, nativeFolder, savePath);
    while (built.placeRefused) {
        Desktop::instance().error(this, built.failure + Crlf + Crlf
                                             + QStringLiteral("Bitte wählen Sie einen anderen Ort für die Liste."));
        const QString other = Desktop::instance().saveFileName(
            this, QStringLiteral("Liste der Prüfsummen speichern unter"),
            QDir::home().filePath(QFile::decodeName(savePath.mid(savePath.lastIndexOf('/') + 1))));
        if (other.isEmpty())
            return {};
        if (FileOps::nameTaken(other)) {
            Desktop::instance().error(this, QStringLiteral("„%1“ gibt es bereits; eine andere Datei wird nicht "
                                                           "ersetzt. Bitte wählen Sie einen neuen Namen.")
                                                 .arg(other));
            continue;
        }
        savePath = QFile::encodeName(other);
        replace = false;
        built = buildUnderWait(this, m_folderJob, nativeFolder, savePath);
    }
    const QString path = QFile::decodeName(savePath);
    if (built.cancelled) {
        Desktop::instance().message(this, QStringLiteral("Der Vorgang wurde abgebrochen. Es wurde keine Datei geschrieben."));
        return {};
    }
    if (!built.ok()) {
        Desktop::instance().error(this, built.failure);
        return {};
    }
    // Without the user's word nothing is replaced, not even a list that
    // appeared while the folder was read, and never one with a sheet.
    if (*replace && !Manifest::sheetsBeside(savePath).isEmpty())
        replace = false;
    bool placed = false;
    const QString failure = FileOps::saveDurably(
        path, built.text, *replace ? FileOps::IfExists::Replace : FileOps::IfExists::Fail, &placed);
    if (!failure.isEmpty() && placed) {
        // Saved all the same: the list is used, and the user knows the rest.
        Desktop::instance().error(this, FileOps::notDurableText(path, failure));
    } else if (!failure.isEmpty()) {
        Desktop::instance().error(this, QStringLiteral("Die Liste der Prüfsummen konnte nicht gespeichert werden:") + Crlf
                                             + Crlf + path + Crlf + Crlf + failure);
        return {};
    }
    return path;
}

bool TForm1::takesDrops() const
{
    // Drags are held back neither by the modal wait nor by modal windows.
    return !m_digestJob.isRunning() && !m_folderJob.isRunning() && !QApplication::activeModalWidget()
        && !(Form_FileCrypt && Form_FileCrypt->isVisible());
}

void TForm1::checkSheet(const QString &sheetPath)
{
    guarded(this, [&] {
        const QString sheet = sheetPath.isEmpty() ? SheetCheckWindow::chooseSheet(this) : sheetPath;
        if (sheet.isEmpty())
            return;
        SheetCheckWindow window(this);
        window.check(sheet);
        window.exec();
    });
}

void TForm1::Bt_Beleg_pruefenClick()
{
    checkSheet();
}

void TForm1::checkArchive(const QString &folder)
{
    guarded(this, [&] {
        const QString chosen = folder.isEmpty() ? Desktop::instance().folderName(this, QStringLiteral("Archiv prüfen"), QDir::homePath()) : folder;
        if (chosen.isEmpty())
            return;
        ArchiveWindow window(this);
        window.check(chosen);
        window.exec();
    });
}

void TForm1::Bt_Archiv_pruefenClick()
{
    checkArchive();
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

// Why no sheet can be made for the chosen file, or an empty text.
QString TForm1::sheetRefusal() const
{
    if (const QString refusal = Sheet::nameRefusal(SelectedName, SelectedPath); !refusal.isEmpty())
        return refusal;
    if (!m_digests)
        return QStringLiteral("Für diese Datei liegen keine vollständigen Prüfsummen vor. Bitte wählen Sie die Datei "
                              "erneut aus.");
    return {};
}

QString TForm1::printNameRefusal() const
{
    return Sheet::printNameRefusal(SelectedName, FileOps::nameLimit(SelectedDir));
}

// The file is compared as the read saw it (links followed); a file written,
// truncated, replaced, removed or given other times since is no longer the
// one the digests belong to.
bool TForm1::fileStillAsRead()
{
    if (!m_identity)
        return true; // no digests: the refusals say so
    int error = 0;
    const std::optional<FileOps::FileIdentity> now = FileOps::identityOf(SelectedPath, &error);
    if (now && *now == *m_identity)
        return true;
    forgetChosenFile();
    showMainPanel();
    QString text = QStringLiteral("Die Datei wurde verändert, seit ihre Prüfsummen berechnet wurden. Bitte wählen Sie "
                                  "sie erneut aus, damit der Beleg zur Datei passt.");
    if (!now)
        text += Crlf + Crlf + FileOps::reasonText(error);
    Desktop::instance().error(this, text);
    return false;
}

QString TForm1::preparedSheetRefusal() const
{
    if (const QString refusal = sheetRefusal(); !refusal.isEmpty())
        return refusal;
    if (m_sheet.isEmpty())
        return NotPrepared;
    return {};
}

void TForm1::Bt_Ausdruck_vorbereitenClick()
{
    guarded(this, [&] {
        if (Ed_Dateiname->text().isEmpty()) {
            Desktop::instance().message(this, NoFileChosen);
            showMainPanel();
            return;
        }
        if (const QString refusal = printNameRefusal(); !refusal.isEmpty()) {
            Desktop::instance().message(this, refusal);
            return;
        }
        if (!fileStillAsRead())
            return;
        if (const QString refusal = sheetRefusal(); !refusal.isEmpty()) {
            Desktop::instance().message(this, refusal);
            return;
        }

        m_sheet = Sheet::compose(SelectedName, Clock::now(), Sheet::textsOf(*m_digests), MM_Druck->toPlainText(),
                                 MM_Druck1->toPlainText());
        // The memo shows the sheet; the print file gets m_sheet, line ends intact.
        Mm_Ausdruck1->setPlainText(Terminal::visible(QString::fromUtf8(m_sheet).remove(QLatin1Char('\r'))));
        updateStampButton();
        showSheetPanel();
    });
}

void TForm1::Bt_DruckdateiClick()
{
    guarded(this, [&] {
        if (Ed_Dateiname->text().isEmpty()) {
            Desktop::instance().message(this, NoFileChosen);
            return;
        }
        if (const QString refusal = preparedSheetRefusal(); !refusal.isEmpty()) {
            Desktop::instance().message(this, refusal);
            return;
        }
        if (!fileStillAsRead())
            return;

        const QString printPath = Sheet::printPath(SelectedPath);
        const std::optional<bool> replace = replaceAllowed(
            this, printPath,
            QStringLiteral("Die Druckdatei %1 gibt es bereits. Möchten Sie sie durch die neue Druckdatei ersetzen?")
                .arg(printPath));
        if (!replace)
            return;
        // Again: the file may have changed while the question waited.
        if (!fileStillAsRead())
            return;
        // Without the user's word nothing is replaced, not even a file that
        // appeared since the question.
        bool placed = false;
        const QString failure = FileOps::saveDurably(
            printPath, m_sheet, *replace ? FileOps::IfExists::Replace : FileOps::IfExists::Fail, &placed);
        if (!failure.isEmpty()) {
            Desktop::instance().error(this, placed ? FileOps::notDurableText(printPath, failure)
                                                   : QStringLiteral("Die Druckdatei konnte nicht gespeichert werden:")
                                                         + Crlf + Crlf + printPath + Crlf + Crlf + failure);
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

// The sheet as prepared, through the desktop's print dialog.
void TForm1::Bt_DruckenClick()
{
    guarded(this, [&] {
        if (m_sheet.isEmpty()) {
            Desktop::instance().message(this, NotPrepared);
            return;
        }
        if (!fileStillAsRead())
            return;
        QPrinter printer(QPrinter::HighResolution);
        SheetPrint::setUpPage(printer);
        printer.setDocName(Sheet::printPath(SelectedName));
        // "In Datei drucken" proposes the page's PDF beside the file, where
        // belegwerk-digest --pdf writes it.
        const QString proposal = Sheet::printPath(SelectedPath).chopped(4) + QStringLiteral(".pdf");
        if (!Desktop::instance().print(this, printer, proposal) || !fileStillAsRead())
            return;
        QString reason;
        if (!SheetPrint::print(printer, m_sheet, &reason))
            Desktop::instance().error(this, QStringLiteral("Der Beleg konnte nicht gedruckt werden.")
                                                 + (reason.isEmpty() ? QString() : Crlf + Crlf + reason));
    });
}

// A trusted time stamp on the chosen file's SHA-256 as this sheet attests
// it: the digest already computed is sent, never the file, and the file is
// not read again (a file changed since would not be the one attested).
void TForm1::Bt_ZeitstempelClick()
{
    guarded(this, [&] {
        if (const QString refusal = preparedSheetRefusal(); !refusal.isEmpty()) {
            Desktop::instance().message(this, refusal);
            return;
        }
        if (!fileStillAsRead())
            return;

        if (FileOps::nameTaken(TimeStamp::recordPathFor(SelectedPath)))
            return renewRecordClick();

        // Whether the stamp could be kept at all is settled before anything
        // is asked: an authority charges for a stamp that is then lost.
        if (const QString problem = TimeStamp::Request::saveProblem(SelectedPath, true); !problem.isEmpty()) {
            Desktop::instance().error(this, problem);
            return;
        }
        const QString stampPath = TimeStamp::stampPathFor(SelectedPath);
        const std::optional<bool> replace =
            replaceAllowed(this, stampPath, stampReplaceQuestion(stampPath), Desktop::Preset::No);
        if (!replace)
            return;

        TimeStampDialog dialog(this, SelectedPath, m_digests->sha256, *replace);
        if (dialog.exec() != QDialog::Accepted || !fileStillAsRead())
            return;

        TimeStamp::Request request;
        request.setTimeout(m_stampTimeout);
        ModalWait wait(this, QStringLiteral("Belegwerk"),
                       QStringLiteral("Der Zeitstempel wird bei der Zeitstempelstelle angefordert …"));
        wait.setQuietPeriod(DigestJob::DefaultQuietMilliseconds);
        wait.setCancel([&request] { request.cancel(); });
        connect(&request, &TimeStamp::Request::finished, &wait, &ModalWait::finish);
        request.start(dialog.input());
        wait.exec();

        const TimeStamp::Request::Result &result = request.result();
        // A line of the message may hold the authority's words with a line
        // break of their own: each line is shown escaped, as on the terminal.
        QStringList lines;
        for (const QString &line : result.lines)
            lines << Terminal::visibleLine(line);
        const QString message = lines.join(QLatin1Char('\n'));
        switch (result.outcome) {
        case TimeStamp::Request::Outcome::Saved:     // the file, the moment and the authority
        case TimeStamp::Request::Outcome::Cancelled: // the user knows why
            Desktop::instance().message(this, message);
            return;
        case TimeStamp::Request::Outcome::Refused:
        case TimeStamp::Request::Outcome::NoAnswer:
        case TimeStamp::Request::Outcome::Unusable:
            break;
        }
        Desktop::instance().error(this, QStringLiteral("Es wurde kein Zeitstempel gespeichert.") + Crlf + Crlf + message);
    });
}

void TForm1::renewRecordClick()
{
    const QString recordPath = TimeStamp::recordPathFor(SelectedPath);
    const TimeStamp::Verdict verdict = TimeStamp::verifyRecordFile(
        QFile::encodeName(recordPath), QFile::encodeName(SelectedPath), m_digests->sha256, TimeStamp::TrustSources::forUser({}));
    TimeStampDialog dialog(this, SelectedPath, m_digests->sha256, true);
    dialog.showRecord(TimeStamp::proofStatusText(verdict));
    if (dialog.exec() != QDialog::Accepted || !dialog.renewRequested() || !fileStillAsRead())
        return;
    const TimeStamp::Request::Input input = dialog.input();

    // The record as it is now, checked with the CA file given; renewed in
    // time or not at all. Its name is taken, so only the room is in question.
    const TimeStamp::ProofState state =
        TimeStamp::readProof({SelectedPath, recordPath, {}}, TimeStamp::TrustSources::forUser(input.caFile));
    if (!state.problem.isEmpty()) {
        Desktop::instance().error(this, state.problem);
        return;
    }
    TimeStamp::RecordRun run = TimeStamp::stampRenewalRun({TimeStamp::RecordJob{SelectedPath, recordPath, *state.record, true, {}}},
                                                          TimeStamp::chainDigest(state.record->chains.last()));
    if (const QStringList problems = TimeStamp::savingProblems(run); !problems.isEmpty()) {
        Desktop::instance().error(this, problems.join(Crlf));
        return;
    }

    TimeStamp::Request request;
    request.setTimeout(m_stampTimeout);
    ModalWait wait(this, QStringLiteral("Belegwerk"),
                   QStringLiteral("Der neue Zeitstempel wird bei der Zeitstempelstelle angefordert …"));
    wait.setQuietPeriod(DigestJob::DefaultQuietMilliseconds);
    wait.setCancel([&request] { request.cancel(); });
    connect(&request, &TimeStamp::Request::finished, &wait, &ModalWait::finish);
    request.startDigest(input.authority, input.caFile, run.tree.root, run.nid);
    wait.exec();

    const TimeStamp::Request::Result &result = request.result();
    switch (result.outcome) {
    case TimeStamp::Request::Outcome::Saved: {
        QStringList notDurable;
        if (const QStringList failures = TimeStamp::saveRecords(run, result.reply, &notDurable);
            !failures.isEmpty() || !notDurable.isEmpty()) {
            Desktop::instance().error(this, (failures + notDurable).join(Crlf));
            return;
        }
        Desktop::instance().message(this, QStringList{QStringLiteral("Nachweis erneuert: ") + recordPath, result.message}.join(Crlf));
        return;
    }
    case TimeStamp::Request::Outcome::Cancelled:
        Desktop::instance().message(this, result.message);
        return;
    case TimeStamp::Request::Outcome::Refused:
    case TimeStamp::Request::Outcome::NoAnswer:
    case TimeStamp::Request::Outcome::Unusable:
        break;
    }
    Desktop::instance().error(this, QStringLiteral("Der Nachweis wurde nicht erneuert.") + Crlf + Crlf + result.message);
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

        // The file as it is just before the renaming: only a file still as
        // read keeps its digests under the new name.
        const bool asRead = m_identity && FileOps::identityOf(SelectedPath) == m_identity;
        int error = 0;
        if (!FileOps::renameNoReplace(SelectedPath, newPath, &error)) {
            const QString reason = error == EEXIST
                ? QStringLiteral("Eine Datei mit dem neuen Namen gibt es bereits; sie bleibt unverändert.")
                : FileOps::reasonText(error);
            Desktop::instance().message(this, QStringLiteral("Umbenennen nicht erfolgreich!") + Crlf + reason);
            return;
        }
        // The renaming changed the file's status change time (not that of a
        // link's target) and nothing else; what it is now is recorded.
        // Anything else that differs stays for the next comparison to find.
        if (asRead)
            if (const std::optional<FileOps::FileIdentity> renamed = FileOps::identityOf(newPath);
                renamed && renamed->equalButChangeTime(*m_identity))
                m_identity = renamed;
        SelectedName = newName;
        SelectedPath = newPath;
        m_sheet.clear(); // it names the old name
        updateStampButton();
        Ed_Dateiname->setText(Terminal::visibleLine(SelectedName));
        Ed_Dateipfad->setText(Terminal::visibleLine(SelectedPath));
        Desktop::instance().message(this, QStringLiteral("Umbenennen erfolgreich!"));
    });
}
