// kestrix-cli diff OLD NEW [-o FILE]: who is new, gone or changed between two maps
// (files, or recorded maps of the history: @DATE, @SNAPSHOT).

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "history/difffilter.h"
#include "history/diffexport.h"
#include "list/view.h"


using namespace Qt::StringLiterals;

namespace {

// What the command line comes to: parseArguments fills it, and runDiff reads it once the status is
// CliOk.
struct DiffArguments
{
    ViewOptions options;
    DiffFormat format = DiffFormat::Tsv;
    QStringList sources;
    QString output;
    bool rawText = false;
};

constexpr CliOption kFormat{"--format", "FORMAT", "tsv (default) or html", "tsv html"};
constexpr const CliOption *kOptions[] = {&kFormat, &kRawText, &kOutputFile};
constexpr CliSpec kDiff{
    "diff",
    "diff OLD NEW (a file, @DATE or @SNAPSHOT) [--format tsv|html] [--mode players|alliances] [view options] "
    "[--raw-text] [-o FILE]",
    "Prints who is new, gone or changed between two maps, largest rating gain first.\n"
    "The view options filter the changes as they filter the list (--mode: players or\n"
    "alliances); the changes have their own order, so --sort, --expand and the complex\n"
    "bounds are refused.",
    kOptions, &kViewOptionGroup, "kestrix-cli diff MAP.csv NEXT.csv --text \"[A]\""};

// CliOk, or CliUsage with the reason written to `err`.
int parseArguments(const CliArgs &args, DiffArguments &a, QTextStream &err)
{
    QString error;
    a.rawText = args.Has("--raw-text");
    a.output = args.Value("-o");
    if (!ParseViewOptions(args, a.options, &error)) {
        err << "kestrix-cli diff: " << error << '\n';
        return CliUsage;
    }
    for (const CliArgs::Given &given : args.given) {
        // Options are told apart by address, so this has to be the same kFormat object that
        // kOptions lists. If --format is given twice, both values are checked and the last one
        // counts.
        if (given.option != &kFormat)
            continue;
        if (given.value != u"tsv" && given.value != u"html") {
            err << "kestrix-cli diff: --format takes tsv or html\n";
            return CliUsage;
        }
        a.format = given.value == u"html" ? DiffFormat::Html : DiffFormat::Tsv;
    }
    a.sources = args.positional;
    if (a.sources.size() != 2) {
        err << "kestrix-cli diff: give OLD and NEW (.kxd, .csv, or @DATE / @SNAPSHOT of the history)\n";
        return CliUsage;
    }
    // Here mode is still a number, 0 or 1, and may be unset. A preset can bring a mode of its own,
    // which is not known until the view exists, so runDiff checks the mode again.
    if (a.options.mode && *a.options.mode > 1) {
        err << "kestrix-cli diff: --mode takes players (0) or alliances (1)\n";
        return CliUsage;
    }
    // The changes have their own order and no land rows: these would be
    // silently ignored.
    const QString unused =
        a.options.FirstGiven({u"--sort"_s, u"--expand"_s, u"--complex-from"_s, u"--complex-to"_s});
    if (!unused.isEmpty()) {
        err << "kestrix-cli diff: " << unused
            << " does not apply to changes (they are sorted by rating change, players or alliances only)\n";
        return CliUsage;
    }
    return CliOk;
}

// The changes the view's filter lets through, largest rating gain first.
bool writeChanges(QIODevice &file, const MapDiff &diff, const CKestrixView &view, DiffFormat format,
                  const QString &title, bool rawText)
{
    // Both branches take the same steps on different row types: filter, sort, write. Filtering
    // first means that the sort handles just the rows that will be written.
    if (view.Mode() == ViewMode::Alliances) {
        std::vector<AllianceChange> rows = FilterAllianceChanges(diff, view);
        SortByRatingChange(diff, rows);
        return WriteChanges(file, diff, rows, format, title, rawText);
    }
    std::vector<PlayerChange> rows = FilterChanges(diff, view);
    SortByRatingChange(diff, rows);
    return WriteChanges(file, diff, rows, format, title, rawText);
}

// Arguments are checked first, then both maps are loaded, then the filter is set up on the new
// one, and output starts last. A failure in an earlier step therefore returns before
// WriteCommandOutput is called and leaves no half-written result.
int runDiff(const CliArgs &arguments, QTextStream &out, QTextStream &err)
{
    DiffArguments a;
    if (const int status = parseArguments(arguments, a, err); status != CliOk)
        return status;
    QString error;
    CKestrixDoc oldDoc, newDoc;
    // The old map is loaded first, and the first source that fails ends the command, with its name
    // in the message.
    for (auto [doc, source] : {std::pair{&oldDoc, a.sources[0]}, std::pair{&newDoc, a.sources[1]}}) {
        const bool recorded = IsHistorySource(source);
        // HistorySource() may hold no function in a given program, so it is tested before the call
        // below; calling an empty one would fail.
        if (recorded && !HistorySource()) {
            err << "kestrix-cli diff: " << source << ": the history is not at hand in this program\n";
            return CliFailed;
        }
        // A recorded map is looked up without its leading @, so "@2024-05-01" is asked for as
        // "2024-05-01". Other sources go to LoadViewSource as they stand. Both ways load into *doc
        // and leave their reason in error.
        if (recorded ? !HistorySource()(*doc, source.mid(1), &error) : !LoadViewSource(*doc, source, &error)) {
            err << "kestrix-cli diff: " << source << ": " << error << '\n';
            return CliFailed;
        }
    }
    // The filter works on the new map with its document's groups and presets.
    CKestrixView view(newDoc);
    if (!ApplyViewOptions(view, a.options, &error, false)) {
        err << "kestrix-cli diff: " << error << '\n';
        return CliFailed;
    }
    // Reached when the mode comes from a preset, which parseArguments could not see. An explicit
    // --mode has already been limited to players or alliances there.
    if (view.Mode() != ViewMode::Players && view.Mode() != ViewMode::Alliances) {
        err << "kestrix-cli diff: the preset '" << a.options.preset.value_or(QString())
            << "' shows a land; changes are listed for players or alliances (add --mode players or alliances)\n";
        return CliUsage;
    }
    // Both maps stay in their documents, which outlive the diff: pointers
    // that own nothing spare a copy of a million players.
    const MapDiff diff(std::shared_ptr<const CQVMap>(std::shared_ptr<void>(), &oldDoc.m_map),
                       std::shared_ptr<const CQVMap>(std::shared_ptr<void>(), &newDoc.m_map));

    // Both names go in with one arg call, which fills the places in a single pass. With two
    // chained calls, an old file named "a%2.csv" would have its own %2 replaced by the new name.
    const QString title = u"%1 → %2"_s.arg(a.sources[0], a.sources[1]);
    return WriteCommandOutput("diff", a.output, out, err, [&](QIODevice &device) {
        return writeChanges(device, diff, view, a.format, title, a.rawText);
    });
}

} // namespace

KX_CLI_COMMAND(kDiff, runDiff);
