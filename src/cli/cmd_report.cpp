#include "cli/command.h"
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
    std::optional<int> format;
    QString output;
    // Given report options: name -> 0|1, applied over the dialog's defaults.
    std::optional<bool> number, cells, alliance, rating, combat, chart, legend, members;
};

std::optional<bool> *flagFor(ReportArgs &a, const QString &option)
{
    static const struct
    {
        const char16_t *name;
        std::optional<bool> ReportArgs::*member;
    } flags[] = {
        {u"--number", &ReportArgs::number},     {u"--cells", &ReportArgs::cells},
        {u"--alliance", &ReportArgs::alliance}, {u"--rating", &ReportArgs::rating},
        {u"--combat", &ReportArgs::combat},     {u"--chart", &ReportArgs::chart},
        {u"--legend", &ReportArgs::legend},     {u"--members", &ReportArgs::members},
    };
    for (const auto &f : flags)
        if (option == QStringView(f.name))
            return &(a.*f.member);
    return nullptr;
}

bool parseArgs(QStringList args, ReportArgs &a, ViewOptions &view, QString *error)
{
    if (!ParseViewOptions(args, view, error))
        return false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--format" || arg == u"-o" || flagFor(a, arg)) {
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
                *flagFor(a, arg) = value == u"1";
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
    auto take = [](bool &field, const std::optional<bool> &given) {
        if (given)
            field = *given;
    };
    take(o.number, a.number);
    take(o.cells, a.cells);
    take(o.alliance, a.alliance);
    take(o.rating, a.rating);
    take(o.combatRating, a.combat);
    take(o.chart, a.chart);
    take(o.legend, a.legend);
    take(o.members, a.members);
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
