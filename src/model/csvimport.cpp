// The game's map export: one line per player, eight ';'-separated fields,
// Windows-1251, no quoting. Read straight from the file's bytes, on every
// core: the text is cut at line ends, each piece is read into a table of
// its own and the tables are joined in order.

#include "model/ansi.h"
#include "model/map.h"
#include "model/mappedfile.h"
#include "model/loadprogress.h"
#include "model/maplimits.h"
#include "model/parallelread.h"
#include "model/textutil.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFieldCount = 8;

template <typename Ch>
struct Span
{
    const Ch *b = nullptr;
    const Ch *e = nullptr;
    qsizetype size() const { return e - b; }
};

template <typename Ch>
const Ch *findChar(const Ch *b, const Ch *e, Ch c)
{
    if constexpr (sizeof(Ch) == 1) {
        const void *p = std::memchr(b, c, size_t(e - b));
        return p ? static_cast<const Ch *>(p) : e;
    } else {
        return std::find(b, e, c);
    }
}

// Splits [b, e) at `sep` into `count` spans; missing ones are empty.
template <typename Ch>
void splitSpans(const Ch *b, const Ch *e, Ch sep, Span<Ch> *out, int count)
{
    int slot = 0;
    const Ch *p = b;
    while (slot < count) {
        const Ch *q = findChar(p, e, sep);
        out[slot++] = {p, q};
        if (q == e)
            break;
        p = q + 1;
    }
    for (; slot < count; ++slot)
        out[slot] = {e, e};
}

int parseInt(const Span<char> &s) { return ParseIntPrefix(s.b, s.e); }
int parseInt(const Span<char16_t> &s) { return ParseIntPrefix(QStringView(s.b, s.size())); }
double parseDouble(const Span<char> &s) { return ParseDoublePrefix(s.b, s.e); }
double parseDouble(const Span<char16_t> &s) { return ParseDoublePrefix(QStringView(s.b, s.size())); }

template <typename Ch>
bool isBlankLine(const Ch *b, const Ch *e)
{
    return e == b || (e - b == 1 && *b == Ch('\r'));
}

// Texts of the file as UTF-16: bytes are decoded into a scratch buffer,
// UTF-16 input is read in place.
class Decoder
{
public:
    QStringView operator()(const Span<char16_t> &s) { return QStringView(s.b, s.size()); }
    QStringView operator()(const Span<char> &s)
    {
        if (m_buffer.size() < size_t(s.size()))
            m_buffer.resize(size_t(s.size()));
        FromAnsi(s.b, s.size(), m_buffer.data());
        return QStringView(m_buffer.data(), s.size());
    }

private:
    std::u16string m_buffer;
};

// Cell infos are mostly one or two characters ("1" .. "20"): those are
// looked up by their packed characters before the table's hash index.
class ShortInfos
{
public:
    explicit ShortInfos(PlayerTable &table) : m_table(table) { m_slots.fill(Slot{~quint64(0), 0}); }

    quint32 Intern(QStringView text)
    {
        if (text.size() > 3)
            return m_table.InternInfo(text);
        quint64 key = quint64(text.size()) << 48;
        for (qsizetype i = 0; i < text.size(); ++i)
            key |= quint64(text.utf16()[i]) << (16 * i);
        Slot &slot = m_slots[size_t((key * 0x9E3779B97F4A7C15ull) >> 56)];
        if (slot.key != key)
            slot = Slot{key, m_table.InternInfo(text)};
        return slot.index;
    }

private:
    struct Slot
    {
        quint64 key;
        quint32 index;
    };
    PlayerTable &m_table;
    std::array<Slot, 256> m_slots;
};

// A mapped file's pages are let go behind the reader in steps of this size,
// so that a big file never sits in memory whole beside its map.
constexpr qsizetype kReleaseStep = 4 << 20;

// How often a reader says how far it has got and looks whether to stop.
constexpr qsizetype kProgressStep = 1 << 20;

bool cancelled(const LoadProgress *progress) { return progress && progress->Cancelled(); }

// Stops early, with the table half read, when `progress` asks it to.
template <typename Ch>
void parseLines(const Ch *begin, const Ch *end, PlayerTable &out, const MappedFile *source = nullptr,
                LoadProgress *progress = nullptr)
{
    const Ch *released = begin;
    const Ch *reported = begin;
    Decoder text;
    ShortInfos shortInfos(out);
    Span<Ch> fields[kFieldCount];
    Span<Ch> parts[kCellsPerUser];
    std::array<quint32, kCellsPerUser> cells;
    std::array<quint32, kCellsPerUser> infos;
    for (const Ch *p = begin; p < end;) {
        const Ch *eol = findChar(p, end, Ch('\n'));
        const Ch *next = eol == end ? end : eol + 1;
        // Blank lines carry no player; a last line without a line feed is read.
        if (isBlankLine(p, eol)) {
            p = next;
            continue;
        }
        splitSpans(p, eol, Ch(';'), fields, kFieldCount);

        Span<Ch> ally = fields[4];
        if (ally.size() > 0 && *ally.b == Ch('[')) // the text between the brackets
            ally = {ally.b + 1, ally.size() >= 2 ? ally.e - 1 : ally.b + 1};
        else
            ally = {};
        const quint32 alliance = out.InternAlliance(text(ally));
        splitSpans(fields[2].b, fields[2].e, Ch(','), parts, kCellsPerUser);
        for (int i = 0; i < kCellsPerUser; ++i)
            infos[size_t(i)] = shortInfos.Intern(text(parts[i]));
        splitSpans(fields[3].b, fields[3].e, Ch(','), parts, kCellsPerUser);
        for (int i = 0; i < kCellsPerUser; ++i)
            cells[size_t(i)] = out.CellCode(text(parts[i]));
        out.AppendUser(text(fields[1]), alliance, parseInt(fields[6]), parseDouble(fields[7]), cells, infos);
        p = next;
        if (source && p - released >= kReleaseStep) {
            source->DoneWith(reinterpret_cast<const char *>(released), reinterpret_cast<const char *>(p));
            released = p;
        }
        if (progress && (p - reported) * qsizetype(sizeof(Ch)) >= kProgressStep) {
            progress->Add((p - reported) * qint64(sizeof(Ch)));
            reported = p;
            if (progress->Cancelled())
                return;
        }
    }
    if (progress)
        progress->Add((end - reported) * qint64(sizeof(Ch)));
}

// Room for the players a file of this size likely holds, set aside first
// (untouched room costs no memory) so that the table rarely grows.
void reserveFor(PlayerTable &users, qint64 fileSize)
{
    users.reserve(size_t(std::min<qint64>(fileSize / 48, 1 << 24)));
}

// Reads [begin, end) and appends its players to `out` in order. The tables
// of the other threads' pieces are kept from call to call with their room.
template <typename Ch>
void parseParallel(const Ch *begin, const Ch *end, PlayerTable &out, std::vector<PlayerTable> &pieces,
                   const MappedFile *source = nullptr, LoadProgress *progress = nullptr)
{
    const qsizetype threads = ThreadsForBytes((end - begin) * qsizetype(sizeof(Ch)));
    if (threads == 1) {
        parseLines(begin, end, out, source, progress);
        return;
    }
    // Cut points just after a line feed.
    std::vector<const Ch *> cuts{begin};
    for (qsizetype t = 1; t < threads; ++t) {
        const Ch *p = std::max(cuts.back(), begin + (end - begin) * t / threads);
        p = findChar(p, end, Ch('\n'));
        cuts.push_back(p == end ? end : p + 1);
    }
    cuts.push_back(end);
    if (pieces.size() < size_t(threads - 1))
        pieces.resize(size_t(threads - 1));
    for (qsizetype t = 1; t < threads; ++t)
        reserveFor(pieces[size_t(t - 1)], (cuts[size_t(t + 1)] - cuts[size_t(t)]) * qint64(sizeof(Ch)));

    ReadPiecesSideBySide(size_t(threads), out, pieces,
                         [&](size_t p, PlayerTable &table) { parseLines(cuts[p], cuts[p + 1], table, source, progress); });
}

void adopt(CQVMap &map, PlayerTable &&users)
{
    map.Clear();
    map.m_vecUsers = std::move(users);
    map.RebuildAlliances();
    map.RebuildHouses();
}

template <typename Ch>
void importLines(CQVMap &map, const Ch *begin, const Ch *end)
{
    PlayerTable users;
    std::vector<PlayerTable> pieces;
    parseParallel(begin, end, users, pieces);
    adopt(map, std::move(users));
}

// The file is read in blocks that end with whole lines; each block is read
// into the new table and let go before the next, so that the file's bytes
// are never held beside the whole map.
constexpr qint64 kBlockSize = 16 << 20;

// A NUL byte anywhere: no export holds one. Zeros in a file are a file cut
// short and extended (a sparse tail) or written over while it was read.
bool holdsNul(const char *b, const char *e) { return std::memchr(b, 0, size_t(e - b)) != nullptr; }

QString changedMessage(const QString &path)
{
    return QStringLiteral("Cannot read %1: the file changed while it was read").arg(path);
}

// Why the file ends the import after this block, read from `total` on:
// empty when it does not. Only the start is looked at for the kind
// (signatures in the first block), NUL bytes anywhere.
QString blockRefused(const QString &path, QByteArrayView block, qint64 total, size_t players)
{
    if (total < kTextCheckBytes) {
        const QString kind = NotTextKind(block.first(std::min(block.size(), kTextCheckBytes - total)), total == 0);
        if (!kind.isEmpty())
            return NotAMapMessage(path, kind);
    }
    if (holdsNul(block.data(), block.data() + block.size()))
        return NotAMapMessage(path, NulBytesKind());
    if (total + block.size() > kMaxMapFileBytes) // also ends /dev/zero and endless pipes
        return MapFileTooLargeMessage(path);
    if (players > size_t(kMaxPlayers))
        return TooManyPlayersMessage();
    return QString();
}

// Reads the whole lines of a block; the line left open goes on in `partial`.
void parseBlock(QByteArrayView block, QByteArray &partial, PlayerTable &users, std::vector<PlayerTable> &pieces,
                LoadProgress *progress)
{
    const qsizetype lastLf = block.lastIndexOf('\n');
    if (lastLf < 0) {
        partial += block;
        return;
    }
    // The line begun in the last block ends at this block's first line feed.
    qsizetype from = 0;
    if (!partial.isEmpty()) {
        from = block.indexOf('\n') + 1;
        partial += block.first(from);
        parseParallel(partial.constData(), partial.constData() + partial.size(), users, pieces, nullptr, progress);
    }
    parseParallel(block.data() + from, block.data() + lastLf + 1, users, pieces, nullptr, progress);
    partial = block.sliced(lastLf + 1).toByteArray();
}

// A regular file, read where it lies.
bool importMapped(CQVMap &map, const MappedFile &file, const QString &path, QString *error, LoadProgress *progress)
{
    const QByteArrayView bytes(file.data(), file.size());
    if (const QString why = blockRefused(path, bytes.first(std::min(bytes.size(), kTextCheckBytes)), 0, 0);
        !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    if (file.size() > kMaxMapFileBytes) {
        if (error)
            *error = MapFileTooLargeMessage(path);
        return false;
    }
    if (progress)
        progress->bytesTotal = file.size();
    PlayerTable users;
    reserveFor(users, file.size());
    std::vector<PlayerTable> pieces;
    // In steps that end with whole lines, so that a file of countless tiny
    // lines stops soon after the player bound instead of taking all memory.
    constexpr qsizetype kStep = 32 << 20;
    const char *end = file.data() + file.size();
    for (const char *p = file.data(); p < end;) {
        const char *stop = end;
        if (end - p > kStep) {
            stop = findChar(p + kStep, end, '\n');
            stop = stop == end ? end : stop + 1;
        }
        // Lost pages read as zeros: the shortening is what to say then.
        if (holdsNul(p, stop) && !file.Shrunk()) {
            if (error)
                *error = NotAMapMessage(path, NulBytesKind());
            return false;
        }
        parseParallel(p, stop, users, pieces, &file, progress);
        p = stop;
        if (cancelled(progress)) {
            if (error)
                *error = LoadCancelledText();
            return false;
        }
        if (users.size() > size_t(kMaxPlayers)) {
            if (error)
                *error = TooManyPlayersMessage();
            return false;
        }
    }
    pieces.clear();
    if (file.Shrunk()) {
        if (error)
            *error = QStringLiteral("Cannot read %1: the file was shortened while it was read").arg(path);
        return false;
    }
    if (file.Changed()) {
        if (error)
            *error = changedMessage(path);
        return false;
    }
    adopt(map, std::move(users));
    return true;
}

} // namespace

bool CQVMap::ImportCsvBytes(const QByteArray &bytes)
{
    importLines<char>(*this, bytes.constData(), bytes.constData() + bytes.size());
    return true;
}

bool CQVMap::ImportCsvText(const QString &text)
{
    const auto *b = reinterpret_cast<const char16_t *>(text.constData());
    importLines<char16_t>(*this, b, b + text.size());
    return true;
}

bool CQVMap::ImportCsvFile(const QString &path, QString *error, LoadProgress *progress)
{
    if (MappedFile mapped; mapped.Map(path))
        return importMapped(*this, mapped, path, error, progress);
    // Pipes and devices are read as a stream, block by block.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // A regular file read this way (when it cannot be mapped) must not change meanwhile.
    const std::optional<FileState> before = RegularFileState(file.handle());
    if (progress && before)
        progress->bytesTotal = before->size;
    // The players go into a table of their own: a failed read keeps the map.
    PlayerTable users;
    reserveFor(users, file.size());
    std::vector<PlayerTable> pieces;
    QByteArray partial; // a line that goes on in the next block
    QByteArray block(kBlockSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(block.data(), kBlockSize);
        if (got < 0 || file.error() != QFileDevice::NoError) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        if (got == 0)
            break;
        const QByteArrayView read(block.constData(), got);
        if (const QString why = blockRefused(path, read, total, users.size()); !why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        total += got;
        parseBlock(read, partial, users, pieces, progress);
        if (cancelled(progress)) {
            if (error)
                *error = LoadCancelledText();
            return false;
        }
    }
    if (before && RegularFileState(file.handle()) != before) {
        if (error)
            *error = changedMessage(path);
        return false;
    }
    file.close();
    block = QByteArray();
    parseParallel(partial.constData(), partial.constData() + partial.size(), users, pieces, nullptr, progress);
    pieces.clear();
    if (cancelled(progress)) {
        if (error)
            *error = LoadCancelledText();
        return false;
    }
    if (users.size() > size_t(kMaxPlayers)) {
        if (error)
            *error = TooManyPlayersMessage();
        return false;
    }
    adopt(*this, std::move(users));
    return true;
}
