#include "cli/command.h"
#include "cli/viewoptions.h"
#include "document/document.h"
#include "list/view.h"
#include "platform/safefile.h"
#include "reports/report.h"

#include <QFile>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// kestrix-cli report: the bytes that the export dialog's "Сгенерировать"
// writes, for the list that the view options select.

namespace {

struct ReportArgs
{
    QString source;
    std::optional<int> format;
    QString output;
    // Given report options: 0|1, applied over the dialog's defaults. The
    // columns are named by their keys ("--number", "--cells", …).
    std::vector<std::pair<ColumnId, bool>> columns;
    std::optional<bool> chart, legend;
};

std::optional<ColumnId> columnOption(QStringView option)
{
    for (ColumnId id : ReportOptionIds())
        if (option.startsWith(u"--") && option.sliced(2) == ReportOptionKey(id))
            return id;
    return std::nullopt;
}

bool isFlag(QStringView option)
{
    return option == u"--chart" || option == u"--legend" || columnOption(option);
}

bool parseArgs(QStringList args, ReportArgs &a, ViewOptions &view, QString *error)
{
    if (!ParseViewOptions(args, view, error))
        return false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--format" || arg == u"-o" || isFlag(arg)) {
            if (!hasValue) {
                *error = u"%1 needs a value"_s.arg(arg);
                return false;
            }
            const QString value = args[++i];
            if (arg == u"-o") {
                a.output = value;
            } else if (arg == u"--format") {
                static const QStringList names{u"html"_s, u"bbcode"_s, u"text"_s};
                const qsizetype format = names.indexOf(value);
                if (format < 0) {
                    *error = u"--format must be html, bbcode or text, not '%1'"_s.arg(value);
                    return false;
                }
                a.format = int(format);
            } else {
                if (value != u"0" && value != u"1") {
                    *error = u"%1 must be 0 or 1, not '%2'"_s.arg(arg, value);
                    return false;
                }
                const bool on = value == u"1";
                if (arg == u"--chart")
                    a.chart = on;
                else if (arg == u"--legend")
                    a.legend = on;
                else
                    a.columns.emplace_back(*columnOption(arg), on);
            }
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            *error = u"unknown option %1"_s.arg(arg);
            return false;
        } else if (a.source.isEmpty()) {
            a.source = arg;
        } else {
            *error = u"more than one source: %1"_s.arg(arg);
            return false;
        }
    }
    if (a.source.isEmpty()) {
        *error = u"no source given"_s;
        return false;
    }
    if (!a.format) {
        *error = u"--format is required"_s;
        return false;
    }
    return true;
}

ExportOptions optionsFor(const ReportArgs &a, ViewMode viewMode)
{
    ExportOptions o = DefaultExportOptions(viewMode, *a.format);
    for (const auto &[id, on] : a.columns)
        o.columns.Set(id, on);
    o.chart = a.chart.value_or(o.chart);
    o.legend = a.legend.value_or(o.legend);
    ForceDisabledOff(o, viewMode);
    return o;
}

int runReport(const QStringList &args, QTextStream &out, QTextStream &err)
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
    const ExportOptions options = optionsFor(a, view.Mode());

    if (a.output.isEmpty()) {
        out.flush();
        QFile stdoutFile;
        if (!stdoutFile.open(stdout, QIODevice::WriteOnly) || !WriteReport(options, view, stdoutFile, &error)
            || !stdoutFile.flush()) {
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

KX_CLI_COMMAND(report, "report",
               "report SOURCE --format html|bbcode|text [view options] [--number 0|1 …] [-o FILE]", runReport);
