#include "gui/history/historypanel.h"
#include "gui/mainframe.h"
#include "history/historyclient.h"
#include "gui/stallmonitor.h"
#include "gui/translations.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUsage = 2;

// --help and --version answer on the terminal, before any window (or the
// display it needs) exists; an option the window does not know is refused
// rather than opened as a file. -1: start the window.
int AnswerOnTerminal(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return -1; // what follows is a file, whatever its name
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs("Usage: kestrix [--history FILE] [FILE]\n"
                       "Opens the window; FILE is a document (.kxd) or a map export (CSV).\n"
                       "  --history FILE  the history of maps to record in and compare with\n"
                       "  --help          this text\n"
                       "  --version       the program's version\n"
                       "The command-line tool is kestrix-cli (kestrix-cli --help).\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("kestrix %s\n", KX_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--history") == 0) {
            if (i + 1 >= argc) {
                std::fputs("kestrix: --history needs a FILE (see kestrix --help)\n", stderr);
                return kUsage;
            }
            ++i;
            continue;
        }
        // The desktop passes plain paths; a leading dash is an option.
        if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "kestrix: unknown option %s (see kestrix --help)\n", arg);
            return kUsage;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int status = AnswerOnTerminal(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Kestrix"_s);
    QCoreApplication::setApplicationName(u"Kestrix"_s);
    QGuiApplication::setDesktopFileName(u"kestrix"_s);
    InstallQtTranslations();

    QStringList args = QCoreApplication::arguments().mid(1);
    // --history FILE: the history of maps to record in and compare with.
    if (const qsizetype at = args.indexOf(u"--history"_s); at >= 0 && at + 1 < args.size()) {
        qputenv("KESTRIX_HISTORY", QFile::encodeName(args[at + 1]));
        args.remove(at, 2);
    }
    args.removeOne(u"--"_s);

    CMainFrame frame;
    frame.show();
    // KESTRIX_STALL_LOG=FILE: the longest stall of the event loop, second by second.
    StallMonitor::StartFromEnvironment(&app);
    // A document named on the command line (the desktop passes the path).
    if (!args.isEmpty())
        frame.OpenDocument(args.constFirst());
    const int status = app.exec();
    // The window is closed: a map still being recorded is the helper's to
    // finish, the program does not wait for it.
    frame.History()->Client()->LeaveRecordingsToHelper();
    return status;
}
