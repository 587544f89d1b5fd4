// kestrix-cli groups SOURCE [--format tsv|html] [-o FILE]: what each colour group holds.

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "list/grouptotals.h"

using namespace Qt::StringLiterals;

namespace {

constexpr CliOption kFormat{"--format", "FORMAT", "tsv (default) or html", "tsv html"};
constexpr const CliOption *kOptions[] = {&kFormat, &kRawText, &kOutputFile};
constexpr CliSpec kGroups{"groups", "groups SOURCE [--format tsv|html] [--raw-text] [-o FILE]",
                          "Prints what each colour group of a document holds: members, players, cells,\n"
                          "ratings.",
                          kOptions, nullptr, "kestrix-cli groups DOC.kxd --format html -o groups.html"};

// Checks the arguments, loads the document, builds the whole table in memory and then hands it to
// the output. CliUsage means a mistake on the command line, CliFailed a source that did not load.
int runGroups(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    QString error;
    bool html = false;
    const bool rawText = args.Has("--raw-text");
    const QString output = args.Value("-o");
    for (const CliArgs::Given &given : args.given) {
        // Compared by address with the kFormat of this command; of several --format options the
        // last one decides.
        if (given.option != &kFormat)
            continue;
        if (given.value != u"tsv" && given.value != u"html") {
            err << "kestrix-cli groups: --format must be tsv or html, not '" << given.value << "'\n";
            return CliUsage;
        }
        html = given.value == u"html";
    }
    if (args.positional.size() != 1) {
        err << "kestrix-cli groups: give exactly one SOURCE (.kxd or .csv)\n";
        return CliUsage;
    }
    const QString source = args.positional[0];
    CKestrixDoc doc;
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli groups: " << source << ": " << error << '\n';
        return CliFailed;
    }
    const auto totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    // Made into UTF-8 bytes before output, so that the written count can be compared with the
    // size: a short write or an error (-1) then counts as failure. --raw-text reaches the TSV form
    // alone and changes nothing in the HTML.
    const QByteArray text = (html ? TotalsHtml(totals) : TotalsTsv(totals, rawText)).toUtf8();
    return WriteCommandOutput("groups", output, out, err,
                              [&](QIODevice &device) { return device.write(text) == text.size(); });
}

} // namespace

KX_CLI_COMMAND(kGroups, runGroups);
