// kestrix-mapgen --players N --seed S [--crlf] -o FILE.csv
// Writes a synthetic map export for tests and benchmarks.

#include "tools/mapgen.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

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
    parser.addOptions({playersOpt, seedOpt, crlfOpt, outOpt});
    parser.process(app);

    bool playersOk = false;
    bool seedOk = false;
    const int players = parser.value(playersOpt).toInt(&playersOk);
    const quint32 seed = parser.value(seedOpt).toUInt(&seedOk);
    if (!playersOk || players < 0 || !seedOk || !parser.isSet(outOpt) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "usage: kestrix-mapgen --players N [--seed S] [--crlf] -o FILE.csv\n");
        return 2;
    }
    MapGenOptions options;
    options.crlf = parser.isSet(crlfOpt);
    const QByteArray csv = GenerateMapCsv(players, seed, options);

    QSaveFile file(parser.value(outOpt));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        std::fprintf(stderr, "kestrix-mapgen: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
