#pragma once

#include "history/historytypes.h"
#include "history/intelreport.h"
#include "platform/filestamp.h"

#include <QByteArray>
#include <QDataStream>

#include <optional>

// What the window and its history helper (kestrix-history) say to each other
// over the helper's standard input and output: frames of a 32-bit big-endian
// length and that many bytes, each one QDataStream message. A length above
// kMaxFrame ends the conversation; nothing is allocated from a length alone.
namespace HistoryProtocol {

// A map of the largest size the program reads, plus room for the message.
constexpr quint32 kMaxFrame = (1u << 30) + (1u << 20);

enum class Op : quint8 { Record = 1, Snapshots = 2, LoadSnapshot = 3, Curve = 4, Worlds = 5, RenameWorld = 6, MoveSnapshot = 7, Intel = 8, CancelIntel = 9 };

// Where a map to record comes from: a file the window read, or the window's
// own map handed over as document bytes.
enum class Source : quint8 { CsvFile = 1, DocumentFile = 2, DocumentBytes = 3 };

struct Request
{
    quint64 id = 0;
    Op op = Op::Snapshots;
    QString world;         // Record (a label when joining), Snapshots, Curve, RenameWorld (from), MoveSnapshot (to)
    bool join = false;     // Record: joins the world the map shares most players with
    QString newName;       // RenameWorld
    OleDateTime time;        // Record
    Source source = Source::CsvFile;
    QString path;          // Record from a file
    FileStamp stamp;       // Record from a file: the file as the window read it (none: not checked)
    QByteArray bytes;      // Record from document bytes
    qint64 snapshot = 0;   // LoadSnapshot, MoveSnapshot
    QString player;        // Curve
    IntelOptions intel;    // Intel (its `groups` pointer is not sent: see `groups`)
    unsigned questions = 0; // Intel: IntelQuestion bits
    // Intel: the document's colour groups, the coalitions; none: no group questions.
    std::optional<GroupMemberLists> groups;
    quint64 cancelUpTo = 0; // CancelIntel: the Intel requests of ids up to this one stop
};

struct Response
{
    quint64 id = 0;
    bool ok = false;
    QString error;
    QString notice; // a damaged history was set aside (said once)
    // Record
    RecordResult result = RecordResult::Failed;
    qint64 snapshot = -1;
    QString world; // the world recorded in
    bool sourceChanged = false; // Record from a file: it is no longer what the window read
    // Worlds
    std::vector<WorldInfo> worlds;
    // Snapshots
    std::vector<SnapshotInfo> snapshots;
    // LoadSnapshot: the snapshot as document bytes
    QByteArray bytes;
    // Curve
    std::vector<CurvePoint> curve;
    // Intel
    IntelReport intel;
};

QByteArray Encode(const Request &request);
QByteArray Encode(const Response &response, Op op);
// False when the payload is not a well-formed message.
bool Decode(const QByteArray &payload, Request &request);
// The same, keeping a recording's document bytes in the payload's own array
// (no second copy of a frame of a gigabyte).
bool Decode(QByteArray &&payload, Request &request);
bool Decode(const QByteArray &payload, Op op, Response &response);
// The id a response payload answers, to find its request; 0 if unreadable.
quint64 ResponseId(const QByteArray &payload);

// Frames: `payload` with its length in front.
QByteArray Frame(const QByteArray &payload);
enum class Take { Incomplete, Taken, TooLong };
// Takes the first whole frame off the front of `buffer`.
Take TakeFrame(QByteArray &buffer, QByteArray &payload);

} // namespace HistoryProtocol
