#include "gui/mainframe.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Kestrix"_s);
    QCoreApplication::setApplicationName(u"Kestrix"_s);
    QGuiApplication::setDesktopFileName(u"kestrix"_s);

    CMainFrame frame;
    frame.show();
    // A document named on the command line (the desktop passes the path).
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty())
        frame.OpenDocument(args.constFirst());
    return app.exec();
}
