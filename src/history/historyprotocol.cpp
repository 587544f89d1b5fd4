/*
 * Turns the requests and answers exchanged between the window and its history helper into bytes
 * and back, and cuts the byte stream into messages. A sender uses Encode, then Frame; a receiver
 * gathers bytes in a buffer, takes payloads off it with TakeFrame and hands them to Decode. An
 * answer does not name its kind, so the reader gets the id with ResponseId, looks up the op sent
 * under it and passes that to Decode. Field order is the format: a change to a writer needs the
 * same change in its reader. A false return can leave the result half filled.
 */
#include "history/historyprotocol.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace HistoryProtocol {

namespace {

// Twelve bytes: the day count as a double of 8, then the status as 32 bits. The minimum sizes
// given to readCount rest on this width.
QDataStream &operator<<(QDataStream &s, const OleDateTime &t)
{
    return s << t.GetDays() << qint32(t.GetStatus());
}

QDataStream &operator>>(QDataStream &s, OleDateTime &t)
{
    double days = 0;
    qint32 status = 0;
    s >> days >> status;
    // The status is checked before the cast. A number outside the enum leaves `t` as it was and
    // marks the stream corrupt, which fails the whole message when its reader tests the stream.
    if (status < OleDateTime::Valid || status > OleDateTime::Null)
        s.setStatus(QDataStream::ReadCorruptData);
    else
        t = OleDateTime(days, OleDateTime::Status(status));
    return s;
}

QDataStream &operator<<(QDataStream &s, const FileStamp &f)
{
    return s << f.exists << f.device << f.inode << f.size << f.modifiedNs << f.changedNs;
}

QDataStream &operator>>(QDataStream &s, FileStamp &f)
{
    return s >> f.exists >> f.device >> f.inode >> f.size >> f.modifiedNs >> f.changedNs;
}

// Both ends must set this same version: it fixes how Qt's types are laid out, whichever Qt library
// each program runs with.
constexpr QDataStream::Version kVersion = QDataStream::Qt_6_0;

// A count read off the wire, trusted only as far as the message can hold
// that many items of at least `minBytes` each.
bool readCount(QDataStream &s, qsizetype payloadSize, qint64 minBytes, quint32 &count)
{
    s >> count;
    // The product is taken in 64 bits, so a 32-bit count cannot wrap it. With a payload of 1000
    // bytes and items of 52, a count of 19 passes (988) and 20 fails (1040), before anything is
    // reserved.
    if (s.status() != QDataStream::Ok || qint64(count) * minBytes > payloadSize) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

// Items of a vector, each read by `read`, after a count bounded as above.
template <class T, class Read>
bool readVector(QDataStream &s, qsizetype payloadSize, qint64 minBytes, std::vector<T> &items, Read read)
{
    quint32 count = 0;
    if (!readCount(s, payloadSize, minBytes, count))
        return false;
    items.reserve(count);
    // Stops at the first item that fails to read, so a count too large for the data left does not
    // fill the vector with empty items.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i)
        read(items.emplace_back());
    return s.status() == QDataStream::Ok;
}

// The question bits a request may carry. readIntel refuses a request with a bit outside this mask,
// so a new question has to be added here too.
constexpr unsigned kAllQuestions = IntelConquests | IntelInactive | IntelGrowth | IntelDominance;
// More curves than anybody reads are not worked out on a request's word.
constexpr qint32 kMaxCurveTop = 1000;

void writeIntel(QDataStream &s, const IntelOptions &o, unsigned questions, const std::optional<GroupMemberLists> &groups)
{
    s << o.world << o.from << o.to << o.allianceAsNow << o.inactiveDays << qint32(o.land) << o.complexFrom
      << o.complexTo << qint32(o.curveTop) << quint32(questions);
    // The group lists: none, or every one of them.
    s << quint32(groups ? groups->size() : 0);
    if (groups)
        for (const QString &list : *groups)
            s << list;
}

bool readIntel(QDataStream &s, qsizetype payloadSize, IntelOptions &o, unsigned &questions,
               std::optional<GroupMemberLists> &groups)
{
    qint32 land = 0, curveTop = 0;
    quint32 asked = 0;
    s >> o.world >> o.from >> o.to >> o.allianceAsNow >> o.inactiveDays >> land >> o.complexFrom >> o.complexTo
        >> curveTop >> asked;
    // NaN < 0 is false, so the sign test alone would let NaN through. `land` and `curveTop` reach
    // `o` only after they pass.
    if (s.status() != QDataStream::Ok || (asked & ~kAllQuestions) || curveTop < 0 || curveTop > kMaxCurveTop ||
        !std::isfinite(o.inactiveDays) || o.inactiveDays < 0 || land < 0)
        return false;
    o.land = land;
    o.curveTop = curveTop;
    // A pointer means nothing in another process. The lists come back in `groups`, and whoever
    // uses the options has to set the pointer to them.
    o.groups = nullptr;
    questions = asked;
    quint32 lists = 0;
    // Either 0 or kGroupCount: the loop below reads a fixed number of lists, and another count
    // would put the reads out of step with the data.
    if (!readCount(s, payloadSize, 4, lists) || (lists != 0 && lists != quint32(kGroupCount)))
        return false;
    groups.reset();
    if (lists == 0)
        return true;
    GroupMemberLists read;
    for (QString &list : read)
        s >> list;
    if (s.status() != QDataStream::Ok)
        return false;
    groups = std::move(read);
    return true;
}

void writeGrowth(QDataStream &s, const std::vector<GrowthRow> &rows)
{
    s << quint32(rows.size());
    for (const GrowthRow &g : rows)
        s << g.name << g.ratingOld << g.ratingNew << g.combatOld << g.combatNew << g.cellsOld << g.cellsNew;
}

void writeDominance(QDataStream &s, const std::vector<DominanceRow> &rows)
{
    s << quint32(rows.size());
    for (const DominanceRow &d : rows)
        s << d.time << qint32(d.land) << d.holder << d.cells << d.occupied;
}

void writeReport(QDataStream &s, const IntelReport &r)
{
    s << quint32(r.times.size());
    for (const OleDateTime &t : r.times)
        s << t;
    s << quint32(r.conquests.size());
    for (const Conquest &c : r.conquests)
        s << c.time << c.address << c.oldOwner << c.oldAlliance << c.newOwner << c.newAlliance << qint32(c.oldGroup)
          << qint32(c.newGroup) << quint8(c.kind);
    s << quint32(r.inactive.size());
    for (const InactivePlayer &p : r.inactive) {
        s << p.name << p.alliance << p.rating << p.combat << quint32(p.cells.size());
        for (const QString &cell : p.cells)
            s << cell;
        s << p.lastChange << p.days;
    }
    writeGrowth(s, r.players);
    writeGrowth(s, r.alliances);
    writeGrowth(s, r.groups);
    writeDominance(s, r.dominance);
    writeDominance(s, r.groupDominance);
    writeDominance(s, r.dominanceCurve);
    writeDominance(s, r.groupDominanceCurve);
}

// The smallest an item can be on the wire: a time is 12 bytes, a text 4,
// a number its own size.
bool readReport(QDataStream &s, qsizetype size, IntelReport &r)
{
    const auto readGrowth = [&](std::vector<GrowthRow> &rows) {
        // 52 is an empty name of 4 bytes and 48 bytes of numbers.
        return readVector(s, size, 52, rows, [&](GrowthRow &g) {
            s >> g.name >> g.ratingOld >> g.ratingNew >> g.combatOld >> g.combatNew >> g.cellsOld >> g.cellsNew;
        });
    };
    const auto readDominance = [&](std::vector<DominanceRow> &rows) {
        // 36 is a time of 12 bytes, the land of 4, an empty holder of 4 and 16 for the two cell
        // counts.
        return readVector(s, size, 36, rows, [&](DominanceRow &d) {
            qint32 land = 0;
            s >> d.time >> land >> d.holder >> d.cells >> d.occupied;
            d.land = land;
        });
    };
    // The item readers return nothing, so an unknown kind or group is noted here and fails the
    // report at the end.
    bool kindsKnown = true;
    // The lists come in writeReport's order, and the chain stops at the first that fails, as the
    // stream's position means nothing after it. For a conquest, 41 is a time of 12 bytes, five
    // texts of 4, two groups of 4 and one byte of kind.
    bool ok = readVector(s, size, 12, r.times, [&](OleDateTime &t) { s >> t; }) &&
              readVector(s, size, 41, r.conquests, [&](Conquest &c) {
                  qint32 oldGroup = 0, newGroup = 0;
                  quint8 kind = 0;
                  s >> c.time >> c.address >> c.oldOwner >> c.oldAlliance >> c.newOwner >> c.newAlliance >> oldGroup >>
                      newGroup >> kind;
                  // A group is an index into the group names.
                  if (oldGroup < 0 || oldGroup > kGroupCount || newGroup < 0 || newGroup > kGroupCount ||
                      kind > quint8(ConquestKind::Abandoned))
                      kindsKnown = false;
                  c.oldGroup = oldGroup;
                  c.newGroup = newGroup;
                  // Cut to the highest kind before the cast, so no value outside the enum is made
                  // even for a report about to be refused.
                  c.kind = ConquestKind(std::min<quint8>(kind, quint8(ConquestKind::Abandoned)));
              }) &&
              readVector(s, size, 44, r.inactive, [&](InactivePlayer &p) {
                  quint32 cells = 0;
                  s >> p.name >> p.alliance >> p.rating >> p.combat;
                  // The failed count has marked the stream corrupt, which ends readVector's loop
                  // after this player.
                  if (!readCount(s, size, 4, cells))
                      return;
                  p.cells.reserve(cells);
                  for (quint32 i = 0; i < cells && s.status() == QDataStream::Ok; ++i)
                      s >> p.cells.emplace_back();
                  s >> p.lastChange >> p.days;
              }) &&
              readGrowth(r.players) && readGrowth(r.alliances) && readGrowth(r.groups) && readDominance(r.dominance) &&
              readDominance(r.groupDominance) && readDominance(r.dominanceCurve) &&
              readDominance(r.groupDominanceCurve);
    return ok && kindsKnown;
}

// The payload must be used up: bytes left over after the last field make a message invalid just as
// missing ones do.
bool ended(const QDataStream &s) { return s.status() == QDataStream::Ok && s.atEnd(); }

} // namespace

QByteArray Encode(const Request &r)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(kVersion);
    // The id takes bytes 0 to 7 and the op byte 8; the decoder that takes the payload over looks
    // at byte 8 directly.
    s << r.id << quint8(r.op);
    switch (r.op) {
    case Op::Record:
        // `bytes` must stay the last field: the decoder that keeps the payload's array cuts off
        // what comes before it.
        s << r.world << r.join << r.time << quint8(r.source) << r.path << r.stamp << r.bytes;
        break;
    case Op::Worlds:
        break;
    case Op::RenameWorld:
        s << r.world << r.newName;
        break;
    case Op::MoveSnapshot:
        s << r.snapshot << r.world;
        break;
    case Op::Snapshots:
        s << r.world;
        break;
    case Op::LoadSnapshot:
        s << r.snapshot;
        break;
    case Op::Curve:
        s << r.world << r.player;
        break;
    case Op::Intel:
        writeIntel(s, r.intel, r.questions, r.groups);
        break;
    case Op::CancelIntel:
        s << r.cancelUpTo;
        break;
    }
    return bytes;
}

bool Decode(const QByteArray &payload, Request &r)
{
    // Starts from the defaults, so fields the op does not send keep nothing from an earlier
    // message.
    r = Request();
    QDataStream s(payload);
    s.setVersion(kVersion);
    quint8 op = 0;
    s >> r.id >> op;
    r.op = Op(op);
    switch (r.op) {
    case Op::Record: {
        quint8 source = 0;
        s >> r.world >> r.join >> r.time >> source >> r.path >> r.stamp >> r.bytes;
        if (source < quint8(Source::CsvFile) || source > quint8(Source::DocumentBytes))
            return false;
        r.source = Source(source);
        break;
    }
    case Op::Snapshots:
        s >> r.world;
        break;
    case Op::LoadSnapshot:
        s >> r.snapshot;
        break;
    case Op::Curve:
        s >> r.world >> r.player;
        break;
    case Op::Worlds:
        break;
    case Op::RenameWorld:
        s >> r.world >> r.newName;
        break;
    case Op::MoveSnapshot:
        s >> r.snapshot >> r.world;
        break;
    case Op::Intel:
        if (!readIntel(s, payload.size(), r.intel, r.questions, r.groups))
            return false;
        break;
    case Op::CancelIntel:
        s >> r.cancelUpTo;
        break;
    default:
        return false;
    }
    // The reads above are not tested one by one: a payload that is too short marks the stream and
    // is caught here.
    return ended(s);
}

bool Decode(QByteArray &&payload, Request &r)
{
    constexpr qsizetype kOpAt = 8;
    // Other requests, and payloads too short to have an op, go to the decoder above.
    if (payload.size() <= kOpAt || quint8(payload[kOpAt]) != quint8(Op::Record))
        return Decode(std::as_const(payload), r);
    r = Request();
    qsizetype at = 0;
    {
        // Gone before the payload is cut: it shares the payload's array.
        QDataStream s(payload);
        s.setVersion(kVersion);
        quint8 op = 0, source = 0;
        s >> r.id >> op >> r.world >> r.join >> r.time >> source >> r.path >> r.stamp;
        if (s.status() != QDataStream::Ok || source < quint8(Source::CsvFile) || source > quint8(Source::DocumentBytes))
            return false;
        r.op = Op::Record;
        r.source = Source(source);
        at = qsizetype(s.device()->pos());
    }
    // The bytes come last: their length, then themselves to the end.
    if (payload.size() - at < 4)
        return false;
    // Reads QByteArray's stream form by hand: a big-endian length, then the data. With the length
    // at offset 100 and a value of 500, the payload must be 604 bytes long.
    const quint32 length = qFromBigEndian<quint32>(payload.constData() + at);
    // QDataStream writes this length for a null array; `bytes` then stays null and nothing may
    // follow.
    if (length == 0xffffffffu)
        return payload.size() == at + 4;
    if (payload.size() - at - 4 != qsizetype(length))
        return false;
    // Drops the fields in front and keeps the rest as `bytes`. The saving needs the payload to
    // have one owner: if another copy shares the array, Qt has to copy the data here.
    payload.remove(0, at + 4);
    r.bytes = std::move(payload);
    return true;
}

QByteArray Encode(const Response &r, Op op)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(kVersion);
    s << r.id << r.ok << r.error << r.notice;
    if (!r.ok) {
        // A failed recording sends one more field than other failures, telling the window that the
        // file is no longer the one it read.
        if (op == Op::Record)
            s << r.sourceChanged;
        return bytes;
    }
    switch (op) {
    case Op::Record:
        s << quint8(r.result) << r.snapshot << r.world;
        break;
    case Op::Worlds:
        s << quint32(r.worlds.size());
        for (const WorldInfo &w : r.worlds)
            s << w.id << w.name << w.snapshots << w.first << w.last;
        break;
    case Op::RenameWorld:
    case Op::MoveSnapshot:
    case Op::CancelIntel:
        break;
    case Op::Snapshots:
        s << quint32(r.snapshots.size());
        for (const SnapshotInfo &i : r.snapshots)
            s << i.id << i.world << i.time << i.players << i.alliances;
        break;
    case Op::LoadSnapshot:
        s << r.bytes;
        break;
    case Op::Curve:
        s << quint32(r.curve.size());
        for (const CurvePoint &p : r.curve)
            s << p.time << p.rating << p.combat << p.alliance << p.cells;
        break;
    case Op::Intel:
        writeReport(s, r.intel);
        break;
    }
    return bytes;
}

bool Decode(const QByteArray &payload, Op op, Response &r)
{
    r = Response();
    QDataStream s(payload);
    s.setVersion(kVersion);
    s >> r.id >> r.ok >> r.error >> r.notice;
    // Tested before `ok` is used, as that decides which fields follow.
    if (s.status() != QDataStream::Ok)
        return false;
    if (!r.ok) {
        if (op == Op::Record)
            s >> r.sourceChanged;
        return ended(s);
    }
    quint32 count = 0;
    switch (op) {
    case Op::Record: {
        quint8 result = 0;
        s >> result >> r.snapshot >> r.world;
        if (result > quint8(RecordResult::Failed))
            return false;
        r.result = RecordResult(result);
        break;
    }
    case Op::Snapshots:
        if (!readCount(s, payload.size(), 32, count)) // id, empty world, time, two counts
            return false;
        r.snapshots.reserve(count);
        for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            SnapshotInfo &info = r.snapshots.emplace_back();
            s >> info.id >> info.world >> info.time >> info.players >> info.alliances;
        }
        break;
    case Op::LoadSnapshot:
        s >> r.bytes;
        break;
    case Op::Worlds:
        if (!readCount(s, payload.size(), 40, count)) // id, empty name, count, two times
            return false;
        r.worlds.reserve(count);
        for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            WorldInfo &w = r.worlds.emplace_back();
            s >> w.id >> w.name >> w.snapshots >> w.first >> w.last;
        }
        break;
    case Op::RenameWorld:
    case Op::MoveSnapshot:
    case Op::CancelIntel:
        break;
    case Op::Curve:
        if (!readCount(s, payload.size(), 32, count)) // time, rating, combat, two empty texts
            return false;
        r.curve.reserve(count);
        for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            CurvePoint &p = r.curve.emplace_back();
            s >> p.time >> p.rating >> p.combat >> p.alliance >> p.cells;
        }
        break;
    case Op::Intel:
        if (!readReport(s, payload.size(), r.intel))
            return false;
        break;
    default:
        return false;
    }
    return ended(s);
}

quint64 ResponseId(const QByteArray &payload)
{
    QDataStream s(payload);
    s.setVersion(kVersion);
    quint64 id = 0;
    s >> id;
    // 0 can stand for unreadable because the client numbers its requests from 1.
    return s.status() == QDataStream::Ok ? id : 0;
}

QByteArray Frame(const QByteArray &payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    // A Worlds request has a payload of 9 bytes, so its frame is 13 bytes long and starts 00 00 00
    // 09.
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

Take TakeFrame(QByteArray &buffer, QByteArray &payload)
{
    if (buffer.size() < 4)
        return Take::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked before waiting for the data, so an excessive length is refused as soon as its 4
    // bytes are in. The buffer is left as it is, and another call would give the same answer.
    if (length > kMaxFrame)
        return Take::TooLong;
    if (buffer.size() - 4 < qsizetype(length))
        return Take::Incomplete;
    payload = buffer.mid(4, length);
    // What follows stays for the next call, so a caller repeats until Incomplete: 16 bytes holding
    // a frame of 13 leave 3, too few for a length. A length of 0 gives an empty payload.
    buffer.remove(0, 4 + qsizetype(length));
    return Take::Taken;
}

} // namespace HistoryProtocol
