// The encryption window as its description sets it out: controls with their
// parents, places, texts, colours and fonts, the two memos, the fixed size
// and the place on the screen; on screens too small for it, every control
// within reach.
#include "support/EncryptionWindowHarness.h"
#include "support/QtPrinters.h"
#include "support/ScreenStandIn.h"
#include "support/Themes.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// --- The window as described ------------------------------------------------

TEST(EncryptionWindowLayout, ControlsHaveTheirParentsPlacesAndTexts)
{
    FakeDesktop desktop;
    TForm_FileCrypt form; // not shown: the positions of the window description
    // One expected control per row: its object name, its parent's object name, its geometry in the
    // parent's coordinates (x, y, width, height), and its text, where nullptr skips the text
    // check.
    struct Row
    {
        const char *name;
        const char *parent;
        QRect geometry;
        const char *text;
    };
    const Row rows[] = {
        {"Pn_Ver_oder_Entschluesseln", "TForm_FileCrypt", {8, 5, 688, 251}, nullptr},
        {"Label22", "Pn_Ver_oder_Entschluesseln", {64, 18, 340, 23}, "Ver- oder Entschlüsseln einer Datei"},
        {"BT_Cry_File", "Pn_Ver_oder_Entschluesseln", {16, 48, 450, 25}, "Verschlüsseln einer Datei"},
        {"BT_De_Cry_File", "Pn_Ver_oder_Entschluesseln", {16, 80, 450, 25}, "Entschlüsseln einer Datei"},
        {"Memo11", "Pn_Ver_oder_Entschluesseln", {16, 120, 660, 120}, nullptr},
        {"Bt_File_cry_abbrechen", "Pn_Ver_oder_Entschluesseln", {488, 80, 115, 25}, "Ende"},
        {"Pn_FileDeCrypt", "TForm_FileCrypt", {8, 576, 688, 245}, nullptr},
        {"Bt_DeCryFile_waehlen", "Pn_FileDeCrypt", {8, 35, 424, 25}, "Wählen Sie jetzt bitte eine Datei aus . . ."},
        {"Elem_Ed_DeCry_PW", "Pn_FileDeCrypt", {8, 124, 264, 21}, ""},
        {"Elem_Bt_File_Decrypten", "Pn_FileDeCrypt", {288, 120, 332, 25}, "Datei entschlüsseln"},
        {"Bt_Decry_abbrechen", "Pn_FileDeCrypt", {459, 32, 151, 25}, "Abbrechen"},
        {"Elem_Lb_Pfad_DeCryfile", "Pn_FileDeCrypt", {16, 80, 10, 15}, "--"},
        {"Elem_Lb_PW_Eingabe4", "Pn_FileDeCrypt", {8, 101, 211, 15}, "Bitte geben sie nun das Passwort ein:"},
        {"Label21", "Pn_FileDeCrypt", {16, 8, 244, 23}, "Entschlüsseln einer Datei"},
        {"Pn_FileCrypt", "TForm_FileCrypt", {696, 576, 688, 245}, nullptr},
        {"Bt_CryFile_waehlen", "Pn_FileCrypt", {16, 48, 434, 25}, "Wählen Sie jetzt bitte eine Datei aus . . ."},
        {"Elem_Lb_Pfad_Cryfile", "Pn_FileCrypt", {16, 88, 10, 15}, "--"},
        {"Elem_Ed_FilePW_1", "Pn_FileCrypt", {9, 176, 259, 21}, ""},
        {"Elem_Ed_FilePW_2", "Pn_FileCrypt", {8, 208, 256, 21}, ""},
        {"Elem_Bt_File_crypten", "Pn_FileCrypt", {280, 208, 339, 25}, "Datei verschlüsseln"},
        {"Bt_Filecrypt_abbrechen", "Pn_FileCrypt", {473, 48, 144, 25}, "Abbrechen"},
        {"Label20", "Pn_FileCrypt", {16, 16, 245, 23}, "Verschlüsseln einer Datei"},
        {"Elem_Lb_PW_Eingabe", "Pn_FileCrypt", {9, 152, 259, 15}, "Bitte geben sie nun das Passwort zweimal ein:"},
        {"Elem_Lb_PW_Eingabe1", "Pn_FileCrypt", {279, 166, 303, 15}, "Ihre Originaldatei bleibt erhalten und unverschlüsselt!"},
        {"Elem_Lb_PW_Eingabe2", "Pn_FileCrypt", {280, 182, 339, 15}, "Bei Bedarf löschen Sie diese bitte auf Betriebssystemebene"},
        {"Panel1", "Pn_FileCrypt", {279, 128, 272, 35}, nullptr},
        {"RadioButton1", "Panel1", {16, 6, 100, 26}, "ASCII codiert"},
        {"RadioButton2", "Panel1", {144, 6, 102, 26}, "Binär codiert"},
        {"Memo1", "TForm_FileCrypt", {8, 264, 688, 256}, nullptr},
        {"Bt_wiki_GPG", "TForm_FileCrypt", {416, 484, 115, 25}, "zum Wiki GPG"},
    };
    // SCOPED_TRACE tags every failure inside the loop with the row's name, so a wrong value points
    // to its control.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *control = form.findChild<QWidget *>(QString::fromLatin1(row.name));
        // ASSERT_NE ends the test at the first missing control, because the lines below would
        // otherwise dereference a null pointer.
        ASSERT_NE(control, nullptr);
        // Controls placed straight on the window must report the form itself as parent, so its
        // object name has to be "TForm_FileCrypt".
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        // Labels may grow past the described size, so only their top-left is exact. expandedTo
        // takes the larger value per dimension: a described 10 x 15 label with a size hint of 40 x
        // 17 must be 40 x 17, while a hint of 8 x 12 leaves it at 10 x 15.
        if (auto *label = qobject_cast<QLabel *>(control)) {
            // Sized to its text: the described size, or more where the font needs it.
            EXPECT_EQ(label->pos(), row.geometry.topLeft());
            EXPECT_EQ(label->size(), row.geometry.size().expandedTo(label->sizeHint()));
        } else {
            // Every control other than a label must have exactly the described geometry.
            EXPECT_EQ(control->geometry(), row.geometry);
        }
        // Buttons, labels, line edits and radio buttons all expose their caption as the "text"
        // property, so one check serves them all; memo rows give nullptr and their texts are
        // checked in MemoTextsToTheCharacter.
        if (row.text) {
            EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(row.text));
        }
    }

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kellerbuch   FileCrypt"));
    // The form must start with the ASCII choice selected and the binary one cleared.
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton2->isChecked());
    // Memo11 is a fixed explanation and must not be editable, while Memo1 stays editable.
    EXPECT_TRUE(form.Memo11->isReadOnly());
    EXPECT_FALSE(form.Memo1->isReadOnly());

    // Children of the window, later ones above earlier ones.
    QStringList stacking;
    // children() lists widgets in stacking order, and raise() moves a widget to the end.
    // isWidgetType filters out non-widget children, and controls nested in panels are not direct
    // children, so only the five top-level widgets appear.
    for (QObject *child : form.children())
        if (child->isWidgetType())
            stacking << child->objectName();
    EXPECT_EQ(stacking, (QStringList{"Pn_Ver_oder_Entschluesseln", "Pn_FileDeCrypt", "Pn_FileCrypt", "Memo1", "Bt_wiki_GPG"}));

    // Tab order: the window's children by TabOrder, each panel's controls by theirs.
    const QStringList tabOrder{"Bt_CryFile_waehlen", "Elem_Ed_FilePW_1", "Elem_Ed_FilePW_2", "Elem_Bt_File_crypten",
                               "Bt_Filecrypt_abbrechen", "RadioButton1", "RadioButton2", "Bt_DeCryFile_waehlen",
                               "Elem_Ed_DeCry_PW", "Elem_Bt_File_Decrypten", "Bt_Decry_abbrechen", "BT_Cry_File",
                               "BT_De_Cry_File", "Memo11", "Bt_File_cry_abbrechen", "Memo1", "Bt_wiki_GPG"};
    // Builds the order in which the listed controls are met while walking the focus chain once
    // round from Bt_CryFile_waehlen. Panels, labels and other unlisted widgets are skipped, so
    // only the relative order of the listed controls is compared.
    QStringList chain;
    QWidget *w = form.Bt_CryFile_waehlen;
    do {
        if (tabOrder.contains(w->objectName()))
            chain << w->objectName();
        // Qt's focus chain is a ring, so the walk ends when it returns to the starting button.
        // Starting at the first name of tabOrder makes an exact list match mean the whole ring
        // follows it.
        w = w->nextInFocusChain();
    } while (w != form.Bt_CryFile_waehlen);
    EXPECT_EQ(chain, tabOrder);
}

TEST(EncryptionWindowLayout, ColoursAndFonts)
{
    FakeDesktop desktop;
    TForm_FileCrypt form;
    // One expected colour per row: a control, the palette role checked and an RGB value without
    // alpha.
    struct Row
    {
        const char *name;
        QPalette::ColorRole role;
        QRgb rgb;
    };
    const Row rows[] = {
        {"TForm_FileCrypt", QPalette::Window, 0xF0F0FD},
        {"Pn_Ver_oder_Entschluesseln", QPalette::Window, 0xD6D6FB},
        {"Pn_FileDeCrypt", QPalette::Window, 0xD7EDD7},
        {"Pn_FileCrypt", QPalette::Window, 0xF4E1E1},
        {"Panel1", QPalette::Window, 0xEC8B8B},
        {"Memo11", QPalette::Base, 0xE5E5F8},
        {"Memo1", QPalette::Base, 0xD6D6FB},
        {"Elem_Lb_Pfad_Cryfile", QPalette::Window, 0xFF0000},
        {"Elem_Lb_Pfad_DeCryfile", QPalette::Window, 0xFF0000},
        {"Label22", QPalette::WindowText, 0x0000FF},
        {"Label21", QPalette::WindowText, 0x008000},
        {"Label20", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe4", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe1", QPalette::WindowText, 0xFF0000},
        {"Elem_Lb_PW_Eingabe2", QPalette::WindowText, 0xFF0000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // findChild only searches descendants and cannot find the form by its own name, so the
        // window is picked directly.
        QWidget *w = row.name == QLatin1String("TForm_FileCrypt") ? &form : form.findChild<QWidget *>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        // QRgb holds alpha in its top byte (0xAARRGGBB); masking with 0xFFFFFF compares only the
        // red, green and blue bytes the rows give.
        EXPECT_EQ(w->palette().color(row.role).rgb() & 0xFFFFFF, row.rgb);
        // A child's Window colour is painted only when autoFillBackground is set, so each coloured
        // panel and label must have it. The top-level window paints its background without the
        // flag and is exempt.
        if (row.role == QPalette::Window && w != &form) {
            EXPECT_TRUE(w->autoFillBackground());
        }
    }
    for (QLabel *title : {form.Label20, form.Label21, form.Label22}) {
        SCOPED_TRACE(title->objectName().toStdString());
        EXPECT_TRUE(title->font().bold());
        // The captions use a pixel size rather than a point size, which is why the DejaVu test
        // expects pointSize() to be -1 for Label22.
        EXPECT_EQ(title->font().pixelSize(), 20);
    }
    for (QLineEdit *edit : {form.Elem_Ed_FilePW_1, form.Elem_Ed_FilePW_2, form.Elem_Ed_DeCry_PW}) {
        // Typing five characters must show five mask characters, proving each password edit hides
        // what is typed.
        edit->setText(QStringLiteral("abcde"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->displayText(), QStringLiteral("*****"));
    }
}

// Contrast ratio of two colours by their relative luminance (sRGB), from
// 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    // channel() linearises an sRGB component in 0..1: values up to 0.04045 are divided by 12.92,
    // the rest are raised to 2.4 after offsetting. The luminance is the weighted sum, with green
    // counting most: white gives 1 and black gives 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Larger luminance over smaller, each plus 0.05, so argument order doesn't matter and black
    // never divides by zero. White on black gives 1.05 / 0.05 = 21. Pure red (luminance 0.2126) on
    // white gives 1.05 / 0.2626, about 4.0.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a control's text is drawn on: its own fixed background, or the
// nearest parent's that fills one; the window always does.
QColor backgroundBehind(const QWidget *w)
{
    // Walks up from the control itself, stopping below the window. For example, a radio button
    // without its own fill inside Panel1 gets Panel1's colour, and the path labels, which fill
    // themselves, get their own colour. If nothing fills, the window's Window colour is returned.
    for (; !w->isWindow(); w = w->parentWidget())
        if (w->autoFillBackground())
            return w->palette().color(QPalette::Window);
    return w->palette().color(QPalette::Window);
}

TEST(EncryptionWindowLayout, TextReadableOnTheFixedBackgroundsInADarkTheme)
{
    // A dark desktop theme: light text on dark backgrounds.
    const QPalette dark = darkPalette();
    FakeDesktop desktop;
    // The light form is built before the dark palette is applied, so it keeps the default palette.
    // The second form is built under the dark one, and comparing the two shows which colours the
    // theme does not reach.
    TForm_FileCrypt lightForm;
    const ScopedPalette theme(dark);
    TForm_FileCrypt form;

    // Labels and radio buttons draw their text on the panels' and the
    // window's fixed colours; memos on their own fixed base. The text keeps
    // its colour whatever the theme, and stands out from what is behind it
    // at least 3:1 (the red captions on the pale panels are the lowest).
    struct Text
    {
        QWidget *control;
        QPalette::ColorRole text;
        QColor background;
    };
    QList<Text> texts;
    // findChildren searches recursively, so labels and radio buttons nested inside panels and
    // Panel1 are included.
    for (QWidget *w : form.findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(w) || qobject_cast<QRadioButton *>(w))
            texts.append({w, QPalette::WindowText, backgroundBehind(w)});
        else if (qobject_cast<QPlainTextEdit *>(w))
            texts.append({w, QPalette::Text, w->palette().color(QPalette::Base)});
    }
    // The exact count catches any label, radio button or memo added or removed without this test
    // being revisited.
    ASSERT_EQ(texts.size(), 15); // eleven labels, two radio buttons, two memos
    for (const Text &t : texts) {
        SCOPED_TRACE(t.control->objectName().toStdString());
        // The colour the control actually draws its text with is taken from its own palette under
        // the dark theme.
        const QColor colour = t.control->palette().color(t.text);
        EXPECT_GE(contrast(colour, t.background), 3.0) << colour.name().toStdString() << " on "
                                                       << t.background.name().toStdString();
        // The same control in the light-theme form must use the identical text colour, proving the
        // text colour is fixed and not taken from the theme.
        const auto *light = lightForm.findChild<QWidget *>(t.control->objectName());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(colour, light->palette().color(t.text));
    }
    // Controls that draw their own background keep the theme's colours.
    EXPECT_EQ(form.Elem_Ed_FilePW_1->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(form.Elem_Ed_FilePW_1->palette().color(QPalette::Base), dark.color(QPalette::Base));
    EXPECT_EQ(form.BT_Cry_File->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

TEST(EncryptionWindowLayout, CaptionsFitInDejaVuSansAndGrownLabelsOverlapNothing)
{
    // Debian's default desktop font; the window description gives 8 points.
    const ScopedFont font(QFont(QStringLiteral("DejaVu Sans")));
    // The harness is built inside the ScopedFont's lifetime, so its form is created while DejaVu
    // Sans is the default font.
    Harness h;
    // QFontInfo reports the font actually resolved. If DejaVu Sans isn't installed the test stops
    // here instead of measuring a substitute.
    ASSERT_EQ(QFontInfo(h.form.Label22->font()).family(), QStringLiteral("DejaVu Sans"));
    ASSERT_EQ(h.form.Label22->font().pointSize(), -1); // a pixel size of 20
    // The small captions keep the described 8 points, so their widths are measured at the size the
    // description gives.
    ASSERT_EQ(h.form.Elem_Lb_PW_Eingabe->font().pointSize(), 8);
    // Both path labels with a long path, as after a file choice.
    const QString longPath = QStringLiteral("/home/praxis/Sicherungen/") + QString(60, QLatin1Char('x'))
        + QStringLiteral("/Praxisdatenbank vom Jahresende.db");
    // Enters encryption mode, then chooses a file from the two queued paths, one for each choice
    // click below. The encryption path label's grown geometry is saved before Ausgangsposition
    // resets the form for the decryption choice.
    h.form.BT_Cry_File->click();
    h.desktop.files << longPath << longPath;
    h.form.Bt_CryFile_waehlen->click();
    const QRect cryptPath = h.form.Elem_Lb_Pfad_Cryfile->geometry();
    h.form.Ausgangsposition();
    h.form.BT_De_Cry_File->click();
    h.form.Bt_DeCryFile_waehlen->click();
    // After the reset, the encryption path label's long text and grown geometry are restored by
    // hand, so both path labels are checked with a long path at once.
    h.form.Elem_Lb_Pfad_Cryfile->setText(longPath); // for the check of the caption only
    h.form.Elem_Lb_Pfad_Cryfile->setGeometry(cryptPath);

    // Word-wrapped labels are measured within their contents width, where height is the limit;
    // other labels by the advance of their single line and the font's line height. Either must fit
    // inside contentsRect.
    for (QLabel *label : h.form.findChildren<QLabel *>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        const QRect needed = label->wordWrap()
            ? metrics.boundingRect(room, Qt::TextWordWrap, label->text())
            : QRect(0, 0, metrics.horizontalAdvance(label->text()), metrics.height());
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
        // Each label is compared only with its direct siblings, because geometries of widgets with
        // different parents are in different coordinates.
        for (QWidget *other : label->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (other != label) {
                EXPECT_FALSE(label->geometry().intersects(other->geometry())) << other->objectName().toStdString();
            }
    }
    for (QRadioButton *radio : h.form.findChildren<QRadioButton *>()) {
        SCOPED_TRACE(radio->objectName().toStdString());
        // Radio buttons and push buttons must be at least as wide as their size hint, so their
        // captions are never cut.
        EXPECT_LE(radio->sizeHint().width(), radio->width());
    }
    for (QPushButton *button : h.form.findChildren<QPushButton *>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
    }
}

TEST(EncryptionWindowLayout, PathLabelsShowFileNamesAsTheyAre)
{
    Harness h;
    // The file name contains tag-like text and an entity. A label in rich or automatic text format
    // would render <u> and <b> as markup and &amp; as a single ampersand, showing a different
    // name.
    const QString path = h.file(QStringLiteral("Notiz <u>Kopie &amp; <b>.txt"), "x");
    h.chooseToEncrypt(path);
    QLabel *label = h.form.Elem_Lb_Pfad_Cryfile;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), path);
    // Shown character for character: as wide as the whole text.
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(path));
    EXPECT_EQ(h.form.Elem_Lb_Pfad_DeCryfile->textFormat(), Qt::PlainText);
}

TEST(EncryptionWindowLayout, MemoTextsToTheCharacter)
{
    FakeDesktop desktop;
    TForm_FileCrypt form;
    // Continuation lines in Memo11 start with 31 spaces, lining them up under the text of the line
    // before.
    const QString indent(31, QLatin1Char(' '));
    // Comparing line lists shows exactly which line differs. Double spaces and the trailing line
    // are part of the expected text.
    EXPECT_EQ(form.Memo11->toPlainText().split(QLatin1Char('\n')),
              (QStringList{
                  "Ver-/Entschlüsseln Sie hier eine beliebige Datei auf Ihrer Festplatte.",
                  "",
                  "Im ASCII-Format verschlüsselte Dateien enthalten \"lesbaren\" Text. Der Inhalt kann deshalb z.B. in eine e-mail",
                  indent + "kopiert und so  verschickt werden.          ( Dateiendung:  xxx__kelcry_asc.txt )",
                  "Im Binär-Format verschlüsselte Dateien sind geringfügig kleiner als ASCII-verschlüsselte Dateien.",
                  indent + "( Dateiendung:  xxx__kelcry.bin )",
                  "Dateiendung der entschlüsselten Datei:  xxx__kel.decry",
              }));

    const QStringList notice = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    // Seventeen lines, the last being empty because the text ends with a newline.
    ASSERT_EQ(notice.size(), 17);
    EXPECT_TRUE(notice[1].contains(QLatin1String("C++")) && notice[1].contains(QLatin1String("Qt")));
    EXPECT_TRUE(notice[1].endsWith(QLatin1String("Es nutzt das")));
    EXPECT_EQ(notice[5], QStringLiteral("https://www.gnu.de/documents/gpl.de.html - https://www.gnupg.org/index.de.html "));
    EXPECT_TRUE(notice[15].startsWith(QLatin1String("Belegwerk-Projekt (Autor)   e-mail: belegwerk@example.org   ")));
    EXPECT_TRUE(notice[15].endsWith(QString(20, QLatin1Char(' ')) + QLatin1String("V: 0.9.5_151103")));
    const QStringList fixed{
        "",
        notice[1],
        "Programm \"GPG\", das wohl bedeutsamste und anerkannteste Verschlüsselungsprogramm als eigenständiges",
        "\"externes\" Programm in unveränderter Form. In dieser Software selbst ist KEIN Programmcode von \"GPG",
        "enthalten.  Die Lizenzbedingungen für \"GPG\" finden Sie hier:",
        notice[5],
        "",
        "Sehr gerne dürfen Sie dieses Programm auch weiterempfehlen und auch weiterverbreiten. Jedoch darf dieses",
        "Programm nicht verändert werden, insbesondere nicht dieser Text und der Name des Autors.",
        "",
        "Die Nutzung des Programmsgeschieht auf eigene Gefahr und Verantwortung. Weder Programmautor noch eine",
        "Person, die dieses Programm anbietet und verbreitet, kann für Nutzungsschäden haftbar gemachtwerden.",
        "",
        "Nur wenn Sie mit diesen Nutzungsbedingungen einverstanden sind, dann fahren Sie fort.",
        "Viel Spaß!!",
        notice[15],
        "",
    };
    EXPECT_EQ(notice, fixed);
}

TEST(EncryptionWindowLayout, FixedSizeAndPlacedAtEveryShowing)
{
    Harness h;
    // Equal minimum and maximum sizes fix the window at 710 x 530, so it cannot be resized.
    EXPECT_EQ(h.form.minimumSize(), QSize(710, 530));
    EXPECT_EQ(h.form.maximumSize(), QSize(710, 530));
    EXPECT_EQ(h.form.size(), QSize(710, 530));
    // At (100, 100) where the frame fits the screen's free area there, else
    // at its top-left; the headless screen (800 x 800) is too narrow for
    // the frame at 100.
    const QRect available = h.form.screen()->availableGeometry();
    // Recomputed on each call because the frame size, including decorations, is known only once
    // the window is shown. On the 800-pixel-wide headless screen, 100 + 710 already exceeds the
    // width, so the expected place is the area's top-left.
    const auto placed = [&] {
        const QRect frame = h.form.frameGeometry();
        return available.contains(QRect(QPoint(100, 100), frame.size())) ? QPoint(100, 100) : available.topLeft();
    };
    EXPECT_EQ(h.form.pos(), placed());
    EXPECT_TRUE(available.contains(h.form.frameGeometry()));
    // Moving, hiding and showing again checks that the placement is reapplied at each showing, not
    // only at the first.
    h.form.move(300, 250);
    h.form.hide();
    h.form.show();
    EXPECT_EQ(h.form.pos(), placed());
}

// On the small and scaled screens of practices the window's frame lies on
// the free area, and each move of the focus brings its control into view: a
// panel coming into view, Tab, the key table's own moves. "Abbrechen" is
// reached and pressed by keys, and by mouse after scrolling.
TEST(EncryptionWindowLayout, EveryControlReachableOnSmallScreens)
{
    for (const ScreenRow &row : SmallScreens) {
        SCOPED_TRACE(row.name);
        // Each row's screen is turned into the logical area the window sees, and that area stays
        // in effect while this iteration's form lives.
        const QRect available = logicalArea(row);
        const ScopedScreen screen(available);
        Harness h;
        ASSERT_TRUE(showActive(&h.form));
        EXPECT_TRUE(frameOnScreen(&h.form, available));
        QScrollArea *area = WindowFit::scrollArea(&h.form);
        // A scroll area must exist exactly when 530 plus the typical frame's top and bottom
        // exceeds the available height. With 30 above and 8 below, 568 pixels are needed, so a
        // 540-high area needs one and a 600-high area does not.
        EXPECT_EQ(area != nullptr, 530 + TypicalFrame.top() + TypicalFrame.bottom() > available.height());
        // A focus move counts only if the expected control holds the application focus, is wholly
        // visible and can be hit by the mouse.
        const auto focusSeen = [](QWidget *expected) {
            return QApplication::focusWidget() == expected && seenWhole(expected) && clickable(expected);
        };

        // By keys: the encryption panel comes into view; Tab to
        // "Abbrechen", and Return.
        ASSERT_TRUE(focusSeen(h.form.BT_Cry_File));
        // Return on the first choice button must switch to the encryption state and focus the
        // file-choice button.
        QTest::keyClick(h.form.BT_Cry_File, Qt::Key_Return);
        ASSERT_EQ(h.state(), "Encrypt-no-file");
        EXPECT_TRUE(focusSeen(h.form.Bt_CryFile_waehlen));
        // A single Tab in this state must land on the panel's "Abbrechen", scrolled into view.
        QTest::keyClick(h.form.Bt_CryFile_waehlen, Qt::Key_Tab);
        EXPECT_TRUE(focusSeen(h.form.Bt_Filecrypt_abbrechen));
        QTest::keyClick(h.form.Bt_Filecrypt_abbrechen, Qt::Key_Return);
        EXPECT_EQ(h.state(), "Choice");
        EXPECT_TRUE(focusSeen(h.form.BT_Cry_File));

        // The key table moves the focus itself.
        h.chooseToEncrypt(h.file(QStringLiteral("a.db"), "abc"));
        ASSERT_EQ(h.state(), "Encrypt-file-chosen");
        EXPECT_TRUE(focusSeen(h.form.Elem_Ed_FilePW_1));
        QTest::keyClick(h.form.Elem_Ed_FilePW_1, Qt::Key_Tab);
        EXPECT_TRUE(focusSeen(h.form.Elem_Ed_FilePW_2));
        QTest::keyClick(h.form.Elem_Ed_FilePW_2, Qt::Key_Tab);
        EXPECT_TRUE(focusSeen(h.form.Elem_Bt_File_crypten));

        // By mouse, after the user scrolled to the end and back.
        if (area) {
            // Scrolling to the bottom must reveal the last control whole. Scrolling back to the
            // top means the mouse check below starts where the user does.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            EXPECT_TRUE(seenWhole(h.form.Bt_wiki_GPG));
            area->verticalScrollBar()->setValue(0);
        }
        // QTest::mouseClick delivers the click to the widget even when it is hidden or scrolled
        // away, so clickable() is what proves a user could actually hit it.
        ASSERT_TRUE(clickable(h.form.Bt_Filecrypt_abbrechen));
        QTest::mouseClick(h.form.Bt_Filecrypt_abbrechen, Qt::LeftButton);
        EXPECT_EQ(h.state(), "Choice");
    }
}

} // namespace
