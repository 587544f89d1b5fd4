// kestrix-cli history add|list|player|worlds|rename-world|move: the local history of maps.

#include "cli/command.h"
#include "cli/helpercommands.h"
#include "cli/historyhook.h"
#include "cli/historyintel.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "history/mapdate.h"
#include "history/store/historystore.h"
#include "list/plaintext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The command line after parseArgs. Empty strings mean that an option was not given; parseArgs has
// checked that the options set here fit the action.
struct HistoryArgs
{
    QString action;
    QStringList subjects; // SOURCE of add, NAME of player, OLD NEW of rename-world, SNAPSHOT WORLD of move
    QString world;
    QString output; // -o FILE of the tables
    bool rawText = false; // texts of the tables as they are, no formula guard
    QString date;   // --date of add: the map's date instead of the file's
};

// What one action accepts. parseArgs checks the command line against this row, while runHistory
// picks the function to run by name, so a new action needs a place in both.
struct Action
{
    const char *name;
    // The exact number of words after the action, neither a minimum nor a maximum.
    int arguments;
    bool takesWorld;
    bool takesOutput; // a table that -o FILE can take
};
constexpr Action kActions[] = {
    {"add", 1, true, false}, {"list", 0, true, true}, {"player", 1, true, true}, {"worlds", 0, false, true},
    {"rename-world", 2, false, false}, {"move", 2, false, false},
};

// Collects the options first and then holds them against the action's row in kActions, because an
// option may stand before the action on the command line. On false, error holds the reason and the
// history has not been opened.
bool parseArgs(const CliArgs &args, HistoryArgs &a, QString &error)
{
    for (const CliArgs::Given &given : args.given) {
        const QLatin1StringView arg(given.option->name);
        if (arg == "--world"_L1)
            a.world = given.value;
        else if (arg == "--date"_L1)
            a.date = given.value;
        else if (arg == "-o"_L1)
            a.output = given.value;
        else if (arg == "--raw-text"_L1)
            a.rawText = true;
        else if (arg != "--history"_L1) {
            error = u"unknown option %1"_s.arg(arg);
            return false;
        }
    }
    // value(0) gives an empty string when no action was typed, which matches no row and ends in
    // the message at the bottom.
    a.action = args.positional.value(0);
    a.subjects = args.positional.mid(1);
    for (const Action &action : kActions) {
        if (a.action != QLatin1StringView(action.name))
            continue;
        if (a.subjects.size() != action.arguments) {
            error = u"%1 takes %2 argument(s)"_s.arg(a.action).arg(action.arguments);
            return false;
        }
        if (!a.world.isEmpty() && !action.takesWorld) {
            error = u"%1 takes no --world"_s.arg(a.action);
            return false;
        }
        if (!a.date.isEmpty() && a.action != u"add") {
            error = u"%1 takes no --date"_s.arg(a.action);
            return false;
        }
        // Tested here so that add can parse the same text again without checking the result.
        if (!a.date.isEmpty() && !ParseHistoryDate(a.date, false).IsValid()) {
            error = u"--date wants YYYY-MM-DD[THH:MM:SS] or DD.MM.YYYY [HH:MM:SS], not '%1'"_s.arg(a.date);
            return false;
        }
        if (!a.output.isEmpty() && !action.takesOutput) {
            error = u"%1 takes no -o"_s.arg(a.action);
            return false;
        }
        if (a.rawText && !action.takesOutput) {
            error = u"%1 takes no --raw-text"_s.arg(a.action);
            return false;
        }
        return true;
    }
    // The list also names actions that kActions lacks: those known to IsHistoryIntelAction are
    // sent off by runHistory before this function is called.
    error = u"give add, list, player, worlds, rename-world, move, conquests, inactive, growth, dominance or export"_s;
    return false;
}

// A text as one TSV cell: a tab or line break would move the cells after it.
QString cell(const QString &text)
{
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(u'\\'))
        return text;
    QString escaped = text;
    // The backslash goes first. Were it last, the backslash just written for a tab would be
    // doubled too, and a reader could not tell a real tab from a typed "\t".
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\t"_s, u"\\t"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
    return escaped;
}

// A text cell of a table: behind an apostrophe when a spreadsheet would run it as a formula.
QString tableCell(const QString &text, const HistoryArgs &a) { return cell(a.rawText ? text : SpreadsheetText(text)); }

QString combatText(double combat) { return QString::number(combat, 'f', 4); }

// Returns the status along with writing the message, so a caller can leave with "return
// failed(...)".
int failed(QTextStream &err, const QString &error)
{
    err << "kestrix-cli history: " << error << '\n';
    return CliFailed;
}

// Loads the map, settles its date and world, and hands all three to the store. Recording a map
// that is already there is a success, so the same file can be added again without an error status.
int add(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    CKestrixDoc doc;
    QString error;
    const QString &source = a.subjects[0];
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli history: " << source << ": " << error << '\n';
        return CliFailed;
    }
    // Refused before Record is called, so an empty map leaves no trace in the history.
    if (NothingToRecord(doc.m_map))
        return failed(err, source + u": "_s + NothingToRecordMessage());
    // A map's date is its own: the one given, else the export file's.
    if (!a.date.isEmpty())
        doc.m_dtMapTime = ParseHistoryDate(a.date, false);
    else if (source.endsWith(u".csv"_s, Qt::CaseInsensitive))
        if (const OleDateTime own = MapDateOfFile(source); own.IsValid())
            doc.m_dtMapTime = own;
    // A world named by the user is taken as given. Otherwise the name worked out from the document
    // is passed as one to join, and Record reports through world which one it used; the messages
    // below print that name.
    const WorldChoice choice = !a.world.isEmpty() ? WorldChoice::Named(a.world)
                                                  : WorldChoice::Joining(WorldOfDocument(doc, source));
    QString world;
    const RecordResult result = store.Record(choice, doc.m_dtMapTime, doc.m_map, &error, nullptr, &world);
    if (const QString notice = store.TakeNotice(); !notice.isEmpty())
        err << "kestrix-cli history: " << notice << '\n';
    switch (result) {
    case RecordResult::Added:
        out << "recorded " << doc.m_map.m_vecUsers.size() << " players of " << world << " at "
            << IsoTime(doc.m_dtMapTime) << '\n';
        return CliOk;
    case RecordResult::AlreadyStored:
        out << "already recorded in " << world << '\n';
        return CliOk;
    case RecordResult::Failed: break;
    }
    return failed(err, error);
}

// An empty name passes; a name the history does not hold is a mistake to say.
bool knownWorld(HistoryStore &store, const QString &world, QTextStream &err)
{
    // Starts as true because an empty name skips HasWorld altogether. The three outcomes are a
    // failed query, reported with the store's reason, an unknown name, reported with a hint, and a
    // pass that writes nothing.
    bool exists = true;
    QString error;
    if (!world.isEmpty() && !store.HasWorld(world, exists, &error)) {
        failed(err, error);
        return false;
    }
    if (!exists)
        failed(err, u"no world %1 in the history (see kestrix-cli history worlds)"_s.arg(world));
    return exists;
}

int list(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    std::vector<SnapshotInfo> snapshots;
    QString error;
    if (!knownWorld(store, a.world, err))
        return CliFailed;
    if (!store.Snapshots(a.world, snapshots, &error))
        return failed(err, error);
    std::vector<qint64> unreadable;
    if (!store.UnreadableSnapshots(a.world, unreadable, &error))
        return failed(err, error);
    // Sorted because the loop below looks up each snapshot with binary_search, which needs
    // ascending order.
    std::sort(unreadable.begin(), unreadable.end());
    out << "time\tplayers\talliances\tworld\tsnapshot\n";
    for (const SnapshotInfo &s : snapshots) {
        out << IsoTime(s.time) << '\t' << s.players << '\t' << s.alliances << '\t' << tableCell(s.world, a) << '\t' << s.id
            << '\n';
        // A damaged snapshot keeps its row in the table; the warning goes to the error stream, so
        // the table's columns stay intact, and the status remains CliOk.
        if (std::binary_search(unreadable.begin(), unreadable.end(), s.id))
            err << "kestrix-cli history: snapshot " << s.id << " of " << s.time.Format() << " in " << cell(s.world)
                << " does not read: its stored data is damaged (kept for recovery)\n";
    }
    return CliOk;
}

// The world a player command means: the one named, else the only one there is.
int onlyWorld(HistoryStore &store, QString &world, QTextStream &err)
{
    std::vector<WorldInfo> worlds;
    QString error;
    if (!store.Worlds(worlds, &error))
        return failed(err, error);
    // With two or more worlds a guess could show the wrong player's curve, so this is a usage
    // mistake and not a failure.
    if (worlds.size() > 1) {
        err << "kestrix-cli history: the history holds several worlds; name one with --world\n";
        return CliUsage;
    }
    // An empty history gives an empty name and still CliOk; the caller goes on with it.
    world = worlds.empty() ? QString() : worlds[0].name;
    return CliOk;
}

int player(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    QString error;
    QString world = a.world;
    if (!knownWorld(store, world, err))
        return CliFailed;
    // knownWorld lets an empty name through, so the choice of a world is made here, after a named
    // one has been checked.
    if (world.isEmpty())
        if (const int status = onlyWorld(store, world, err); status != CliOk)
            return status;
    std::vector<CurvePoint> points;
    if (!store.PlayerCurve(world, a.subjects[0], points, &error))
        return failed(err, error);
    out << "time\trating\tcombat\talliance\tcells\n";
    for (const CurvePoint &p : points)
        out << IsoTime(p.time) << '\t' << p.rating << '\t' << combatText(p.combat) << '\t' << tableCell(p.alliance, a) << '\t'
            << tableCell(p.cells.join(u' '), a) << '\n';
    return CliOk;
}

int worlds(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    std::vector<WorldInfo> list;
    QString error;
    if (!store.Worlds(list, &error))
        return failed(err, error);
    out << "world\tsnapshots\tfirst\tlast\n";
    for (const WorldInfo &w : list)
        out << tableCell(w.name, a) << '\t' << w.snapshots << '\t' << IsoTime(w.first) << '\t' << IsoTime(w.last) << '\n';
    return CliOk;
}

// Handles both changing actions: anything but rename-world is treated as move, which holds because
// runHistory sends the other actions elsewhere.
int change(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    QString error;
    if (a.action == u"rename-world") {
        if (!store.RenameWorld(a.subjects[0], a.subjects[1], &error))
            return failed(err, error);
        out << "renamed " << cell(a.subjects[0]) << " to " << cell(a.subjects[1]) << '\n';
        return CliOk;
    }
    bool number = false;
    // The whole text has to be a number: "12" passes, while "12a" or a world's name clears the
    // flag and ends below before the store is changed.
    const qint64 snapshot = a.subjects[0].toLongLong(&number);
    if (!number) {
        err << "kestrix-cli history: move wants a snapshot number (the last column of history list), not "
            << a.subjects[0] << '\n';
        return CliUsage;
    }
    if (!store.MoveSnapshot(snapshot, a.subjects[1], &error))
        return failed(err, error);
    out << "moved snapshot " << snapshot << " to " << cell(a.subjects[1]) << '\n';
    return CliOk;
}

// Opens the history, saying what was found on the way (a damaged one set aside).
bool openHistory(HistoryStore &store, QTextStream &err)
{
    QString error, notice;
    if (!store.Open(HistoryPath(), &error, &notice)) {
        failed(err, error);
        return false;
    }
    if (!notice.isEmpty())
        err << "kestrix-cli history: " << notice << '\n';
    return true;
}

// Runs one action from start to end: the arguments are checked, the history is opened, and the
// action's status is returned. Tables are collected in memory before output, while add and the
// changing actions write their messages directly.
int runHistory(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    HistoryArgs a;
    QString error;
    // Taken before parseArgs, which would refuse these actions and their options; RunHistoryIntel
    // gets the unparsed args instead.
    if (!args.positional.isEmpty() && IsHistoryIntelAction(args.positional[0])) {
        HistoryStore store;
        if (!openHistory(store, err))
            return CliFailed;
        return RunHistoryIntel(store, args, out, err);
    }
    if (!parseArgs(args, a, error)) {
        err << "kestrix-cli history: " << error << '\n';
        return CliUsage;
    }
    HistoryStore store;
    if (!openHistory(store, err))
        return CliFailed;
    int status = CliOk;
    if (a.action == u"add") {
        status = add(store, a, out, err);
    } else if (a.action == u"list" || a.action == u"player" || a.action == u"worlds") {
        // The table is made whole first: a failure leaves no file. A reader
        // without write access may have to read again (the store says when).
        QString table, said;
        do {
            // Both texts start empty on each pass, so a repeated read does not leave rows or
            // warnings of the abandoned one.
            table.clear();
            said.clear();
            // The streams live inside the loop body, so they are flushed and gone before the
            // strings are used after the loop.
            QTextStream tableOut(&table), saidOut(&said);
            if (a.action == u"list")
                status = list(store, a, tableOut, saidOut);
            else if (a.action == u"player")
                status = player(store, a, tableOut, saidOut);
            else
                status = worlds(store, a, tableOut, saidOut);
        } while (store.ReadAgain());
        // Written whatever the status, since on failure this text holds the reason. The warnings
        // of a read that was repeated are not shown.
        err << said;
        // Output starts when the table is complete. From here the status is that of the writing,
        // so a full disk is reported as a failure although the reading went well.
        if (status == CliOk) {
            const QByteArray bytes = table.toUtf8();
            status = WriteCommandOutput("history", a.output, out, err,
                                        [&](QIODevice &device) { return device.write(bytes) == bytes.size(); });
        }
    } else {
        status = change(store, a, out, err);
    }
    // Picks up what the store noted during the action. add has already taken its notice after
    // recording, so here it shows only what came later.
    if (const QString later = store.TakeNotice(); !later.isEmpty())
        err << "kestrix-cli history: " << later << '\n';
    return status;
}

} // namespace

KX_CLI_COMMAND(kHistorySpec, runHistory);
