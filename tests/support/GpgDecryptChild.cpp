// A program for the tests that kill it while gpg runs: the encryption
// window decrypts one file as a user would, in an application that ends on
// signals as belegwerk's main() sets it up.
//
//     gpg_decrypt_child CIPHERTEXT PASSPHRASE [--named]
//
// --named makes the file system refuse unnamed files, as vfat does, so that
// gpg's output goes into a named temporary file. Dialogs are answered No and
// written to the error stream. The exit status is 0 after the run, 128 plus
// the signal when SIGTERM, SIGINT or SIGHUP ended it.
#include "desktop/Desktop.h"
#include "desktop/ModalWait.h"
#include "encryption_window/FileCrypt.h"
#include "files/DurableSave.h"
#include "files/EndSignals.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>

namespace {

class AnswersNo final : public Desktop
{
public:
    explicit AnswersNo(const QString &file) : m_file(file) { install(this); }
    ~AnswersNo() override { install(nullptr); }

    void message(QWidget *, const QString &text) override { show("message", text); }
    void error(QWidget *, const QString &text) override { show("error", text); }
    bool question(QWidget *, const QString &, const QString &text, Preset) override
    {
        show("question", text);
        return false;
    }
    bool compare(QWidget *, const QString &, const QString &text, const QStringList &, const QString &) override
    {
        show("compare", text);
        return false;
    }
    QString openFileName(QWidget *, const QString &, const QStringList &) override { return m_file; }
    bool print(QWidget *, QPrinter &, const QString &) override { return false; }
    int choice(QWidget *, const QString &, const QString &, const QStringList &, int) override { return -1; }
    QString folderName(QWidget *, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return {}; }
    void openDirectory(const QString &) override {}
    void openDocument(const QString &) override {}
    void openUrl(const QString &) override {}

private:
    static void show(const char *kind, const QString &text)
    {
        std::fprintf(stderr, "%s: %s\n", kind, text.toUtf8().constData());
    }
    QString m_file;
};

class NoUnnamedFiles final : public FileOps::SystemCalls
{
public:
    NoUnnamedFiles() { install(this); }
    ~NoUnnamedFiles() override { install(nullptr); }
    int open(const char *path, int flags, mode_t mode) override
    {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return SystemCalls::open(path, flags, mode);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString ciphertext = QString::fromLocal8Bit(argv[1]);
    const QString passphrase = QString::fromLocal8Bit(argv[2]);
    const bool named = argc > 3 && std::strcmp(argv[3], "--named") == 0;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QObject::connect(&EndSignals::install(), &EndSignals::ending, &app, [](int signalNumber) {
        ModalWait::cancelAll();
        QCoreApplication::exit(128 + signalNumber);
    });
    AnswersNo desktop(ciphertext);
    std::optional<NoUnnamedFiles> noUnnamedFiles;
    if (named)
        noUnnamedFiles.emplace();

    TForm_FileCrypt form;
    form.show();
    QTimer::singleShot(0, &form, [&] {
        form.BT_De_Cry_File->click();
        form.Bt_DeCryFile_waehlen->click();
        form.Elem_Ed_DeCry_PW->setText(passphrase);
        form.Elem_Bt_File_Decrypten->click();
        if (EndSignals::received() == 0)
            QCoreApplication::exit(0);
    });
    return app.exec();
}
