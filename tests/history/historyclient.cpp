// A program that holds one history connection the way the window does: it
// opens the history once and records, reads and waits on it in turn, as its
// arguments say. Tests run it beside kestrix-cli to have a second program
// at work, and it can stop a recording just before its commit.
//
//   historyclient HISTORY [--stall-before-commit SECONDS] STEP...
//   STEP: add WORLD MAP.csv | join LABEL MAP.csv | list | load SNAPSHOT | wait MS

#include "history/store/historystore.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int stallSeconds = 0;

void stallBeforeCommit()
{
    fputs("stalled before commit\n", stderr);
    fflush(stderr);
    QThread::sleep(stallSeconds);
}

bool record(HistoryStore &store, const WorldChoice &choice, const QString &csv)
{
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s\n", qPrintable(csv));
        return false;
    }
    CQVMap map;
    map.ImportCsvBytes(file.readAll());
    QString error, world;
    const RecordResult r = store.Record(choice, OleDateTime::FromFields(2024, 1, 1, 0, 0, 0), map, &error, nullptr, &world);
    if (r == RecordResult::Failed) {
        fprintf(stderr, "record failed: %s\n", qPrintable(error));
        return false;
    }
    printf("%s %s\n", r == RecordResult::Added ? "added" : "kept", qPrintable(world));
    fflush(stdout);
    return true;
}

bool step(HistoryStore &store, const QStringList &args, qsizetype &i)
{
    const QString &what = args[i++];
    if ((what == u"add" || what == u"join") && i + 1 < args.size()) {
        const QString world = args[i++], csv = args[i++];
        return record(store, what == u"add" ? WorldChoice::Named(world) : WorldChoice::Joining(world), csv);
    }
    if (what == u"list") {
        std::vector<SnapshotInfo> list;
        QString error;
        if (!store.Snapshots(QString(), list, &error)) {
            fprintf(stderr, "list failed: %s\n", qPrintable(error));
            return false;
        }
        printf("listed %zu\n", list.size());
        return true;
    }
    if (what == u"load" && i < args.size()) {
        CQVMap map;
        QString error;
        if (!store.LoadSnapshot(args[i++].toLongLong(), map, &error)) {
            fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return false;
        }
        printf("loaded %zu\n", map.m_vecUsers.size());
        return true;
    }
    if (what == u"wait" && i < args.size()) {
        QThread::msleep(args[i++].toULong());
        return true;
    }
    fprintf(stderr, "bad step %s\n", qPrintable(what));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args[1] == u"--stall-before-commit") {
        stallSeconds = args[2].toInt();
        HistoryStore::SetBeforeCommitHook(stallBeforeCommit);
        args.remove(1, 2);
    }
    if (args.isEmpty())
        return 2;
    HistoryStore store;
    QString error, notice;
    if (!store.Open(args[0], &error, &notice)) {
        fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    for (qsizetype i = 1; i < args.size();)
        if (!step(store, args, i))
            return 1;
    return 0;
}
