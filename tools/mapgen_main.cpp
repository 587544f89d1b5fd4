// kestrix-mapgen --players N --seed S [--crlf] -o FILE.csv
// kestrix-mapgen --players N --seed S --days D --out FOLDER [--first YYYY-MM-DD]
// Writes a synthetic map export, or a simulated world's daily exports with
// the log of its events (truth.tsv), for tests and benchmarks.

#include "tools/mapgen.h"
#include "tools/worldsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

// Runs one of two modes, chosen by --days: with it SimulateWorld fills a folder, without it one
// map goes to a single file. The exit code is 2 for bad arguments, 1 when writing fails and 0 on
// success.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Writes a synthetic map export (Windows-1251 CSV)."_s);
    parser.addHelpOption();
    QCommandLineOption playersOpt(u"players"_s, u"Number of players."_s, u"N"_s);
    QCommandLineOption seedOpt(u"seed"_s, u"Random seed (default 1)."_s, u"S"_s, u"1"_s);
    QCommandLineOption crlfOpt(u"crlf"_s, u"End lines with CR LF."_s);
    QCommandLineOption outOpt({u"o"_s, u"output"_s}, u"Output file."_s, u"FILE"_s);
    QCommandLineOption daysOpt(u"days"_s, u"Simulate a world for D days (one export a day)."_s, u"D"_s);
    QCommandLineOption folderOpt(u"out"_s, u"Folder of the simulated world's exports."_s, u"FOLDER"_s);
    QCommandLineOption firstOpt(u"first"_s, u"Date of the first export (default 2026-12-01)."_s, u"YYYY-MM-DD"_s);
    parser.addOptions({playersOpt, seedOpt, crlfOpt, outOpt, daysOpt, folderOpt, firstOpt});
    parser.process(app);

    bool playersOk = false;
    bool seedOk = false;
    // A missing --players gives an empty string, which toInt rejects, so the option is mandatory.
    // A missing --seed falls back to the option's default and passes.
    const int players = parser.value(playersOpt).toInt(&playersOk);
    const quint32 seed = parser.value(seedOpt).toUInt(&seedOk);
    const bool world = parser.isSet(daysOpt);
    // Comparing with == demands exactly one of -o and --days: both set or neither set makes the
    // two sides equal and ends here. In the same way --out must come with --days and not without
    // it.
    if (!playersOk || players < 0 || !seedOk || parser.isSet(outOpt) == world || world != parser.isSet(folderOpt)
        || (parser.isSet(firstOpt) && !world) || (world && parser.isSet(crlfOpt))
        || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "usage: kestrix-mapgen --players N [--seed S] [--crlf] -o FILE.csv\n"
                             "       kestrix-mapgen --players N [--seed S] --days D --out FOLDER [--first YYYY-MM-DD]\n");
        return 2;
    }
    if (world) {
        WorldSimOptions options;
        bool daysOk = false;
        options.players = players;
        options.seed = seed;
        options.days = parser.value(daysOpt).toInt(&daysOk);
        // A malformed date becomes an invalid QDate, caught just below. Without --first the
        // default in WorldSimOptions stays.
        if (parser.isSet(firstOpt))
            options.first = QDate::fromString(parser.value(firstOpt), Qt::ISODate);
        // Zero players is accepted for a single map but not for a world.
        if (!daysOk || options.days <= 0 || !options.first.isValid() || players == 0) {
            std::fprintf(stderr, "kestrix-mapgen: --days wants a positive number, --first a date YYYY-MM-DD\n");
            return 2;
        }
        QString error;
        if (!SimulateWorld(options, parser.value(folderOpt), &error)) {
            std::fprintf(stderr, "kestrix-mapgen: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    MapGenOptions options;
    options.crlf = parser.isSet(crlfOpt);
    const QByteArray csv = GenerateMapCsv(players, seed, options);

    QSaveFile file(parser.value(outOpt));
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed or
    // short write leaves an earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        std::fprintf(stderr, "kestrix-mapgen: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
