// kestrix-cli history add|list|player: the local history of maps.

#include "cli/command.h"
#include "cli/historyhook.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "history/historystore.h"

using namespace Qt::StringLiterals;

namespace {

struct HistoryArgs
{
    QString action;
    QString subject; // SOURCE of add, NAME of player
    QString world;
};

bool parseArgs(const QStringList &args, HistoryArgs &a, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--world") {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                error = u"--world needs a value"_s;
                return false;
            }
            a.world = args[++i];
        } else if (arg.startsWith(u"--")) {
            error = u"unknown option %1"_s.arg(arg);
            return false;
        } else if (a.action.isEmpty()) {
            a.action = arg;
        } else if (a.subject.isEmpty()) {
            a.subject = arg;
        } else {
            error = u"unexpected argument %1"_s.arg(arg);
            return false;
        }
    }
    const bool needsSubject = a.action == u"add" || a.action == u"player";
    if (a.action != u"add" && a.action != u"list" && a.action != u"player") {
        error = u"give add, list or player"_s;
        return false;
    }
    if (needsSubject == a.subject.isEmpty()) {
        error = needsSubject ? u"%1 needs an argument"_s.arg(a.action) : u"list takes no argument"_s;
        return false;
    }
    return true;
}

QString combatText(double combat) { return QString::number(combat, 'f', 4); }

int add(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    CKestrixDoc doc;
    QString error;
    if (!LoadViewSource(doc, a.subject, &error)) {
        err << "kestrix-cli history: " << a.subject << ": " << error << '\n';
        return CliFailed;
    }
    const QString world = !a.world.isEmpty() ? a.world : WorldOfDocument(doc, a.subject);
    switch (store.Record(world, doc.m_dtMapTime, doc.m_map, &error)) {
    case RecordResult::Added:
        out << "recorded " << doc.m_map.m_vecUsers.size() << " players of " << world << " at "
            << doc.m_dtMapTime.Format() << '\n';
        return CliOk;
    case RecordResult::AlreadyStored:
        out << "already recorded in " << world << '\n';
        return CliOk;
    case RecordResult::Failed: break;
    }
    err << "kestrix-cli history: " << error << '\n';
    return CliFailed;
}

int list(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    std::vector<SnapshotInfo> snapshots;
    QString error;
    if (!store.Snapshots(a.world, snapshots, &error)) {
        err << "kestrix-cli history: " << error << '\n';
        return CliFailed;
    }
    out << "time\tplayers\talliances\tworld\n";
    for (const SnapshotInfo &s : snapshots)
        out << s.time.Format() << '\t' << s.players << '\t' << s.alliances << '\t' << s.world << '\n';
    return CliOk;
}

int player(HistoryStore &store, const HistoryArgs &a, QTextStream &out, QTextStream &err)
{
    QString error;
    QString world = a.world;
    if (world.isEmpty()) {
        std::vector<SnapshotInfo> snapshots;
        if (!store.Snapshots(QString(), snapshots, &error)) {
            err << "kestrix-cli history: " << error << '\n';
            return CliFailed;
        }
        for (const SnapshotInfo &s : snapshots) {
            if (!world.isEmpty() && s.world != world) {
                err << "kestrix-cli history: the history holds several worlds; name one with --world\n";
                return CliUsage;
            }
            world = s.world;
        }
    }
    std::vector<CurvePoint> points;
    if (!store.PlayerCurve(world, a.subject, points, &error)) {
        err << "kestrix-cli history: " << error << '\n';
        return CliFailed;
    }
    out << "time\trating\tcombat\talliance\tcells\n";
    for (const CurvePoint &p : points)
        out << p.time.Format() << '\t' << p.rating << '\t' << combatText(p.combat) << '\t' << p.alliance << '\t'
            << p.cells.join(u' ') << '\n';
    return CliOk;
}

int runHistory(const QStringList &args, QTextStream &out, QTextStream &err)
{
    HistoryArgs a;
    QString error;
    if (!parseArgs(args, a, error)) {
        err << "kestrix-cli history: " << error << '\n';
        return CliUsage;
    }
    HistoryStore store;
    QString notice;
    if (!store.Open(HistoryPath(), &error, &notice)) {
        err << "kestrix-cli history: " << error << '\n';
        return CliFailed;
    }
    if (!notice.isEmpty())
        err << "kestrix-cli history: " << notice << '\n';
    if (a.action == u"add")
        return add(store, a, out, err);
    if (a.action == u"list")
        return list(store, a, out, err);
    return player(store, a, out, err);
}

} // namespace

KX_CLI_COMMAND(history, "history",
               "history add SOURCE [--world NAME] | list [--world NAME] | player NAME [--world NAME]"
               "   (every command takes --history FILE; default $KESTRIX_HISTORY or the data folder)",
               runHistory);
