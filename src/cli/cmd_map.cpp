// kestrix-cli map SOURCE --land N -o FILE.png [--scale PX] [--width COMPLEXES]
// [view options]: the window's map picture of one land; the view options
// choose which cells are drawn strong.

#include "cli/command.h"
#include "cli/helpercommands.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "list/grouptotals.h"
#include "list/landmap.h"
#include "list/view.h"
#include "mapimage/mappicture.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct MapArgs
{
    QString source, output;
    int land = 0;
    int scale = 4;
    int width = 0;
};

bool parseArgs(const CliArgs &args, MapArgs &a, ViewOptions &view, QString &error)
{
    if (!ParseViewOptions(args, view, &error))
        return false;
    struct Number
    {
        const char *name;
        int MapArgs::*field;
        int min, max;
    };
    static const Number numbers[] = {
        {"--land", &MapArgs::land, 1, 4},
        {"--scale", &MapArgs::scale, 1, MapLayout::kMaxScale},
        {"--width", &MapArgs::width, 1, kMaxMapComplexes},
    };
    a.output = args.Value("-o");
    for (const CliArgs::Given &given : args.given) {
        const Number *number = nullptr;
        for (const Number &n : numbers)
            if (qstrcmp(given.option->name, n.name) == 0)
                number = &n;
        if (!number)
            continue;
        bool ok = false;
        const qint64 n = given.value.toLongLong(&ok, 10);
        if (!ok || n < number->min || n > number->max) {
            error = u"%1: '%2' is not a whole number from %3 to %4"_s.arg(QLatin1StringView(given.option->name),
                                                                         given.value)
                        .arg(number->min)
                        .arg(number->max);
            return false;
        }
        a.*(number->field) = int(n);
    }
    if (args.positional.size() > 1) {
        error = u"more than one source: %1"_s.arg(args.positional[1]);
        return false;
    }
    a.source = args.positional.value(0);
    if (a.source.isEmpty())
        error = u"no source given"_s;
    else if (a.land == 0)
        error = u"--land is required"_s;
    else if (a.output.isEmpty())
        error = u"-o FILE.png is required"_s;
    return error.isEmpty();
}

int runMap(const CliArgs &args, QTextStream &, QTextStream &err)
{
    MapArgs a;
    ViewOptions viewOptions;
    QString error;
    if (!parseArgs(args, a, viewOptions, error)) {
        err << "kestrix-cli map: " << error << '\n';
        return CliUsage;
    }
    // A picture has no row order.
    if (viewOptions.sort || viewOptions.sortName) {
        err << "kestrix-cli map: --sort does not apply to a picture\n";
        return CliUsage;
    }
    CKestrixDoc doc;
    if (!LoadViewSource(doc, a.source, &error)) {
        err << "kestrix-cli map: " << a.source << ": " << error << '\n';
        return CliFailed;
    }
    CKestrixView view(doc);
    if (!ApplyViewOptions(view, viewOptions, &error, false)) {
        err << "kestrix-cli map: " << error << '\n';
        return CliFailed;
    }
    const LandMap land = BuildLandMap(view, a.land);
    const MapLayout layout(land.complexes, a.scale, a.width);
    QString cut;
    switch (WriteLandPicturePng(land, layout, ComputeLandGroupTotals(doc.m_map, doc.m_strGroupMembers, a.land),
                                a.output, &cut, &error)) {
    case LandPngResult::Written: break;
    case LandPngResult::TooLarge:
        err << "kestrix-cli map: the picture would be too large; choose a smaller --scale or another --width\n";
        return CliFailed;
    case LandPngResult::WriteFailed:
        err << "kestrix-cli map: " << a.output << ": " << error << '\n';
        return CliFailed;
    }
    if (!cut.isEmpty())
        err << "kestrix-cli map: " << a.output << ": " << cut << '\n';
    return CliOk;
}

// Text in the legend needs fonts, hence a GUI application; it never shows a
// window, so it needs no display either.
QCoreApplication *makeOffscreenApp(int &argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's GUI start asks for the session's runtime folder and warns on
    // stderr when there is none (cron, ssh, containers); the private folder
    // it would fall back to, made here, keeps a successful run quiet.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(getuid());
        if (mkdir(dir.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    return new QGuiApplication(argc, argv);
}

} // namespace

KX_CLI_COMMAND(kMapSpec, runMap, makeOffscreenApp);
