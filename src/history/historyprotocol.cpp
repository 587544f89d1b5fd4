#include "history/historyprotocol.h"

#include <QIODevice>
#include <QtEndian>

namespace HistoryProtocol {

namespace {

QDataStream &operator<<(QDataStream &s, const OleDateTime &t)
{
    return s << t.GetDays() << qint32(t.GetStatus());
}

QDataStream &operator>>(QDataStream &s, OleDateTime &t)
{
    double days = 0;
    qint32 status = 0;
    s >> days >> status;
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

constexpr QDataStream::Version kVersion = QDataStream::Qt_6_0;

// A count read off the wire, trusted only as far as the message can hold
// that many items of at least `minBytes` each.
bool readCount(QDataStream &s, qsizetype payloadSize, qint64 minBytes, quint32 &count)
{
    s >> count;
    if (s.status() != QDataStream::Ok || qint64(count) * minBytes > payloadSize) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

bool ended(const QDataStream &s) { return s.status() == QDataStream::Ok && s.atEnd(); }

} // namespace

QByteArray Encode(const Request &r)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(kVersion);
    s << r.id << quint8(r.op);
    switch (r.op) {
    case Op::Record:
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
    }
    return bytes;
}

bool Decode(const QByteArray &payload, Request &r)
{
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
    default:
        return false;
    }
    return ended(s);
}

bool Decode(QByteArray &&payload, Request &r)
{
    constexpr qsizetype kOpAt = 8;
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
    const quint32 length = qFromBigEndian<quint32>(payload.constData() + at);
    if (length == 0xffffffffu)
        return payload.size() == at + 4;
    if (payload.size() - at - 4 != qsizetype(length))
        return false;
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
    }
    return bytes;
}

bool Decode(const QByteArray &payload, Op op, Response &r)
{
    r = Response();
    QDataStream s(payload);
    s.setVersion(kVersion);
    s >> r.id >> r.ok >> r.error >> r.notice;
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
    return s.status() == QDataStream::Ok ? id : 0;
}

QByteArray Frame(const QByteArray &payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

Take TakeFrame(QByteArray &buffer, QByteArray &payload)
{
    if (buffer.size() < 4)
        return Take::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxFrame)
        return Take::TooLong;
    if (buffer.size() - 4 < qsizetype(length))
        return Take::Incomplete;
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + qsizetype(length));
    return Take::Taken;
}

} // namespace HistoryProtocol
