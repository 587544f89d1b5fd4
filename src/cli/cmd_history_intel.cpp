// kestrix-cli history conquests|inactive|growth|dominance|export: what a
// world's history tells, and a recorded day given back as a map export.

#include "cli/historyintel.h"

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "document/docfile.h"
#include "history/mapfields.h"
#include "history/store/historystore.h"
#include "history/store/intel.h"
#include "list/plaintext.h"
#include "model/ansi.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The option values stay as typed; RunHistoryIntel turns them into dates and numbers and rejects
// bad ones. An empty string means the option was not given, so just `format` needs a default here.
struct IntelArgs
{
    QString action;
    QStringList subjects;
    QString world, from, to, by, format = u"tsv"_s, output, doc, days, land, complex, top;
    bool asNow = false, curve = false, rawText = false;
};

// Options by action: which ones each takes.
struct OptionUse
{
    // A row sets either `field` or `flag` and leaves the other null. parseArgs tests `flag` first
    // and otherwise writes through `field`, so a row with both null would write through a null
    // member pointer.
    const char *name;
    QString IntelArgs::*field; // null: a switch
    bool IntelArgs::*flag;
    const char *actions; // ' '-separated
};
// An option whose list lacks the action is refused. A new action has to be added to these strings,
// to IsHistoryIntelAction and to the choices in RunHistoryIntel, where the last branch takes
// whatever is left as dominance.
const OptionUse kOptions[] = {
    {"--world", &IntelArgs::world, nullptr, "conquests inactive growth dominance export"},
    {"--from", &IntelArgs::from, nullptr, "conquests inactive growth dominance"},
    {"--to", &IntelArgs::to, nullptr, "conquests inactive growth dominance"},
    {"--by", &IntelArgs::by, nullptr, "conquests growth dominance"},
    {"--format", &IntelArgs::format, nullptr, "conquests inactive growth dominance"},
    {"-o", &IntelArgs::output, nullptr, "conquests inactive growth dominance export"},
    {"--doc", &IntelArgs::doc, nullptr, "conquests growth dominance"},
    {"--days", &IntelArgs::days, nullptr, "inactive"},
    {"--land", &IntelArgs::land, nullptr, "inactive dominance"},
    {"--complex", &IntelArgs::complex, nullptr, "inactive dominance"},
    {"--top", &IntelArgs::top, nullptr, "growth dominance"},
    {"--as-now", nullptr, &IntelArgs::asNow, "conquests inactive growth dominance"},
    {"--curve", nullptr, &IntelArgs::curve, "dominance"},
    {"--raw-text", nullptr, &IntelArgs::rawText, "conquests inactive growth dominance"},
};

// Checks what can be judged without the store: which options fit the action, the number of
// subjects, the format and the `--by` value. On false `error` holds the text for usage(); the
// fields of `a` may then be half filled.
bool parseArgs(const CliArgs &args, IntelArgs &a, QString &error)
{
    a.action = args.positional.value(0);
    a.subjects = args.positional.mid(1);
    for (const CliArgs::Given &given : args.given) {
        const QLatin1StringView arg(given.option->name);
        const OptionUse *use = nullptr;
        for (const OptionUse &o : kOptions)
            if (arg == QLatin1StringView(o.name))
                use = &o;
        // The list is split into words so that the action has to match a whole word, not a part of
        // one.
        if (!use || !QByteArray(use->actions).split(' ').contains(a.action.toLatin1())) {
            error = u"%1 takes no %2"_s.arg(a.action, arg);
            return false;
        }
        // Options are applied in the order given, so a repeated one ends with its later value.
        if (use->flag)
            a.*(use->flag) = true;
        else
            a.*(use->field) = given.value;
    }
    // export takes one subject, the snapshot number or date that findSnapshot reads; the other
    // actions take none.
    const qsizetype wanted = a.action == u"export" ? 1 : 0;
    if (a.subjects.size() != wanted) {
        error = u"%1 takes %2 argument(s)"_s.arg(a.action).arg(wanted);
        return false;
    }
    if (a.action == u"export" && a.output.isEmpty()) {
        error = u"export needs -o FILE.csv"_s;
        return false;
    }
    // This runs for export too. `--format` was refused for it above, so the default tsv is still
    // there and passes.
    static const QStringList formats{u"tsv"_s, u"csv"_s, u"html"_s, u"bbcode"_s};
    if (!formats.contains(a.format)) {
        error = u"--format is tsv, csv, html or bbcode, not '%1'"_s.arg(a.format);
        return false;
    }
    // The first entry is the default: events for conquests, players for growth, alliances for
    // dominance. The list stays empty for inactive and export, which were refused `--by` above, so
    // `a.by` is empty there and passes both tests below.
    QStringList bys;
    if (a.action == u"conquests")
        bys = {u"events"_s, u"players"_s, u"alliances"_s, u"groups"_s, u"alliance-pairs"_s, u"group-pairs"_s};
    else if (a.action == u"growth" || a.action == u"dominance")
        bys = a.action == u"growth" ? QStringList{u"players"_s, u"alliances"_s, u"groups"_s}
                                    : QStringList{u"alliances"_s, u"groups"_s};
    if (!a.by.isEmpty() && !bys.contains(a.by)) {
        error = u"--by of %1 is %2, not '%3'"_s.arg(a.action, bys.join(u'|'), a.by);
        return false;
    }
    if (a.by.isEmpty() && !bys.isEmpty())
        a.by = bys.first();
    // The prefix catches both "groups" and "group-pairs". Neither is a default, so the document is
    // demanded just when the user asked for groups.
    if (a.by.startsWith(u"group") && a.doc.isEmpty()) {
        error = u"--by %1 needs --doc DOC.kxd, whose colour groups are the coalitions"_s.arg(a.by);
        return false;
    }
    return true;
}

} // namespace

// "2026-12-15", "2026-12-15T06:00:00", "15.12.2026", "15.12.2026 06:00:00", "20261215";
// a day alone is its start, or with `endOfDay` its last second.
OleDateTime ParseHistoryDate(const QString &text, bool endOfDay)
{
    // A time needs hour and minute together; seconds may be left out. Hour, minute and second are
    // groups 4 to 6 here and in the dotted pattern, which lets one piece of code below read both.
    static const QRegularExpression iso(u"^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"_s);
    static const QRegularExpression dotted(u"^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"_s);
    static const QRegularExpression compact(u"^(\\d{4})(\\d{2})(\\d{2})$"_s);
    int year = 0, month = 0, day = 0;
    QRegularExpressionMatch m;
    QString hour, minute, second;
    // The three patterns are anchored and differ in their separators, so the order of the tests
    // does not change the result.
    if ((m = iso.match(text)).hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else if ((m = dotted.match(text)).hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
    } else if ((m = compact.match(text)).hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else {
        return OleDateTime::Invalid_();
    }
    // A written time wins over `endOfDay`: "2026-12-15T06:00" is 06:00:00 for `--to` as well.
    // Missing seconds are an empty capture, which toInt() reads as 0. The compact form has three
    // groups and falls through to the whole-day case.
    if (m.lastCapturedIndex() >= 5 && !m.captured(4).isEmpty())
        return OleDateTime::FromFields(year, month, day, m.captured(4).toInt(), m.captured(5).toInt(),
                                       m.captured(6).toInt());
    // The patterns check digits, not the calendar: "2026-13-40" gets this far, and it is
    // FromFields that has to refuse it. Callers therefore test IsValid() on the result.
    return endOfDay ? OleDateTime::FromFields(year, month, day, 23, 59, 59) : OleDateTime::FromFields(year, month, day, 0, 0, 0);
}

// Writes the form that the first pattern of ParseHistoryDate reads back. A time without valid
// fields becomes an empty text, and so an empty table cell.
QString IsoTime(const OleDateTime &time)
{
    int f[6];
    if (!time.GetFields(f))
        return QString();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
}

namespace {

// A table in the formats the commands write: keys first, plain numbers.
// Rows are made one at a time as they are written: a million players'
// growth is never held as texts all at once.
struct Table
{
    // `row` has to return its cells in the order and number of `keys`, since render writes both
    // without comparing them.
    QStringList keys;
    size_t count = 0;
    // Called by render once for each index from 0 to count - 1. Some of these functions refer
    // straight into the IntelReport, so the report has to outlive the table.
    std::function<QStringList(size_t)> row;
};

// True when `text` holds any of `special`: one pass, as a million rows go through it.
template <size_t N>
bool holdsAny(const QString &text, const char16_t (&special)[N])
{
    // N counts the closing null of the literal, so `k + 1 < N` keeps the null from being searched
    // for.
    for (const QChar ch : text)
        for (size_t k = 0; k + 1 < N; ++k)
            if (ch.unicode() == special[k])
                return true;
    return false;
}

QString escapeTsv(const QString &text)
{
    if (!holdsAny(text, u"\t\n\r\\"))
        return text;
    QString t = text;
    // The backslash is doubled first; done later, it would also double the ones just written for
    // tabs and line ends. A tab becomes \t and a typed backslash followed by t becomes \\t, so a
    // reader can tell them apart.
    return t.replace(u"\\"_s, u"\\\\"_s).replace(u"\t"_s, u"\\t"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
}
QString escapeCsv(const QString &text)
{
    if (!holdsAny(text, u",\"\n\r"))
        return text;
    QString t = text;
    // Inner quotes are doubled and the field is then enclosed: A,"B" becomes "A,""B""". Line ends
    // stay as they are inside the quotes.
    return u'"' + t.replace(u"\""_s, u"\"\""_s) + u'"';
}
// Square brackets would open BBCode tags: alliance names have them.
QString escapeBbcode(const QString &text)
{
    if (!text.contains(u'['))
        return text;
    QString t = text;
    // An empty bold pair after the bracket keeps the name from being read as a tag: "[AB]" becomes
    // "[[b][/b]AB]". Closing brackets can stay, as no tag starts with one.
    return t.replace(u"["_s, u"[[b][/b]"_s);
}

// Writes the table to `device` in pieces; false when it does not take them.
// `raw`: texts as they are, even one a spreadsheet would run as a formula.
bool render(const Table &t, const QString &format, const QString &title, bool raw, QIODevice &device)
{
    // Text passes through two buffers: `line` gathers UTF-16 up to 32768 characters, `out` gathers
    // UTF-8 up to 1 MiB before it goes to the device. Memory use thus stays small however many
    // rows there are.
    QByteArray out;
    QString line;
    bool ok = true;
    // Lines are turned into UTF-8 a batch at a time, not one by one.
    auto flush = [&](bool last = false) {
        // flush is called after whole rows, so a character made of two UTF-16 units is not cut
        // between two conversions.
        if (!last && line.size() < (1 << 15))
            return;
        out += line.toUtf8();
        line.clear();
        if (out.size() > (1 << 20)) {
            // Once a write falls short `ok` stays false, later writes are skipped and finish()
            // reports the failure, even if the device would take data again.
            ok = ok && device.write(out) == out.size();
            out.clear();
        }
    };
    auto finish = [&] {
        flush(true);
        return ok && device.write(out) == out.size();
    };
    if (format == u"tsv" || format == u"csv") {
        const bool tsv = format == u"tsv";
        auto write = [&](const QStringList &cells) {
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (c)
                    line += tsv ? u'\t' : u',';
                // SpreadsheetText comes before the escaping, so that quotes and backslashes are
                // put around the final text. `raw` has no effect on html and bbcode.
                const QString text = raw ? cells[c] : SpreadsheetText(cells[c]);
                line += tsv ? escapeTsv(text) : escapeCsv(text);
            }
            line += u'\n';
            flush();
        };
        write(t.keys);
        for (size_t r = 0; r < t.count; ++r)
            write(t.row(r));
        return finish();
    }
    // Whatever is not tsv, csv or html is written as BBCode; parseArgs has already limited the
    // names to these four.
    const bool html = format == u"html";
    if (html) {
        line += u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>"_s + title.toHtmlEscaped()
                + u"</title></head><body>\n<h1>"_s + title.toHtmlEscaped() + u"</h1>\n<table border=\"1\">\n"_s;
    } else {
        line += u"[b]"_s + escapeBbcode(title) + u"[/b]\n[table]\n"_s;
    }
    auto write = [&](const QStringList &cells, bool head) {
        line += html ? u"<tr>"_s : u"[tr]"_s;
        for (const QString &c : cells) {
            if (html)
                line += (head ? u"<th>"_s : u"<td>"_s) + c.toHtmlEscaped() + (head ? u"</th>"_s : u"</td>"_s);
            else
                line += (head ? u"[th]"_s : u"[td]"_s) + escapeBbcode(c) + (head ? u"[/th]"_s : u"[/td]"_s);
        }
        line += html ? u"</tr>\n"_s : u"[/tr]\n"_s;
        flush();
    };
    write(t.keys, true);
    for (size_t r = 0; r < t.count; ++r)
        write(t.row(r), false);
    line += html ? u"</table>\n</body></html>\n"_s : u"[/table]\n"_s;
    flush();
    return finish();
}

QString number(qint64 n) { return QString::number(n); }
// A combat rating or share: its decimals without trailing zeros.
QString plain(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    // Without the test for a point, a number with no decimals would lose real zeros: "100" would
    // become "1".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A tiny negative value rounds to "-0.0000" and is cut to "-0", which is written as plain 0.
    return s == u"-0" ? u"0"_s : s;
}
// The cell stays empty when `whole` is 0, as growth from nothing has no percentage. 1 of 3 gives
// 33.33, 25 of 200 gives 12.5.
QString percent(double part, double whole) { return whole == 0 ? QString() : plain(100.0 * part / whole, 2); }

// These words are the values of the `kind` column. A kind without a case here would give an empty
// cell.
const char *kindKey(ConquestKind k)
{
    switch (k) {
    case ConquestKind::Taken: return "taken";
    case ConquestKind::Inner: return "inner";
    case ConquestKind::Settled: return "settled";
    case ConquestKind::Abandoned: return "abandoned";
    }
    return "";
}

// Three shapes by `by`: the single events in report order, pairs of taker and loser, or totals per
// player, alliance or group. Events are read from the report itself; pairs and totals are computed
// here.
Table conquestTable(const IntelReport &r, const QString &by)
{
    Table t;
    if (by == u"events") {
        t.keys = {u"date"_s, u"address"_s, u"kind"_s, u"old_owner"_s, u"old_alliance"_s, u"new_owner"_s, u"new_alliance"_s};
        t.count = r.conquests.size();
        t.row = [&r](size_t i) {
            const Conquest &c = r.conquests[i];
            return QStringList{IsoTime(c.time), c.address, QString::fromLatin1(kindKey(c.kind)), c.oldOwner,
                               c.oldAlliance, c.newOwner, c.newAlliance};
        };
        return t;
    }
    if (by.endsWith(u"-pairs")) {
        t.keys = {u"taker"_s, u"loser"_s, u"cells"_s};
        // The pairs are a new vector that no report owns, so the row function shares ownership of
        // it. Copies of the function then point to the same vector instead of copying it.
        auto pairs = std::make_shared<std::vector<ConquestPair>>(
            ConquestPairs(r.conquests, by == u"group-pairs" ? ConquestSide::Groups : ConquestSide::Alliances));
        t.count = pairs->size();
        t.row = [pairs](size_t i) { return QStringList{(*pairs)[i].taker, (*pairs)[i].loser, number((*pairs)[i].cells)}; };
        return t;
    }
    // By now `by` is players, alliances or groups; the last is the fallback, so a further `--by`
    // word would silently count as groups.
    const ConquestSide side = by == u"players"     ? ConquestSide::Players
                              : by == u"alliances" ? ConquestSide::Alliances
                                                   : ConquestSide::Groups;
    t.keys = {by == u"players" ? u"name"_s : by == u"alliances" ? u"alliance"_s : u"group"_s};
    // The extra alliance column has to be added here and in the row function under the same
    // condition, or the later columns shift against their titles.
    if (side == ConquestSide::Players)
        t.keys.append(u"alliance"_s);
    t.keys += QStringList{u"taken"_s, u"lost"_s, u"net"_s, u"inner"_s, u"settled"_s, u"abandoned"_s};
    auto totals = std::make_shared<std::vector<ConquestTotal>>(ConquestTotals(r.conquests, side));
    // Highest net first. The stable sort leaves rows with equal net in the order ConquestTotals
    // gave them, so the output does not vary from run to run by the sort.
    std::stable_sort(totals->begin(), totals->end(),
                     [](const ConquestTotal &a, const ConquestTotal &b) { return a.Net() > b.Net(); });
    t.count = totals->size();
    t.row = [totals, side](size_t i) {
        const ConquestTotal &c = (*totals)[i];
        QStringList row{c.name};
        if (side == ConquestSide::Players)
            row.append(c.alliance);
        row += QStringList{number(c.taken), number(c.lost), number(c.Net()), number(c.inner), number(c.settled),
                           number(c.abandoned)};
        return row;
    };
    return t;
}

Table inactiveTable(const IntelReport &r)
{
    Table t;
    t.keys = {u"name"_s, u"alliance"_s, u"rating"_s, u"combat"_s, u"cells"_s, u"addresses"_s, u"last_change"_s, u"days"_s};
    t.count = r.inactive.size();
    t.row = [&r](size_t i) {
        const InactivePlayer &p = r.inactive[i];
        // The count and the addresses come from the same list. The addresses share one field,
        // separated by spaces, so they do not add columns in tsv or csv.
        return QStringList{p.name, p.alliance, number(p.rating), plain(p.combat, 4), number(p.cells.size()),
                           p.cells.join(u' '), IsoTime(p.lastChange), plain(p.days, 2)};
    };
    return t;
}

// `top` of 0 means that no limit was given. `by` picks both the title of the first column and the
// report's vector, with groups as the fallback.
Table growthTable(const IntelReport &r, const QString &by, int top)
{
    Table t;
    t.keys = {by == u"players" ? u"name"_s : by == u"alliances" ? u"alliance"_s : u"group"_s,
              u"rating_old"_s, u"rating_new"_s, u"rating_change"_s, u"rating_percent"_s,
              u"combat_old"_s, u"combat_new"_s, u"combat_change"_s,
              u"cells_old"_s, u"cells_new"_s, u"cells_change"_s, u"cells_percent"_s};
    // This names a vector inside the report. The row function captures it by reference and still
    // reaches the report's vector after this function has returned.
    const std::vector<GrowthRow> &rows = by == u"players" ? r.players : by == u"alliances" ? r.alliances : r.groups;
    // Gainers first, losers last; a tie keeps the report's order. Positions
    // are sorted, not the rows: a million of them stay where they are.
    auto order = std::make_shared<std::vector<quint32>>(rows.size());
    // Positions are 32 bits wide to keep the list small, which limits the table to fewer than 2^32
    // rows.
    for (size_t i = 0; i < rows.size(); ++i)
        (*order)[i] = quint32(i);
    std::stable_sort(order->begin(), order->end(), [&rows](quint32 a, quint32 b) {
        return rows[a].ratingNew - rows[a].ratingOld > rows[b].ratingNew - rows[b].ratingOld;
    });
    // --top N: the N first and the N last.
    const size_t n = rows.size(), keep = top > 0 ? size_t(top) : n;
    // When both ends meet or overlap, the whole list is written once instead of repeating rows: 5
    // rows with `--top 3` give 5 rows, not 6.
    const bool all = keep >= n || 2 * keep >= n;
    t.count = all ? n : 2 * keep;
    t.row = [&rows, order, n, keep, all](size_t i) {
        // With 10 rows and `--top 3` the count is 6: i = 0..2 reads positions 0..2, and i = 3..5
        // reads 10 - 6 + i, the positions 7..9.
        const GrowthRow &g = rows[(*order)[all || i < keep ? i : n - 2 * keep + i]];
        return QStringList{g.name, number(g.ratingOld), number(g.ratingNew), number(g.ratingNew - g.ratingOld),
                           percent(double(g.ratingNew - g.ratingOld), double(g.ratingOld)), plain(g.combatOld, 4),
                           plain(g.combatNew, 4), plain(g.combatNew - g.combatOld, 4), number(g.cellsOld),
                           number(g.cellsNew), number(g.cellsNew - g.cellsOld),
                           percent(double(g.cellsNew - g.cellsOld), double(g.cellsOld))};
    };
    return t;
}

Table dominanceTable(const IntelReport &r, const QString &by, bool curve)
{
    Table t;
    t.keys = {u"date"_s, u"land"_s, by == u"groups" ? u"group"_s : u"alliance"_s, u"cells"_s, u"occupied"_s, u"share"_s};
    // `rows` has to refer to the report's own vector, since the row function uses it after this
    // function returns. Should a branch ever yield a temporary, that reference would dangle.
    const auto &rows = by == u"groups" ? (curve ? r.groupDominanceCurve : r.groupDominance)
                                       : (curve ? r.dominanceCurve : r.dominance);
    t.count = rows.size();
    t.row = [&rows](size_t i) {
        const DominanceRow &d = rows[i];
        // The share is measured against the occupied cells, not against the size of the land.
        return QStringList{IsoTime(d.time), number(d.land), d.holder, number(d.cells), number(d.occupied),
                           percent(double(d.cells), double(d.occupied))};
    };
    return t;
}

// For trouble while doing the work: store, document, missing snapshot. Returning the exit code
// lets callers write the message and leave in one statement; usage() does the same for wrong
// arguments, with another code and a hint at the help.
int failed(QTextStream &err, const QString &error)
{
    err << "kestrix-cli history: " << error << '\n';
    return CliFailed;
}
int usage(QTextStream &err, const QString &error)
{
    err << "kestrix-cli history: " << error << " (see kestrix-cli help history)\n";
    return CliUsage;
}

// A snapshot by number, or the last one recorded on a date (of the named or only world).
bool findSnapshot(HistoryStore &store, const IntelArgs &a, qint64 &id, QString &error)
{
    std::vector<SnapshotInfo> all;
    if (!store.Snapshots(a.world, all, &error))
        return false;
    bool isNumber = false;
    const qint64 wanted = a.subjects[0].toLongLong(&isNumber);
    // Up to seven characters a number is a snapshot number. Eight digits, as in 20261215, go on to
    // be read as a compact date.
    if (isNumber && a.subjects[0].size() < 8) {
        for (const SnapshotInfo &s : all)
            if (s.id == wanted) {
                id = s.id;
                return true;
            }
        error = u"no snapshot %1 (see kestrix-cli history list)"_s.arg(wanted);
        return false;
    }
    const OleDateTime from = ParseHistoryDate(a.subjects[0], false), to = ParseHistoryDate(a.subjects[0], true);
    // Both values come from the same text, so a text that fits no pattern makes both invalid and
    // one test is enough.
    if (!from.IsValid()) {
        error = u"'%1' is neither a snapshot number nor a date YYYY-MM-DD"_s.arg(a.subjects[0]);
        return false;
    }
    QStringList worlds;
    // -1 marks that nothing was found. Each match overwrites `id`, so the result depends on the
    // order in which Snapshots lists the entries.
    id = -1;
    for (const SnapshotInfo &s : all)
        if (s.time.IsValid() && s.time.GetDays() >= from.GetDays() && s.time.GetDays() <= to.GetDays()) {
            id = s.id; // the last of that time
            if (!worlds.contains(s.world))
                worlds.append(s.world);
        }
    // `id` is already set here although the call fails, so callers may use it just when the result
    // is true.
    if (worlds.size() > 1) {
        error = u"several worlds have a map of %1; name one with --world"_s.arg(a.subjects[0]);
        return false;
    }
    if (id < 0)
        error = u"no snapshot at %1 (see kestrix-cli history list)"_s.arg(a.subjects[0]);
    return id >= 0;
}

// `diff @DATE`: the recorded map of that date (or snapshot number) from the history.
bool loadRecorded(CKestrixDoc &doc, const QString &which, QString *error)
{
    // Fills the document in place: findSnapshot picks the number, LoadSnapshot puts the map into
    // `doc`, and the time comes from the snapshot list. `error` is dereferenced and must not be
    // null.
    HistoryStore store;
    QString notice;
    if (!store.Open(HistoryPath(), error, &notice))
        return false;
    IntelArgs a;
    a.subjects = {which};
    qint64 id = -1;
    if (!findSnapshot(store, a, id, *error))
        return false;
    std::vector<SnapshotInfo> all;
    if (!store.Snapshots(QString(), all, error) || !store.LoadSnapshot(id, doc.m_map, error))
        return false;
    for (const SnapshotInfo &s : all)
        if (s.id == id)
            doc.m_dtMapTime = s.time;
    return true;
}

// The constant exists for its side effect: initialising it registers loadRecorded, and the comma
// expression then yields true. No call from the command code is needed.
const bool kRecordedSources = (SetHistorySourceLoader(loadRecorded), true);

int exportSnapshot(HistoryStore &store, const IntelArgs &a, QTextStream &out, QTextStream &err)
{
    QString error;
    qint64 id = -1;
    if (!findSnapshot(store, a, id, error))
        return failed(err, error);
    CQVMap map;
    if (!store.LoadSnapshot(id, map, &error))
        return failed(err, error);
    // The whole text is built before the output is touched, so a snapshot that cannot be found or
    // loaded leaves an existing file alone. A short write counts as failure.
    const QByteArray csv = MapExportCsv(map);
    return WriteCommandOutput("history", a.output, out, err,
                              [&](QIODevice &device) { return device.write(csv) == csv.size(); });
}

} // namespace

QByteArray MapExportCsv(const CQVMap &map)
{
    QByteArray out;
    const PlayerTable &players = MapFields::Players(map);
    out.reserve(qsizetype(players.size()) * 64);
    for (size_t i = 0; i < players.size(); ++i) {
        const CQVUser &u = players[i];
        // A player with two cells gives "1;Name;,;c1,c2;[AB];;1500;12.5": n cells bring n - 1
        // commas in the info field. max() keeps that count at 0 for a player without cells.
        QString line = QString::number(i + 1) + u';' + MapFields::Name(u) + u';';
        QStringList cells;
        for (int c = 0; c < MapFields::kCells; ++c) {
            const QString cell = MapFields::Cell(u, c);
            if (!cell.isEmpty())
                cells.append(cell);
        }
        // The history keeps no cell infos: none are written, one empty field per cell.
        line += QString(qsizetype(std::max<qsizetype>(0, cells.size() - 1)), u',') + u';' + cells.join(u',') + u';'
                + (MapFields::Alliance(u).isEmpty() ? QString() : u'[' + MapFields::Alliance(u) + u']') + u";;"_s + QString::number(MapFields::Rating(u)) + u';'
                + plain(MapFields::Combat(u), 4) + u"\r\n"_s;
        // Lines leave here in the ANSI code page, not in UTF-8 as the report tables do, so the
        // bytes have to be written unchanged.
        out += ToAnsi(line);
    }
    return out;
}

// RunHistoryIntel relies on its action being one of these: parseArgs does not refuse an unknown
// name given without options, and it would be answered as dominance.
bool IsHistoryIntelAction(const QString &action)
{
    static const QStringList actions{u"conquests"_s, u"inactive"_s, u"growth"_s, u"dominance"_s, u"export"_s};
    return actions.contains(action);
}

// Goes from cheap to costly: arguments, world, option values, document, and then the computation.
// Each stage returns at its first error, so nothing is written to the output before the report is
// complete.
int RunHistoryIntel(HistoryStore &store, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    IntelArgs a;
    QString error;
    if (!parseArgs(args, a, error))
        return usage(err, error);
    // Checked on its own so that a mistyped world is named in the message.
    if (!a.world.isEmpty()) {
        bool exists = false;
        if (!store.HasWorld(a.world, exists, &error))
            return failed(err, error);
        if (!exists)
            return failed(err, u"no world %1 in the history (see kestrix-cli history worlds)"_s.arg(a.world));
    }
    // export leaves here because it needs no IntelOptions; its date or number is read by
    // findSnapshot.
    if (a.action == u"export")
        return exportSnapshot(store, a, out, err);

    IntelOptions options;
    options.world = a.world;
    options.allianceAsNow = a.asNow;
    // The assignment sits inside the condition: the date is stored and tested at once. An option
    // not given leaves the default of IntelOptions in place.
    if (!a.from.isEmpty() && !(options.from = ParseHistoryDate(a.from, false)).IsValid())
        return usage(err, u"--from wants a date YYYY-MM-DD[THH:MM:SS] or DD.MM.YYYY, not '%1'"_s.arg(a.from));
    // A bare day means its last second here, so the named day belongs to the range.
    if (!a.to.isEmpty() && !(options.to = ParseHistoryDate(a.to, true)).IsValid())
        return usage(err, u"--to wants a date YYYY-MM-DD[THH:MM:SS] or DD.MM.YYYY, not '%1'"_s.arg(a.to));
    bool ok = true;
    if (!a.days.isEmpty() && (!(options.inactiveDays = a.days.toDouble(&ok), ok) || options.inactiveDays < 0))
        return usage(err, u"--days wants a number of days, not '%1'"_s.arg(a.days));
    if (!a.land.isEmpty() && (!(options.land = a.land.toInt(&ok), ok) || options.land < 1 || options.land > 4))
        return usage(err, u"--land is 1..4, not '%1'"_s.arg(a.land));
    if (!a.top.isEmpty() && (!(options.curveTop = a.top.toInt(&ok), ok) || options.curveTop < 1))
        return usage(err, u"--top wants a positive number, not '%1'"_s.arg(a.top));
    if (!a.complex.isEmpty()) {
        const QStringList range = a.complex.split(u'-');
        bool okFrom = false, okTo = false;
        options.complexFrom = range.value(0).toLongLong(&okFrom);
        // "100-200" gives both ends; "100" uses the one number for both and takes over its success
        // flag below. "-5" splits into an empty text and "5" and is refused, as the empty text is
        // no number.
        options.complexTo = range.size() == 2 ? range[1].toLongLong(&okTo) : options.complexFrom;
        if (range.size() == 1)
            okTo = okFrom;
        if (!okFrom || !okTo || range.size() > 2 || options.complexFrom < 1 || options.complexTo < options.complexFrom)
            return usage(err, u"--complex wants FIRST-LAST (or one complex), not '%1'"_s.arg(a.complex));
    }
    // `options` keeps a pointer to `groups`, so the lists are declared out here, where they live
    // until ComputeIntel is done, and not inside the block that fills them.
    CKestrixDoc doc;
    GroupMemberLists groups;
    if (!a.doc.isEmpty()) {
        if (!OpenDocumentFile(doc, a.doc, &error))
            return failed(err, a.doc + u": "_s + error);
        for (int g = 0; g < kGroupCount; ++g)
            groups[size_t(g)] = doc.m_strGroupMembers[size_t(g)];
        options.groups = &groups;
    }
    const unsigned question = a.action == u"conquests"  ? IntelConquests
                              : a.action == u"inactive" ? IntelInactive
                              : a.action == u"growth"   ? IntelGrowth
                                                        : IntelDominance;
    // Only the rows written are named: a million players' names stay unread.
    if (question == IntelGrowth && !a.top.isEmpty() && a.by == u"players")
        options.growthTop = options.curveTop;
    // The tables made below read from this report while they are rendered, so it has to stay alive
    // and unchanged until WriteCommandOutput returns.
    IntelReport report;
    if (!ComputeIntel(store, options, question, report, &error))
        return failed(err, error);
    // growthTable gets 0 when `--top` is absent, so that it writes the whole list and does not cut
    // it by the default of `curveTop`.
    Table table;
    if (question == IntelConquests)
        table = conquestTable(report, a.by);
    else if (question == IntelInactive)
        table = inactiveTable(report);
    else if (question == IntelGrowth)
        table = growthTable(report, a.by, a.top.isEmpty() ? 0 : options.curveTop);
    else
        table = dominanceTable(report, a.by, a.curve);
    // front() and back() need at least one entry in `times`; this relies on ComputeIntel failing
    // when it has no snapshot to report on.
    const QString title = u"%1 %2 .. %3"_s.arg(a.action, IsoTime(report.times.front()), IsoTime(report.times.back()));
    // Written to a file beside the output and renamed over it when whole.
    return WriteCommandOutput("history", a.output, out, err,
                              [&](QIODevice &device) { return render(table, a.format, title, a.rawText, device); });
}
