// kestrix-history: the window's way to its history of maps. The window
// process never opens the history's files itself: its file dialog reads the
// files of the folder it shows, and on Linux closing any descriptor of a
// file drops all the locks the process holds on it, which SQLite relies on.
// This helper holds the connections and opens nothing else of the history.
#include "history/store/historyservice.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Kestrix"_s);
    QCoreApplication::setApplicationName(u"Kestrix"_s);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args[1].isEmpty() || isatty(STDIN_FILENO)) {
        fprintf(stderr, "Usage: kestrix-history HISTORY_FILE (started by the Kestrix window)\n");
        return 1;
    }
    // A window that went away leaves the answers unread; the work goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // Behind the window on a busy machine; threads started later inherit it.
    setpriority(PRIO_PROCESS, 0, 10);
    return RunHistoryService(args[1], STDIN_FILENO, STDOUT_FILENO);
}
