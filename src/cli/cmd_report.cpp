/*
 * Turns the arguments of one report run into an ExportOptions and writes the report to standard
 * output or to a file. parseArgs only reads the command line into ReportArgs and ViewOptions, so
 * bad usage ends the run before the source is loaded. runReport then loads the source, applies the
 * view options and lets optionsFor lay the given switches over the defaults for the view's mode.
 * Failures up to that point and after it print to err and differ only in the exit code, CliUsage
 * or CliFailed.
 */
#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"
#include "document/document.h"
#include "list/view.h"
#include "platform/safefile.h"
#include "reports/report.h"

#include <QFile>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

// kestrix-cli report: the bytes that the export dialog's "Сгенерировать"
// writes, for the list that the view options select.

namespace {

struct ReportArgs
{
    QString source;
    // Position in the names list of parseArgs: html 0, bbcode 1, text 2. It is empty only until
    // parseArgs succeeds, which is why optionsFor may dereference it unchecked.
    std::optional<int> format;
    QString output;
    // Given report options: 0|1, applied over the dialog's defaults. The
    // columns are named by their keys ("--number", "--cells", …).
    std::vector<std::pair<ColumnId, bool>> columns;
    // Empty means the option was not given and the mode's default stays; that differs from a given
    // 0, which turns the part off.
    std::optional<bool> chart, legend;
};

constexpr CliOption kFormat{"--format", "FORMAT", "html, bbcode (for forums) or text; required", "html bbcode text"};
// The report's columns and parts (default: as the report dialog starts for the mode).
constexpr CliOption kNumber{"--number", "0|1", "the row numbers", "0 1"};
constexpr CliOption kCells{"--cells", "0|1", "the cells (or members) column", "0 1"};
constexpr CliOption kAlliance{"--alliance", "0|1", "the alliance column", "0 1"};
constexpr CliOption kRating{"--rating", "0|1", "the rating column", "0 1"};
constexpr CliOption kCombat{"--combat", "0|1", "the combat rating column", "0 1"};
constexpr CliOption kChart{"--chart", "0|1", "the chart", "0 1"};
constexpr CliOption kLegend{"--legend", "0|1", "the legend", "0 1"};
constexpr CliOption kMembers{"--members", "0|1", "the members of each group", "0 1"};
// parseArgs tells options apart by address, which works because FindOption hands back the very
// pointers stored in this array.
constexpr const CliOption *kOptions[] = {&kFormat, &kNumber, &kCells,   &kAlliance, &kRating,
                                         &kCombat, &kChart,  &kLegend,  &kMembers,  &kOutputFile};
constexpr CliSpec kReport{
    "report", "report SOURCE --format html|bbcode|text [view options] [--number 0|1 …] [-o FILE]",
    "Writes a report of the list, as the window's \"Отчет по списку\" does. Each of\n"
    "--number … --members shows (1) or hides (0) a column or part of the report;\n"
    "the default is as the report dialog starts for the mode.",
    kOptions, &kViewOptionGroup, "kestrix-cli report DOC.kxd --mode land1 --format bbcode -o land1.txt"};

// The report column an option shows or hides, by the column's key.
std::optional<ColumnId> columnOption(const CliOption *option)
{
    const QLatin1StringView name(option->name);
    // The prefix is tested before the cut, so "--cells" is compared as "cells", while "-o" fails
    // the test and matches no column.
    for (ColumnId id : ReportOptionIds())
        if (name.startsWith(u"--"_s) && name.sliced(2) == ReportOptionKey(id))
            return id;
    return std::nullopt;
}

// Checks and stores the arguments without opening anything. Options are handled in the order
// given, so a repeated one ends with its last value.
bool parseArgs(const CliArgs &args, ReportArgs &a, ViewOptions &view, QString *error)
{
    if (!ParseViewOptions(args, view, error))
        return false;
    a.output = args.Value("-o");
    for (const CliArgs::Given &given : args.given) {
        const QString &value = given.value;
        if (given.option == &kFormat) {
            static const QStringList names{u"html"_s, u"bbcode"_s, u"text"_s};
            // The index itself becomes the format number passed to DefaultExportOptions, so the
            // order of names must not change alone; "text" gives 2, an unknown word -1.
            const qsizetype format = names.indexOf(value);
            if (format < 0) {
                *error = u"--format must be html, bbcode or text, not '%1'"_s.arg(value);
                return false;
            }
            a.format = int(format);
        } else if (given.option == &kChart || given.option == &kLegend || columnOption(given.option)) {
            // ParseCommandLine does not compare values with the option's word list, so "--chart 2"
            // gets this far and is refused here.
            if (value != u"0" && value != u"1") {
                *error = u"%1 must be 0 or 1, not '%2'"_s.arg(QLatin1StringView(given.option->name), value);
                return false;
            }
            const bool on = value == u"1";
            if (given.option == &kChart)
                a.chart = on;
            else if (given.option == &kLegend)
                a.legend = on;
            else
                a.columns.emplace_back(*columnOption(given.option), on);
        }
    }
    if (args.positional.isEmpty()) {
        *error = u"no source given"_s;
        return false;
    }
    if (args.positional.size() > 1) {
        *error = u"more than one source: %1"_s.arg(args.positional[1]);
        return false;
    }
    a.source = args.positional[0];
    if (!a.format) {
        *error = u"--format is required"_s;
        return false;
    }
    return true;
}

ExportOptions optionsFor(const ReportArgs &a, ViewMode viewMode)
{
    ExportOptions o = DefaultExportOptions(viewMode, *a.format);
    // Set runs once for each given switch, in order: "--cells 1 --cells 0" leaves the cells column
    // off.
    for (const auto &[id, on] : a.columns)
        o.columns.Set(id, on);
    o.chart = a.chart.value_or(o.chart);
    o.legend = a.legend.value_or(o.legend);
    // Has to stay last, so that it works on the switches from the command line as well as on the
    // defaults.
    ForceDisabledOff(o, viewMode);
    return o;
}

int runReport(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    ReportArgs a;
    ViewOptions viewOptions;
    QString error;
    if (!parseArgs(args, a, viewOptions, &error)) {
        err << "kestrix-cli report: " << error << '\n';
        return CliUsage;
    }
    CKestrixDoc doc;
    if (!LoadViewSource(doc, a.source, &error)) {
        err << "kestrix-cli report: " << error << '\n';
        return CliFailed;
    }
    CKestrixView view(doc);
    if (!ApplyViewOptions(view, viewOptions, &error)) {
        err << "kestrix-cli report: " << error << '\n';
        return CliFailed;
    }
    // The mode is read only after ApplyViewOptions has succeeded, because the defaults depend on
    // the mode the view ends up with.
    const ExportOptions options = optionsFor(a, view.Mode());

    if (a.output.isEmpty()) {
        // The text stream and the QFile below buffer separately; flushing first keeps anything
        // already written to out ahead of the report.
        out.flush();
        QFile stdoutFile;
        if (!stdoutFile.open(stdout, QIODevice::WriteOnly) || !WriteReport(options, view, stdoutFile, &error)
            || !stdoutFile.flush()) {
            // A failed open or flush leaves error empty, and then the file's own message is shown.
            err << "kestrix-cli report: cannot write the report: "
                << (error.isEmpty() ? stdoutFile.errorString() : error) << '\n';
            return CliFailed;
        }
        return CliOk;
    }
    // An existing file is replaced only by a complete report.
    SafeFile file(a.output);
    if (!file.open(QIODevice::WriteOnly)) {
        err << "kestrix-cli report: cannot write " << a.output << ": " << file.errorString() << '\n';
        return CliFailed;
    }
    // commit is reached only when the whole report was written. When it is commit that fails,
    // error is still empty and the text is taken from the file, before cancelWriting.
    if (!WriteReport(options, view, file, &error) || !file.commit()) {
        if (error.isEmpty())
            error = file.errorString();
        file.cancelWriting();
        err << "kestrix-cli report: cannot write " << a.output << ": " << error << '\n';
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(kReport, runReport);
