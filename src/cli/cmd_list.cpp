// kestrix-cli list SOURCE [view options] [--format tsv|csv|xlsx] [-o FILE]:
// the list as the window shows it, as text (default) or a table file.

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "export/tableexport.h"
#include "list/view.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The last text lists the accepted words; TableFormatFromName has to know the same ones, as
// runList refuses a value it does not recognise.
constexpr CliOption kFormat{"--format", "FORMAT",
                           "tsv or csv: plain numbers and titles for spreadsheets;\n"
                           "xlsx: an Excel workbook (needs -o);\n"
                           "without it: the window's texts, tab-separated",
                           "tsv csv xlsx"};
constexpr const CliOption *kOptions[] = {&kFormat, &kRawText, &kOutputFile};
constexpr CliSpec kList{
    "list", "list SOURCE [view options] [--format tsv|csv|xlsx [--raw-text]] [-o FILE]",
    "Prints the list of players, alliances or cells of a map as the window shows it.\n"
    "SOURCE is a document (.kxd) or a map export of the game (.csv).",
    kOptions, &kViewOptionGroup,
    "kestrix-cli list MAP.csv --text \"[A][B]\" --sort -rating\n"
    "kestrix-cli list DOC.kxd --mode alliances --format csv -o alliances.csv"};

int runList(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    ViewOptions options;
    TableFormat format = TableFormat::Tsv;
    // `--format tsv` and no format at all both end as TableFormat::Tsv, but with different texts:
    // plain numbers for the first, the window's texts for the second. This flag keeps them apart.
    const bool named = args.Has("--format");
    // Has an effect just together with `--format`; without one the texts stay as shown.
    const bool rawText = args.Has("--raw-text");
    const QString output = args.Value("-o");
    QString error;
    if (!ParseViewOptions(args, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliUsage;
    }
    // Options are told apart by the address of their CliOption, not by name. Each given format is
    // checked, and the later one wins.
    for (const CliArgs::Given &given : args.given) {
        if (given.option != &kFormat)
            continue;
        const std::optional<TableFormat> chosen = TableFormatFromName(given.value);
        if (!chosen) {
            err << "kestrix-cli list: --format must be tsv, csv or xlsx, not " << given.value << '\n';
            return CliUsage;
        }
        format = *chosen;
    }
    // A workbook is not written to standard output, so this is refused before the source is
    // loaded.
    if (format == TableFormat::Xlsx && output.isEmpty()) {
        err << "kestrix-cli list: --format xlsx needs -o FILE\n";
        return CliUsage;
    }
    if (args.positional.size() != 1) {
        err << "kestrix-cli list: give exactly one SOURCE (.kxd or .csv)\n";
        return CliUsage;
    }
    const QString source = args.positional[0];

    CKestrixDoc doc;
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli list: " << source << ": " << error << '\n';
        return CliFailed;
    }
    // The view is built on `doc`, which is declared first and so is destroyed after it.
    CKestrixView view(doc);
    if (!ApplyViewOptions(view, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliFailed;
    }

    // Without --format the list as the window shows it; a named format is
    // data for a spreadsheet, or with --raw-text for a script.
    const TableTexts texts = !named ? TableTexts::Shown : rawText ? TableTexts::Raw : TableTexts::Plain;
    if (!output.isEmpty()) {
        // Counts cells whose text was cut to fit the file. They bring a notice on stderr, but the
        // command still succeeds.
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
    // The table goes to stdout through a QFile of its own, past the buffer of `out`. Text still
    // waiting there would otherwise appear after the table.
    out.flush();
    // The closing flush belongs to the test: a full disk or a closed pipe may show up just when
    // the buffered rest is written.
    if (!stdoutFile.open(stdout, QIODevice::WriteOnly) || !WriteTextTable(view, format, stdoutFile, {}, nullptr, texts)
        || !stdoutFile.flush()) {
        err << "kestrix-cli list: cannot write to standard output: " << stdoutFile.errorString() << '\n';
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(kList, runList);
