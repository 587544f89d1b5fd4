/*
 * Turns one map export into a saved document and then records the map in the history. Arguments
 * and the map time are checked before the file is read; after that the document is loaded, dated,
 * saved and handed to RecordTakenIn, in that order. The date has to be set before the save to be
 * part of the file. Wrong arguments end with CliUsage, later failures with CliFailed.
 */
#include "cli/command.h"
#include "cli/helpercommands.h"
#include "cli/historyhook.h"
#include "document/docfile.h"
#include "document/document.h"
#include "history/mapdate.h"
#include "history/store/historystore.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

// kestrix-cli import: a new document with the map export in it, as
// "Загрузить карту из csv" followed by "Сохранить как..." would write it.

namespace {

struct ImportArgs
{
    QString csv;
    QString output;
    QString mapTime; // "DD.MM.YYYY HH:MM:SS"; empty = now
};

bool parseArgs(const CliArgs &args, ImportArgs &a, QString *error)
{
    a.output = args.Value("-o");
    a.mapTime = args.Value("--map-time");
    if (args.positional.isEmpty()) {
        *error = u"no map file given"_s;
        return false;
    }
    if (args.positional.size() > 1) {
        *error = u"more than one map file: %1"_s.arg(args.positional[1]);
        return false;
    }
    a.csv = args.positional[0];
    if (a.output.isEmpty()) {
        *error = u"-o DOC.kxd is required"_s;
        return false;
    }
    return true;
}

// "DD.MM.YYYY HH:MM:SS" as a valid local date-time, or an invalid one.
OleDateTime parseMapTime(const QString &text)
{
    // Unlike the history dates, this form needs the full time with seconds, and the year may have
    // one to four digits.
    static const QRegularExpression re(
        u"^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,4}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"_s);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return OleDateTime::Invalid_();
    // The text has the day first, while FromFields takes the year first, hence captures 3, 2, 1.
    return OleDateTime::FromFields(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt(),
                                 m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
}

int runImport(const CliArgs &args, QTextStream &, QTextStream &err)
{
    ImportArgs a;
    QString error;
    if (!parseArgs(args, a, &error)) {
        err << "kestrix-cli import: " << error << '\n';
        return CliUsage;
    }
    OleDateTime mapTime;
    if (!a.mapTime.isEmpty()) {
        mapTime = parseMapTime(a.mapTime);
        if (!mapTime.IsValid()) {
            err << "kestrix-cli import: --map-time must be a real local time DD.MM.YYYY HH:MM:SS, not '"
                << a.mapTime << "'\n";
            return CliUsage;
        }
    }
    CKestrixDoc doc;
    if (!doc.LoadMapFromCsvFile(a.csv, &error)) {
        err << "kestrix-cli import: " << error << '\n';
        return CliFailed;
    }
    if (!a.mapTime.isEmpty())
        doc.m_dtMapTime = mapTime;
    else if (const OleDateTime own = MapDateOfFile(a.csv); own.IsValid())
        doc.m_dtMapTime = own; // the map's own date, not the moment of the import
    if (!SaveDocumentFile(doc, a.output, &error)) {
        err << "kestrix-cli import: " << error << '\n';
        return CliFailed;
    }
    // The document is already on disk here, so a failure to record gives CliFailed but leaves the
    // new file in place.
    return RecordTakenIn(doc, WorldOfCsv(a.csv), err, "import") ? CliOk : CliFailed;
}

} // namespace

KX_CLI_COMMAND(kImportSpec, runImport);
