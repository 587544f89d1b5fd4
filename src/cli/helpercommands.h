/*
 * Describes four commands and their options as compile-time data: the options come first, then an
 * array of pointers to them per command, then a spec that names its array, and last a table of the
 * specs. The order matters, since each step takes the address of something declared above it.
 * Being inline, every constant is one object across the whole program, so those addresses are the
 * same wherever the header is included. A new option takes effect for a command only when its
 * address is also in that command's array.
 */
#pragma once

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

// The commands run by a helper program beside kestrix-cli (see
// CMakeLists.txt): kestrix-cli knows them by these descriptions, the helper
// registers the same ones with the code that runs them.

// The history's store (SQLite) and Excel workbooks (libxlsxwriter) are
// reached through one more helper, so that a `list` starts without them.
inline constexpr const char *kExtraProgram = "kestrix-cli-extra";

namespace helperoptions {
inline constexpr CliOption kUpdateOutput{"-o", "OUT.kxd", "save as OUT.kxd (default: the document itself)", "<kxd>"};
// The option takes no value, so its placeholder is empty and OptionValue::None is given. The
// values string before it must be written out as "" because the initialisers go by position.
inline constexpr CliOption kUnattended{"--unattended", "", "a timer's run (see schedule): tries again, locks, logs",
                                       "", OptionValue::None};
// The bounds and the default are words in the help text, not numbers held by this description;
// 86400 seconds are 24 × 60 × 60, one day. The usage line of kUpdateSpec repeats the default of
// 600, so change both together.
inline constexpr CliOption kTimeout{"--timeout", "SECONDS", "give up after SECONDS, 1 to 86400 (default 600)"};
// The array can't say that options exclude each other: that -o and --unattended are alternatives
// stands only in the usage line of kUpdateSpec, as "[-o OUT.kxd | --unattended]".
inline constexpr const CliOption *kUpdate[] = {&kUpdateOutput, &kUnattended, &kTimeout};

inline constexpr CliOption kLand{"--land", "1..4", "the land; required", "1 2 3 4"};
inline constexpr CliOption kPicture{"-o", "FILE.png", "the picture; required", "<file>"};
inline constexpr CliOption kScale{"--scale", "PIXELS", "pixels per cell"};
inline constexpr CliOption kWidth{"--width", "COMPLEXES", "complexes per picture row"};
inline constexpr const CliOption *kMap[] = {&kLand, &kPicture, &kScale, &kWidth};

inline constexpr CliOption kImportOutput{"-o", "DOC.kxd", "the document to write; required", "<kxd>"};
// The time contains a space, so on a command line it has to be quoted to stay one argument; the
// escaped quotes in the help text show that.
inline constexpr CliOption kMapTime{"--map-time", "TIME", "the map's time, \"DD.MM.YYYY HH:MM:SS\" (default: now)"};
inline constexpr const CliOption *kImport[] = {&kImportOutput, &kMapTime};

inline constexpr CliOption kWorld{"--world", "NAME", "the world; default: the map's own (add), the only one"};
inline constexpr CliOption kDate{"--date", "DATE", "add: the map's date (YYYY-MM-DD[THH:MM:SS] or DD.MM.YYYY)"};
inline constexpr CliOption kFrom{"--from", "DATE", "the start of the questions' range"};
inline constexpr CliOption kTo{"--to", "DATE", "the end of the questions' range"};
// The values are the union over three questions: conquests takes all six, growth only players,
// alliances and groups, dominance only alliances and groups. Which side suits which question, and
// the differing defaults, are told by the help text alone. Its line breaks are part of the string.
inline constexpr CliOption kBy{"--by", "SIDE",
                               "conquests: events (default), players, alliances, groups,\n"
                               "alliance-pairs, group-pairs; growth: players (default),\n"
                               "alliances, groups; dominance: alliances (default), groups",
                               "events players alliances groups alliance-pairs group-pairs"};
inline constexpr CliOption kDoc{"--doc", "DOC.kxd", "the document whose colour groups are the coalitions", "<kxd>"};
inline constexpr CliOption kAsNow{"--as-now", "", "count each player for his alliance at the range's end", "",
                                  OptionValue::None};
inline constexpr CliOption kDays{"--days", "D", "inactive: at least D days (default 3)"};
// Same flag as kLand but a separate object, because the meaning differs: for map the land is
// required, here it narrows two of the questions. The same goes for the several -o options, whose
// help texts differ by command.
inline constexpr CliOption kHistoryLand{"--land", "1..4", "inactive: players with a cell there; dominance: that area",
                                        "1 2 3 4"};
// Meaningful only together with --land, as in "--land 2 --complex 100-140", which picks complexes
// 100 to 140 of land 2.
inline constexpr CliOption kComplex{"--complex", "FIRST-LAST", "with --land: complexes FIRST to LAST"};
inline constexpr CliOption kCurve{"--curve", "", "dominance: every snapshot's share of the last day's top N", "",
                                  OptionValue::None};
inline constexpr CliOption kTop{"--top", "N", "dominance --curve: the top N (default 10)"};
inline constexpr CliOption kHistoryFormat{"--format", "FORMAT", "tsv (default), csv, html or bbcode (for forums)",
                                          "tsv csv html bbcode"};
inline constexpr CliOption kHistoryFile{"--history", "FILE",
                                        "the history file; default $KESTRIX_HISTORY or the data folder", "<file>"};
// By the rule in this text, a cell holding "=1+2" is written as "'=1+2" unless the option is
// given, so a script that needs the exact text has to ask for it.
inline constexpr CliOption kRawTables{"--raw-text", "",
                                      "texts as they are (tables as tsv or csv; by default one starting\n"
                                      "with = + - @ gets a leading ', so that a spreadsheet never runs it)",
                                      "", OptionValue::None};
// One array serves all actions of history, so it can't tell that --days belongs to inactive or
// --curve to dominance; the help texts say so. kOutputFile is the one entry not declared in this
// namespace, it comes from an included header.
inline constexpr const CliOption *kHistory[] = {&kWorld, &kDate,  &kFrom,  &kTo,  &kBy,
                                                &kDoc,   &kAsNow, &kDays,  &kHistoryLand, &kComplex,
                                                &kCurve, &kTop,   &kHistoryFormat, &kHistoryFile, &kOutputFile,
                                                &kRawTables};
} // namespace helperoptions

// The only one of the four specs with a reason in the seventh place, where the others pass
// nullptr: running its example would need a download.
inline constexpr CliSpec kUpdateSpec{
    "update",
    "update DOC.kxd [-o OUT.kxd | --unattended] [--timeout SECONDS (default 600)]",
    "Downloads the document's map from its update address, as \"Загрузить карту по URL\"\n"
    "does, and saves the document.",
    helperoptions::kUpdate,
    nullptr,
    "kestrix-cli update DOC.kxd",
    "it downloads from the document's update address",
    "kestrix-cli-update"};

// The only spec here that passes a view option group, which is why its usage line ends in "[view
// options]"; kMap lists just the command's own options.
inline constexpr CliSpec kMapSpec{
    "map",
    "map SOURCE --land 1..4 -o FILE.png [--scale PIXELS_PER_CELL] [--width COMPLEXES] [view options]",
    "Draws one land as a picture, each cell in its colour group's colour, the list's\n"
    "cells strong and the others pale.",
    helperoptions::kMap,
    &kViewOptionGroup,
    "kestrix-cli map DOC.kxd --land 2 --text \"[A]\" -o land2.png",
    nullptr,
    "kestrix-cli-map"};

inline constexpr CliSpec kImportSpec{
    "import",
    "import MAP.csv -o DOC.kxd [--map-time \"DD.MM.YYYY HH:MM:SS\"]",
    "Makes a new document from a map export of the game.",
    helperoptions::kImport,
    nullptr,
    "kestrix-cli import MAP.csv -o new.kxd",
    nullptr,
    kExtraProgram};

// The actions are spelled out in three places that must agree: the usage line, the description and
// the word list at the end, which only this spec has. Adjacent literals join without a space, so
// "groups" and "|events" become "groups|events"; a piece that needs a space brings its own. A
// doubled backslash in the source prints as one, so the reader sees \t rather than a tab.
inline constexpr CliSpec kHistorySpec{
    "history",
    "history add SOURCE [--world NAME] [--date DATE] | list [--world NAME] [-o FILE]"
    " | player NAME [--world NAME] [-o FILE] | worlds [-o FILE]"
    " | rename-world OLD NEW | move SNAPSHOT WORLD"
    " | conquests|inactive|growth|dominance [--world NAME] [--from DATE] [--to DATE] [--by players|alliances|groups"
    "|events|alliance-pairs|group-pairs] [--as-now] [--doc DOC.kxd] [--days D] [--land 1..4] [--complex FIRST-LAST]"
    " [--curve] [--top N] [--format tsv|csv|html|bbcode] [-o FILE]"
    " | export SNAPSHOT|DATE [--world NAME] -o MAP.csv"
    "   (a map joins the world it shares most players with unless --world names one; a map's date is"
    " the one in its file name (2026-12-15, 15.12.2026, 20261215), else the file's time; dates are"
    " written 2026-12-15T06:00:00; the questions count every step between the snapshots of --from..--to"
    " (default the last two); every command"
    " takes --history FILE; default $KESTRIX_HISTORY or the data folder; TAB, LF, CR and \\ in"
    " texts are written \\t, \\n, \\r and \\\\)",
    "The local history of every map taken in, one world per game server.\n"
    "  add SOURCE             record a map; it joins the world it shares most players with\n"
    "  list                   the recorded maps\n"
    "  player NAME            one player's rating and combat rating over time\n"
    "  worlds                 the worlds and their maps\n"
    "  rename-world OLD NEW   rename a world\n"
    "  move SNAPSHOT WORLD    move a recorded map to another world\n"
    "  conquests              every cell whose owner changed, or its totals (--by)\n"
    "  inactive               players whose rating and cells stayed the same --days days\n"
    "  growth                 rating, combat rating and cells at the range's start and end\n"
    "  dominance              each alliance's (or group's) share of the occupied cells per land\n"
    "  export SNAPSHOT|DATE   a recorded map as a map export of the game (-o MAP.csv)\n"
    "A map's date is the one in its file name (2026-12-15, 15.12.2026, 20261215), else the\n"
    "file's time; snapshots are in the order of those dates. The questions count every step\n"
    "between consecutive snapshots from --from to --to (default: the last two), each player\n"
    "for the alliance he had then (--as-now: the one he has at the end).\n"
    "Tables are tab-separated; TAB, LF, CR and \\ in texts are written \\t, \\n, \\r and \\\\;\n"
    "dates are ISO 8601 (2026-12-15T06:00:00).",
    helperoptions::kHistory,
    nullptr,
    "kestrix-cli history add MAP.csv --world ru1 --date 2026-12-01\n"
    "kestrix-cli history add NEXT.csv --world ru1 --date 2026-12-15\n"
    "kestrix-cli history conquests --world ru1 --from 2026-12-01 --to 2026-12-15 --by alliances\n"
    "kestrix-cli history inactive --world ru1 --days 5 --land 2 --complex 100-140\n"
    "kestrix-cli history export 2026-12-15 --world ru1 -o day.csv",
    nullptr,
    kExtraProgram,
    "add list player worlds rename-world move conquests inactive growth dominance export"};

// Holds pointers, so the specs are shared and not copied. A further spec is found through this
// table only once its address is added here.
inline constexpr const CliSpec *kHelperCommands[] = {&kUpdateSpec, &kMapSpec, &kImportSpec, &kHistorySpec};
