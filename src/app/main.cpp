#include "gui/mainframe.h"
#include "gui/stallmonitor.h"
#include "gui/translations.h"

#include <QApplication>
#include <QFile>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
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

    CMainFrame frame;
    frame.show();
    // KESTRIX_STALL_LOG=FILE: the longest stall of the event loop, second by second.
    StallMonitor::StartFromEnvironment(&app);
    // A document named on the command line (the desktop passes the path).
    if (!args.isEmpty())
        frame.OpenDocument(args.constFirst());
    return app.exec();
}
