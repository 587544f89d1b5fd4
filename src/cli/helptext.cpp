/*
 * Builds the help page of one command from a table of fixed texts. CommandHelp looks the command
 * up by name, then joins the caller's usage line, the entry's description, its options, the shared
 * view options where they apply, and an example. Nothing is changed at run time, so the result
 * depends only on the arguments and the constant texts. The line breaks are divided between the
 * table and the function, so a new entry has to follow the same conventions as the existing ones
 * or the page loses its layout.
 */
#include "cli/helptext.h"

#include "cli/viewoptions.h"

using namespace Qt::StringLiterals;

namespace {

// One command's texts as pointers to UTF-16 literals, which live as long as the program, so
// nothing has to be copied or freed. The initialisers in kHelp go by position: a new field in the
// middle would shift every entry.
struct HelpEntry
{
    // The lookup key, compared exactly and with case: "list" is found, "List" is not.
    const char16_t *name;
    // Ends without a line break, since CommandHelp adds the break and the blank line after it.
    // Breaks inside are set by hand, as nothing wraps the text later.
    const char16_t *about;
    // Whole lines, each ending in a line break, the last one too; the blank line that follows the
    // options depends on it. Explanations start after 25 characters, so "  -o FILE" (9 characters)
    // is followed by 16 spaces and a continuation line by 25.
    const char16_t *options;
    // Only the first line is indented by CommandHelp, so each further line has to begin with its
    // own two spaces, as in the entry for schedule. The last line has no line break.
    const char16_t *example;
    // True for list, report, diff and map, whose pages get the shared block of view options after
    // their own.
    bool viewOptions;
};

// The order of the entries has no effect on the output, as each page is looked up by name, but
// names must be unique: the first match wins and a second entry of that name would never be shown.
// The view options block is the same text for every command, so exceptions belong in the
// description, as diff does with --sort, --expand and the complex bounds. Defaults and ranges
// written here are plain text and don't follow a change in the code that applies them.
constexpr HelpEntry kHelp[] = {
    {u"list",
     u"Prints the list of players, alliances or cells of a map as the window shows it.\n"
     u"SOURCE is a document (.kxd) or a map export of the game (.csv).",
     u"  --format FORMAT        tsv or csv: plain numbers and titles for spreadsheets;\n"
     u"                         xlsx: an Excel workbook (needs -o);\n"
     u"                         without it: the window's texts, tab-separated\n"
     u"  --raw-text             with tsv or csv: texts as they are, for scripts (by default a\n"
     u"                         text that a spreadsheet would run as a formula, one starting\n"
     u"                         with = + - @, gets a leading ')\n"
     u"  -o FILE                write FILE (whole or not at all) instead of the standard output\n",
     u"kestrix-cli list MAP.csv --text \"[A][B]\" --sort -rating\n"
     u"  kestrix-cli list DOC.kxd --mode alliances --format csv -o alliances.csv",
     true},
    {u"report",
     u"Writes a report of the list, as the window's \"Отчет по списку\" does.",
     u"  --format FORMAT        html, bbcode (for forums) or text; required\n"
     u"  --number 0|1, --cells 0|1, --alliance 0|1, --rating 0|1, --combat 0|1,\n"
     u"  --chart 0|1, --legend 0|1, --members 0|1\n"
     u"                         the report's columns and parts (default: as the report dialog\n"
     u"                         starts for the mode)\n"
     u"  -o FILE                write FILE instead of the standard output\n",
     u"kestrix-cli report DOC.kxd --mode land1 --format bbcode -o land1.txt",
     true},
    {u"diff",
     u"Prints who is new, gone or changed between two maps, largest rating gain first.\n"
     u"The view options filter the changes as they filter the list; the changes have\n"
     u"their own order, so --sort, --expand and the complex bounds are refused.",
     u"  --format FORMAT        tsv (default) or html\n"
     u"  --mode MODE            players (default) or alliances\n"
     u"  --raw-text             tsv texts as they are (by default one starting with = + - @ gets\n"
     u"                         a leading ', so that a spreadsheet never runs it)\n"
     u"  -o FILE                write FILE instead of the standard output\n",
     u"kestrix-cli diff yesterday.csv today.csv --text \"[A]\"",
     true},
    {u"groups",
     u"Prints what each colour group of a document holds: members, players, cells,\n"
     u"ratings.",
     u"  --format FORMAT        tsv (default) or html\n"
     u"  --raw-text             tsv texts as they are (by default one starting with = + - @ gets\n"
     u"                         a leading ', so that a spreadsheet never runs it)\n"
     u"  -o FILE                write FILE instead of the standard output\n",
     u"kestrix-cli groups DOC.kxd --format html -o groups.html",
     false},
    {u"history",
     u"The local history of every map taken in, one world per game server.\n"
     u"  add SOURCE             record a map; it joins the world it shares most players with\n"
     u"  list                   the recorded maps\n"
     u"  player NAME            one player's rating and combat rating over time\n"
     u"  worlds                 the worlds and their maps\n"
     u"  rename-world OLD NEW   rename a world\n"
     u"  move SNAPSHOT WORLD    move a recorded map to another world\n"
     u"  conquests              every cell whose owner changed, or its totals (--by)\n"
     u"  inactive               players whose rating and cells stayed the same --days days\n"
     u"  growth                 rating, combat rating and cells at the range's start and end\n"
     u"  dominance              each alliance's (or group's) share of the occupied cells per land\n"
     u"  export SNAPSHOT|DATE   a recorded map as a map export of the game (-o MAP.csv)\n"
     u"A map's date is the one in its file name (2026-12-15, 15.12.2026, 20261215), else the\n"
     u"file's time; snapshots are in the order of those dates. The questions count every step\n"
     u"between consecutive snapshots from --from to --to (default: the last two), each player\n"
     u"for the alliance he had then (--as-now: the one he has at the end).\n"
     u"Tables are tab-separated; TAB, LF, CR and \\ in texts are written \\t, \\n, \\r and \\\\;\n"
     u"dates are ISO 8601 (2026-12-15T06:00:00).",
     u"  --world NAME           the world; default: the map's own (add), the only one\n"
     u"  --date DATE            add: the map's date (YYYY-MM-DD[THH:MM:SS] or DD.MM.YYYY)\n"
     u"  --from DATE, --to DATE the range of the questions\n"
     u"  --by SIDE              conquests: events (default), players, alliances, groups,\n"
     u"                         alliance-pairs, group-pairs; growth: players (default),\n"
     u"                         alliances, groups; dominance: alliances (default), groups\n"
     u"  --doc DOC.kxd          the document whose colour groups are the coalitions\n"
     u"  --as-now               count each player for his alliance at the range's end\n"
     u"  --days D               inactive: at least D days (default 3)\n"
     u"  --land 1..4, --complex FIRST-LAST\n"
     u"                         inactive: players with a cell there; dominance: that area\n"
     u"  --curve, --top N       dominance: every snapshot's share of the last day's top N (10)\n"
     u"  --format FORMAT        tsv (default), csv, html or bbcode (for forums)\n"
     u"  --history FILE         the history file; default $KESTRIX_HISTORY or the data folder\n"
     u"  -o FILE                write FILE instead of the standard output\n"
     u"  --raw-text             texts as they are (tables as tsv or csv; by default one starting\n"
     u"                         with = + - @ gets a leading ', so that a spreadsheet never runs it)\n",
     u"kestrix-cli history conquests --world ru1 --from 2026-12-01 --to 2026-12-15 --by alliances\n"
     u"  kestrix-cli history inactive --world ru1 --days 5 --land 2 --complex 100-140\n"
     u"  kestrix-cli history export 2026-12-15 --world ru1 -o day.csv",
     false},
    {u"import",
     u"Makes a new document from a map export of the game.",
     u"  -o DOC.kxd             the document to write; required\n"
     u"  --map-time TIME        the map's time, \"DD.MM.YYYY HH:MM:SS\" (default: now)\n",
     u"kestrix-cli import MAP.csv -o DOC.kxd",
     false},
    {u"convert",
     u"Reads a document of any version and writes it in the current one.",
     u"  -o OUT.kxd             the document to write; required\n",
     u"kestrix-cli convert old.kxd -o new.kxd",
     false},
    {u"update",
     u"Downloads the document's map from its update address, as \"Загрузить карту по URL\"\n"
     u"does, and saves the document.",
     u"  -o OUT.kxd             save as OUT.kxd (default: the document itself)\n"
     u"  --unattended           a timer's run (see schedule): tries again, locks, logs\n"
     u"  --timeout SECONDS      give up after SECONDS, 1 to 86400 (default 600)\n",
     u"kestrix-cli update DOC.kxd",
     false},
    {u"schedule",
     u"Updates a document's map on its own, through a per-user systemd timer: the timer\n"
     u"runs \"kestrix-cli update --unattended DOC.kxd\", which tries a network failure or a\n"
     u"5xx answer 3 times within the hour, never overlaps another run of the document,\n"
     u"leaves a document that the window holds modified alone (the map waits in the\n"
     u"history and the window offers it) and logs each run beside the history\n"
     u"(scheduled-updates.log). A run missed while the computer was off comes at the\n"
     u"next start. The units go to $XDG_CONFIG_HOME/systemd/user (default\n"
     u"~/.config/systemd/user). Without systemd's user manager nothing is installed and\n"
     u"the crontab line that does the same is printed.",
     u"  --every day|HOURS      once a day, or every 1 to 23 hours\n"
     u"  --at HH:MM             the time of a day's run (default 06:00), or of the first\n"
     u"                         run of the day for HOURS (default 00:00)\n"
     u"  --list                 the scheduled documents\n"
     u"  --remove DOC.kxd       stop and remove the document's timer\n",
     u"kestrix-cli schedule DOC.kxd --every day --at 06:30\n"
     u"  kestrix-cli schedule --remove DOC.kxd",
     false},
    {u"map",
     u"Draws one land as a picture, each cell in its colour group's colour, the list's\n"
     u"cells strong and the others pale.",
     u"  --land 1..4            the land; required\n"
     u"  -o FILE.png            the picture; required\n"
     u"  --scale PIXELS         pixels per cell\n"
     u"  --width COMPLEXES      complexes per picture row\n",
     u"kestrix-cli map DOC.kxd --land 2 --text \"[A]\" -o land2.png",
     true},
};

} // namespace

// The usage has to begin with the command's name, because only the program's name is put before
// it. For the name "convert" and the usage "convert OLD.kxd -o NEW.kxd" the page starts with
// "Usage: kestrix-cli convert OLD.kxd -o NEW.kxd", then come the description, the options and the
// example, with a blank line between the parts.
QString CommandHelp(const QString &name, const QString &usage)
{
    // A linear search is enough for a table of ten entries that is read for one page at a time.
    for (const HelpEntry &h : kHelp) {
        // The view makes this a comparison of the characters and needs no QString built for each
        // entry passed over.
        if (name != QStringView(h.name))
            continue;
        QString text = u"Usage: kestrix-cli "_s + usage + u"\n\n"_s;
        text += QStringView(h.about);
        // The first break ends the description's last line, the second makes the blank line.
        text += u"\n\nOptions:\n"_s;
        text += QStringView(h.options);
        // The options already end in a line break, so the single one added here gives a blank line
        // before the view options.
        if (h.viewOptions)
            text += u'\n' + ViewOptionsHelp();
        // The leading break makes a blank line only if the part before it, the options or the view
        // options, ended its last line; otherwise "Example:" would follow directly under it. The
        // two spaces at the end indent the first example line.
        text += u"\nExample:\n  "_s;
        text += QStringView(h.example);
        // Ends the last example line, so the page can be printed as it is, without a further line
        // break.
        text += u'\n';
        return text;
    }
    // Reached only when no entry matched. A found page is never empty, since it starts with
    // "Usage:", so isEmpty() is enough for a caller to tell the two cases apart.
    return {};
}
