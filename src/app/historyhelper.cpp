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

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    // As a batch job the scheduler also never lets it cut in on the
    // window's thread, and its disk reads and writes queue behind others.
    setpriority(PRIO_PROCESS, 0, 10);
    sched_param batch{};
    sched_setscheduler(0, SCHED_BATCH, &batch);
#if defined(SYS_ioprio_set)
    constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowestLevel = 7;
    syscall(SYS_ioprio_set, kWhoProcess, 0, (kClassBestEffort << kClassShift) | kLowestLevel);
#endif
    return RunHistoryService(args[1], STDIN_FILENO, STDOUT_FILENO);
}
