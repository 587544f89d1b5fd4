// kestrix-cli list SOURCE [view options] [--format tsv|csv|xlsx] [-o FILE]:
// the list as the window shows it, as text (default) or a table file.

#include "cli/command.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "export/tableexport.h"
#include "list/view.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Takes "--format NAME", "-o FILE" and "--raw-text" out of `args`; `named`
// tells whether a format was given.
bool TakeOutputOptions(QStringList &args, TableFormat &format, bool &named, QString &output, bool &rawText,
                       QString &error)
{
    rawText = args.removeAll(u"--raw-text"_s) > 0;
    for (qsizetype i = 0; i < args.size();) {
        const QString arg = args[i];
        if (arg != u"--format"_s && arg != u"-o"_s) {
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + u" needs a value"_s;
            return false;
        }
        const QString value = args[i + 1];
        args.remove(i, 2);
        if (arg == u"-o"_s) {
            output = value;
            continue;
        }
        const std::optional<TableFormat> given = TableFormatFromName(value);
        if (!given) {
            error = u"--format must be tsv, csv or xlsx, not %1"_s.arg(value);
            return false;
        }
        format = *given;
        named = true;
    }
    if (format == TableFormat::Xlsx && output.isEmpty()) {
        error = u"--format xlsx needs -o FILE"_s;
        return false;
    }
    return true;
}

int runList(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList args = arguments;
    ViewOptions options;
    TableFormat format = TableFormat::Tsv;
    bool named = false;
    bool rawText = false;
    QString output;
    QString error;
    if (!ParseViewOptions(args, options, &error)
        || !TakeOutputOptions(args, format, named, output, rawText, error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliUsage;
    }
    for (const QString &arg : args) {
        if (arg.startsWith(u"--"_s)) {
            err << "kestrix-cli list: unknown option " << arg << '\n';
            return CliUsage;
        }
    }
    if (args.size() != 1) {
        err << "kestrix-cli list: give exactly one SOURCE (.kxd or .csv)\n";
        return CliUsage;
    }
    const QString source = args[0];

    CKestrixDoc doc;
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli list: " << source << ": " << error << '\n';
        return CliFailed;
    }
    CKestrixView view(doc);
    if (!ApplyViewOptions(view, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliFailed;
    }

    // Without --format the list as the window shows it; a named format is
    // data for a spreadsheet, or with --raw-text for a script.
    const TableTexts texts = !named ? TableTexts::Shown : rawText ? TableTexts::Raw : TableTexts::Plain;
    if (!output.isEmpty()) {
        int shortened = 0;
        if (!WriteTableFile(view, format, output, {}, &error, &shortened, texts)) {
            err << "kestrix-cli list: " << output << ": " << error << '\n';
            return CliFailed;
        }
        if (shortened > 0)
            err << "kestrix-cli list: " << output << ": " << ShortenedCellsMessage(shortened) << '\n';
        return CliOk;
    }
    QFile stdoutFile;
    out.flush();
    if (!stdoutFile.open(stdout, QIODevice::WriteOnly) || !WriteTextTable(view, format, stdoutFile, {}, nullptr, texts)
        || !stdoutFile.flush()) {
        err << "kestrix-cli list: cannot write to standard output: " << stdoutFile.errorString() << '\n';
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(list, "list", "list SOURCE [view options] [--format tsv|csv|xlsx [--raw-text]] [-o FILE]", runList);
