#include "attestation_window/SheetCheckWindow.h"
#include "timestamp/TimeStampSettings.h"

#include "desktop/Desktop.h"
#include "desktop/TextColours.h"
#include "desktop/WindowFit.h"
#include "desktop/ModalWait.h"
#include "attestation_window/DigestWait.h"
#include "check/SheetCheck.h"
#include "files/FileOps.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampCheck.h"

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

const QString Title = QStringLiteral("Beleg prüfen");
const QString Crlf = QStringLiteral("\r\n");
const QString Blank = QStringLiteral("–");
const QString ScanPatterns =
    QStringLiteral("*.png *.jpg *.jpeg *.tif *.tiff *.pdf *.PNG *.JPG *.JPEG *.TIF *.TIFF *.PDF");
// The folder of the last sheet chosen for a check, in the program's settings.
const QString LastCheckFolderKey = QStringLiteral("check/lastFolder");

const QColor Green(0x1B, 0x7A, 0x1B);
const QColor Red(0xC0, 0x00, 0x00);
const QColor Orange(0xA8, 0x50, 0x00);

// The window follows the desktop's palette: each colour keeps its hue but is
// made light enough on a dark theme (dark enough on a pale one) to read.
void paint(QLabel *label, const QColor &colour)
{
    TextColours::paint(label, colour);
}

// A label for a value that may come from outside (the sheet, a file name,
// the authority of a stamp): shown as it is, never read as markup.
QLabel *valueLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(Blank, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// "23 Bytes", or with a larger file "3.145.728 Bytes (3,00 MiB)": German
// digit grouping, whatever the user's locale.
QString sizeText(quint64 bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QString text = german.toString(bytes) + (bytes == 1 ? QStringLiteral(" Byte") : QStringLiteral(" Bytes"));
    if (bytes >= 1024)
        text += QStringLiteral(" (") + german.formattedDataSize(qint64(bytes), 2, QLocale::DataSizeIecFormat)
            + QLatin1Char(')');
    return text;
}

} // namespace

SheetCheckWindow::SheetCheckWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SheetCheckWindow"));
    setWindowTitle(Title);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto *facts = new QFormLayout;
    facts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto fact = [&](const QString &label, const QString &name) {
        QLabel *value = valueLabel(this, name);
        value->setWordWrap(true);
        facts->addRow(label, value);
        return value;
    };
    m_sheetPath = fact(QStringLiteral("Beleg:"), QStringLiteral("sheetPath"));
    // Under the sheet, only for a scan: where the values came from.
    m_fromCode = new QLabel(QString(Check::FromCode), this);
    m_fromCode->setObjectName(QStringLiteral("fromCode"));
    facts->addRow(QString(), m_fromCode);
    m_facts = facts;
    m_sheetName = fact(QStringLiteral("Dateiname auf dem Beleg:"), QStringLiteral("sheetName"));
    m_sheetStamp = fact(QStringLiteral("Beleg erstellt am:"), QStringLiteral("sheetStamp"));
    m_filePath = fact(QStringLiteral("Geprüfte Datei:"), QStringLiteral("filePath"));
    m_fileSize = fact(QStringLiteral("Größe:"), QStringLiteral("fileSize"));
    m_fileModified = fact(QStringLiteral("Zuletzt geändert am:"), QStringLiteral("fileModified"));

    // One block per digest in the sheet's order: its name, the value on the
    // sheet above the value now, and the verdict beside them.
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setColumnStretch(2, 1);
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        const Sheet::Row &row = Sheet::Rows[i];
        const int top = int(i) * 2;
        const QString name(row.name);
        auto *label = new QLabel(name, this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        rows->addWidget(label, top, 0, Qt::AlignTop);
        rows->addWidget(new QLabel(QStringLiteral("Beleg:"), this), top, 1);
        rows->addWidget(new QLabel(QStringLiteral("Datei:"), this), top + 1, 1);
        RowWidgets &widgets = m_rows[i];
        widgets.onSheet = valueLabel(this, QStringLiteral("onSheet_") + name);
        widgets.now = valueLabel(this, QStringLiteral("now_") + name);
        widgets.verdict = valueLabel(this, QStringLiteral("verdict_") + name);
        widgets.onSheet->setFont(fixed);
        widgets.now->setFont(fixed);
        widgets.verdict->setFont(bold);
        rows->addWidget(widgets.onSheet, top, 2);
        rows->addWidget(widgets.now, top + 1, 2);
        rows->addWidget(widgets.verdict, top, 3, 2, 1, Qt::AlignVCenter);
    }

    // A manifest's folder: its counts, then one line per file that differs.
    m_folder = valueLabel(this, QStringLiteral("folder"));
    m_folder->setTextFormat(Qt::PlainText); // a folder's name is outside text
    m_folder->setWordWrap(true);
    m_findings = new QListWidget(this);
    m_findings->setObjectName(QStringLiteral("folderFindings"));
    m_findings->setFont(fixed);
    // Lines to select and copy (Ctrl+A, Ctrl+C), hundreds of them at once.
    m_findings->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_findings->setUniformItemSizes(true);
    auto *copy = new QAction(m_findings);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &SheetCheckWindow::copyFindings);
    m_findings->addAction(copy);

    // The time stamp's line, only when there is a stamp.
    m_stamp = valueLabel(this, QStringLiteral("stamp"));
    m_stamp->setWordWrap(true);
    QFont stampFont = m_stamp->font();
    stampFont.setBold(true);
    m_stamp->setFont(stampFont);

    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    QFont large = m_outcome->font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    m_outcome->setFont(large);
    m_outcome->setWordWrap(true);
    m_reasonLabel = new QLabel(this);
    m_reasonLabel->setObjectName(QStringLiteral("reason"));
    m_reasonLabel->setTextFormat(Qt::PlainText); // names the sheet or the file
    m_reasonLabel->setWordWrap(true);
    m_reasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::AcceptRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Beside "Schließen", only while there are findings.
    m_saveFindings = buttons->addButton(QStringLiteral("Liste speichern …"), QDialogButtonBox::ActionRole);
    m_saveFindings->setObjectName(QStringLiteral("saveFindings"));
    m_saveFindings->setAutoDefault(false);
    connect(m_saveFindings, &QPushButton::clicked, this, [this] { guarded(this, [this] { saveFindings(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(facts);
    layout->addSpacing(8);
    layout->addLayout(rows);
    layout->addWidget(m_folder);
    layout->addWidget(m_findings);
    layout->addWidget(m_stamp);
    layout->addSpacing(8);
    layout->addWidget(m_outcome);
    layout->addWidget(m_reasonLabel);
    layout->addStretch(1);
    layout->addWidget(buttons);
    clear();
}

QString SheetCheckWindow::chooseSheet(QWidget *parent)
{
    // The dialog opens where the last sheet was chosen.
    QSettings settings(TimeStamp::SettingsOrganization, TimeStamp::SettingsApplication);
    const QString last = settings.value(LastCheckFolderKey).toString();
    const QString start = !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
    const QString sheetPatterns = QLatin1Char('*') + Sheet::Suffix;
    const QString chosen = Desktop::instance().openFileName(
        parent, start,
        {QStringLiteral("Belege und Scans (%1 %2)").arg(sheetPatterns, ScanPatterns),
         QStringLiteral("Belege von Belegwerk (%1)").arg(sheetPatterns),
         QStringLiteral("Scans und Fotos eines Ausdrucks (%1)").arg(ScanPatterns), QStringLiteral("Alle Dateien (*)")});
    if (!chosen.isEmpty())
        settings.setValue(LastCheckFolderKey, QFileInfo(chosen).absolutePath());
    return chosen;
}

void SheetCheckWindow::clear()
{
    m_result = Result::None;
    m_reason.clear();
    m_attestedFile.clear();
    setWindowTitle(Title);
    for (QLabel *label : {m_sheetPath, m_sheetName, m_sheetStamp, m_filePath, m_fileSize, m_fileModified})
        label->setText(Blank);
    for (const RowWidgets &row : m_rows) {
        row.onSheet->setText(Blank);
        row.now->setText(Blank);
        row.verdict->clear();
    }
    m_folder->clear();
    m_folder->hide();
    m_findings->clear();
    m_findings->hide();
    m_saveFindings->hide();
    m_stamp->clear();
    m_stamp->hide();
    m_facts->setRowVisible(m_fromCode, false);
    m_outcome->setText(QStringLiteral("Die Prüfung läuft …"));
    paint(m_outcome, QColor()); // the palette's own text colour
    m_reasonLabel->clear();
    m_reasonLabel->hide();
}

void SheetCheckWindow::check(const QString &sheetPath)
{
    clear();
    setModal(true);
    show();
    m_close->setFocus();
    try {
        run(sheetPath);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    // The texts are in: the window takes the size they need now, not on a
    // later turn of the event loop.
    layout()->activate();
    adjustSize();
    WindowFit::keepOnScreen(this);
    emit checked();
}

void SheetCheckWindow::run(const QString &sheetPath)
{
    m_sheetPath->setText(Terminal::visibleLine(sheetPath));
    Check::Callbacks callbacks;
    callbacks.read = [this](const QByteArray &file) {
        m_attestedFile = QFile::decodeName(file);
        m_filePath->setText(Terminal::visibleLine(m_attestedFile));
        return digestUnderWait(this, m_digestJob, m_attestedFile, {&m_sha1, &m_sha256, &m_tiger, &m_haval});
    };
    callbacks.chooseFile = [this, &sheetPath](const Check::Report &sofar, const QByteArray &expected) {
        return QFile::encodeName(askForFile(sheetPath, sofar.sheet->name, QFile::decodeName(expected),
                                            sofar.sheet->blanksTrimmed));
    };
    callbacks.chooseFolder = [this](const Check::Report &sofar, const QByteArray &expected) {
        return QFile::encodeName(askForFolder(QFile::decodeName(sofar.file), QFile::decodeName(expected)));
    };
    callbacks.wait = [this](const std::function<void()> &work, const std::function<void()> &cancel) {
        workUnderWait(this, QStringLiteral("Belegwerk"), QStringLiteral("Der Scan wird gelesen …"), work, 500, cancel);
    };
    callbacks.comparePrinted = [this](const Check::Report &sofar) { return comparePrinted(sofar); };
    callbacks.trust = TimeStamp::TrustSources::forUser({});
    callbacks.checkFolder = [this](const Manifest::Listing &listing, const QByteArray &folder) {
        return verifyUnderWait(this, m_folderJob, listing, folder);
    };
    showReport(Check::run({QFile::encodeName(sheetPath)}, callbacks));
}

void SheetCheckWindow::showReport(const Check::Report &report)
{
    m_facts->setRowVisible(m_fromCode, report.fromCode);
    QString source = Check::FromCode;
    if (report.printed && report.printed->overall == Check::TextAgreement::Agrees)
        source += QLatin1Char('\n') + Check::TextAgrees;
    else if (report.printedConfirmed)
        source += QLatin1Char('\n') + Check::TextConfirmed;
    m_fromCode->setText(source);
    if (report.sheet) {
        m_sheetName->setText(Terminal::visibleLine(report.sheet->name));
        m_sheetStamp->setText(Terminal::visibleLine(report.sheet->stamp));
    }
    if (report.overall == Check::Overall::CodeNotText) {
        // Refused whatever the file says; the file was not read.
        m_result = Result::Differs;
        m_outcome->setText(report.outcomeText());
        paint(m_outcome, Red);
        setWindowTitle(Title + QStringLiteral(" – ABWEICHUNG"));
        return;
    }
    if (!report.file.isEmpty()) {
        m_attestedFile = QFile::decodeName(report.file);
        m_filePath->setText(Terminal::visibleLine(m_attestedFile));
    }
    if (report.overall == Check::Overall::Failed && !report.rows)
        return fail(report.reason);

    m_fileSize->setText(sizeText(report.fileSize));
    m_fileModified->setText(Sheet::stampOf(report.fileModified));
    for (std::size_t i = 0; i < report.rows->rows.size(); ++i) {
        const Sheet::RowCheck &row = report.rows->rows[i];
        const RowWidgets &widgets = m_rows[i];
        widgets.onSheet->setText(row.onSheet.isEmpty() ? Blank : Terminal::visibleLine(row.onSheet));
        widgets.now->setText(row.now);
        widgets.verdict->setText(Sheet::verdictText(row.verdict, Sheet::Wording::Column));
        paint(widgets.verdict, row.verdict == Sheet::Verdict::Match      ? Green
                               : row.verdict == Sheet::Verdict::Mismatch ? Red
                                                                         : Orange);
    }
    if (report.stamp) {
        // The authority's name may hold a line feed: it must not add a line.
        m_stamp->setText(Terminal::visibleLine(report.stamp->line()));
        paint(m_stamp, report.stamp->state == TimeStamp::Verdict::Valid     ? Green
                       : report.stamp->state == TimeStamp::Verdict::Invalid ? Red
                                                                            : Orange);
        m_stamp->show();
    }
    showFolder(report);
    if (report.overall == Check::Overall::Failed)
        return fail(report.reason);

    const bool unchanged = report.overall == Check::Overall::Unchanged;
    m_result = unchanged ? Result::Unchanged : Result::Differs;
    m_outcome->setText(report.outcomeText());
    paint(m_outcome, unchanged ? Green : Red);
    setWindowTitle(Title + (unchanged ? QStringLiteral(" – unverändert") : QStringLiteral(" – ABWEICHUNG")));
}

void SheetCheckWindow::showFolder(const Check::Report &report)
{
    if (report.manifestNotTrusted()) {
        m_folder->setText(Manifest::notTrustedText());
        paint(m_folder, Red);
        m_folder->show();
        return;
    }
    if (!report.folder || !report.folder->complete())
        return;
    const Manifest::FolderCheck &folder = *report.folder;
    m_folder->setText(QStringLiteral("Ordner: %1").arg(Terminal::visibleLine(QFile::decodeName(folder.folder))) + QLatin1Char('\n')
                      + Manifest::countsText(folder));
    paint(m_folder, folder.unchanged() ? Green : Red);
    m_folder->show();
    for (const Manifest::FileFinding &finding : folder.findings)
        m_findings->addItem(QString::fromUtf8(Manifest::findingLine(finding)));
    // As tall as its lines, up to twelve; more scroll.
    const int lines = std::min(m_findings->count(), 12);
    m_findings->setFixedHeight(lines * m_findings->sizeHintForRow(0) + 2 * m_findings->frameWidth() + 2);
    m_findings->setVisible(lines > 0);
    m_saveFindings->setVisible(lines > 0);
}

// The lines selected, or all of them when none is, one per line.
QString SheetCheckWindow::findingsText(bool selectedOnly) const
{
    QStringList lines;
    for (int i = 0; i < m_findings->count(); ++i)
        if (!selectedOnly || m_findings->item(i)->isSelected())
            lines << m_findings->item(i)->text();
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void SheetCheckWindow::copyFindings()
{
    const QString selected = findingsText(true);
    QGuiApplication::clipboard()->setText(selected.isEmpty() ? findingsText(false) : selected);
}

// All lines as UTF-8 text, at a place the user chooses; never over a file.
void SheetCheckWindow::saveFindings()
{
    const QString proposed = QFileInfo(m_attestedFile).absolutePath() + QStringLiteral("/Unterschiede.txt");
    const QString path =
        Desktop::instance().saveFileName(this, QStringLiteral("Liste der Unterschiede speichern"), proposed);
    if (path.isEmpty())
        return;
    if (FileOps::nameTaken(path)) {
        Desktop::instance().error(this, QStringLiteral("„%1“ gibt es bereits; eine andere Datei wird nicht ersetzt. "
                                                       "Bitte wählen Sie einen neuen Namen.")
                                            .arg(path));
        return;
    }
    bool placed = false;
    if (const QString failure =
            FileOps::saveDurably(path, findingsText(false).toUtf8(), FileOps::IfExists::Fail, &placed);
        !failure.isEmpty()) {
        Desktop::instance().error(this, placed ? FileOps::notDurableText(path, failure)
                                               : QStringLiteral("Die Liste konnte nicht gespeichert werden:") + Crlf
                                                     + Crlf + path + Crlf + Crlf + failure);
        return;
    }
    Desktop::instance().message(this, QStringLiteral("Die Liste wurde gespeichert:") + Crlf + Crlf + path);
}

QString SheetCheckWindow::askForFile(const QString &sheetPath, const QString &nameOnSheet, const QString &expected,
                                     bool blanksTrimmed)
{
    const QString missing = expected.isEmpty()
        ? QStringLiteral("Der Name des Belegs endet nicht auf „%1“; die zugehörige Datei lässt sich daraus nicht ablesen.")
              .arg(Sheet::Suffix)
        : QStringLiteral("Die zum Beleg gehörende Datei wurde nicht gefunden:") + Crlf + Crlf + Terminal::visibleLine(expected);
    Desktop::instance().message(this, missing + Crlf + Crlf + QStringLiteral("Auf dem Beleg steht der Dateiname:") + Crlf
                                          + Crlf + QStringLiteral("  ") + nameOnSheet + Crlf + Crlf
                                          + (blanksTrimmed ? Sheet::trimmedNameText() + Crlf + Crlf : QString())
                                          + QStringLiteral("Bitte wählen Sie die Datei aus, zum Beispiel eine "
                                                           "verschobene oder umbenannte Kopie."));
    return Desktop::instance().openFileName(this, QFileInfo(sheetPath).absolutePath());
}

bool SheetCheckWindow::comparePrinted(const Check::Report &sofar)
{
    QStringList lines;
    for (const Sheet::Row &row : Sheet::Rows)
        lines << row.label + Check::endsOf(sofar.sheet->digests.*row.text);
    return Desktop::instance().compare(
        this, QStringLiteral("Gedruckten Text vergleichen"),
        QStringLiteral("Der gedruckte Text ließ sich auf dem Scan nicht sicher lesen, nur der QR-Code. Maßgeblich ist "
                       "der unterschriebene Text: Bitte vergleichen Sie Anfang und Ende jeder Prüfsumme aus dem Code "
                       "mit dem Ausdruck."),
        lines, QStringLiteral("Stimmen alle fünf Zeilen mit dem unterschriebenen Ausdruck überein?"));
}

// A manifest's folder that is not beside it, or a link in its place: the
// user may choose it, as a moved or renamed folder, starting beside the
// manifest.
QString SheetCheckWindow::askForFolder(const QString &manifest, const QString &expected)
{
    const QString missing = QFileInfo(expected).isSymLink()
        ? QStringLiteral("Neben der Liste der Prüfsummen steht unter dem Namen des Ordners eine Verknüpfung, kein "
                         "Ordner:")
            + Crlf + Crlf + expected + Crlf + Crlf + QStringLiteral("Einer Verknüpfung wird bei der Prüfung nicht gefolgt.")
        : QStringLiteral("Der Ordner, dessen Dateien die Liste der Prüfsummen nennt, wurde neben der Liste nicht "
                         "gefunden:")
            + Crlf + Crlf + expected;
    Desktop::instance().message(this, missing + Crlf + Crlf
                                          + QStringLiteral("Bitte wählen Sie den Ordner aus, zum Beispiel einen "
                                                           "verschobenen oder umbenannten."));
    return Desktop::instance().folderName(this, QStringLiteral("Ordner der Liste wählen"),
                                          QFileInfo(manifest).absolutePath());
}

void SheetCheckWindow::fail(const QString &reason)
{
    m_result = Result::Failed;
    m_reason = reason;
    m_outcome->setText(QStringLiteral("Die Prüfung war nicht möglich."));
    paint(m_outcome, Red);
    m_reasonLabel->setText(Terminal::visible(reason));
    m_reasonLabel->show();
    setWindowTitle(Title + QStringLiteral(" – Fehler"));
}
