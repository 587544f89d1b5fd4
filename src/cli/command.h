#pragma once

#include <QStringList>
#include <QTextStream>

#include <vector>

class QCoreApplication;

// The subcommands of kestrix-cli. Each lives in its own file and registers
// itself with KX_CLI_COMMAND; main() dispatches on the first argument.

// Exit codes: 0 done, 1 failed (one line on stderr), 2 bad usage.
enum CliStatus { CliOk = 0, CliFailed = 1, CliUsage = 2 };

struct CliCommand
{
    const char *name;
    const char *usage;   // one line, shown by --help
    int (*run)(const QStringList &args, QTextStream &out, QTextStream &err); // args after the name
    // The application object the command needs; null: a QCoreApplication.
    QCoreApplication *(*makeApp)(int &argc, char **argv) = nullptr;
};

struct CliRegistrar
{
    explicit CliRegistrar(const CliCommand &command);
};

const std::vector<CliCommand> &CliCommands();

// A command run by a helper program beside kestrix-cli (see CMakeLists.txt):
// kestrix-cli knows it only by this entry, the helper registers it with the
// same name and usage.
struct HelperCommand
{
    const char *name;
    const char *usage;
    const char *program;
};
inline constexpr HelperCommand kUpdateHelper = {
    "update", "update DOC.kxd [-o OUT.kxd | --unattended] [--timeout SECONDS (default 600)]", "kestrix-cli-update"};
inline constexpr HelperCommand kMapHelper = {
    "map",
    "map SOURCE --land 1..4 -o FILE.png [--scale PIXELS_PER_CELL] [--width COMPLEXES] [view options]",
    "kestrix-cli-map"};
// The history's store (SQLite) and Excel workbooks (libxlsxwriter) are
// reached through one more helper, so that a `list` starts without them.
inline constexpr const char *kExtraProgram = "kestrix-cli-extra";
inline constexpr HelperCommand kImportHelper = {
    "import", "import MAP.csv -o DOC.kxd [--map-time \"DD.MM.YYYY HH:MM:SS\"]", kExtraProgram};
inline constexpr HelperCommand kHistoryHelper = {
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
    kExtraProgram};
inline constexpr HelperCommand kHelperCommands[] = {kUpdateHelper, kMapHelper, kImportHelper, kHistoryHelper};

#define KX_CLI_COMMAND(id, name, usage, ...) static const CliRegistrar kxCliRegistrar_##id({name, usage, __VA_ARGS__})
