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
#include "model/textsbybytes.h"
#include "model/textutil.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// looked up by their packed characters (bytes as they are in the file)
// before the table's hash index, and decoded only when new.
class ShortInfos
{
public:
    explicit ShortInfos(PlayerTable &table) : m_table(table) { m_slots.fill(Slot{~quint64(0), 0}); }

    template <typename Ch>
    quint32 Intern(const Span<Ch> &info, Decoder &text)
    {
        // Up to 7 bytes, or 3 UTF-16 units, and the length above them.
        constexpr qsizetype kMost = sizeof(Ch) == 1 ? 7 : 3;
        if (info.size() > kMost)
            return m_table.InternInfo(text(info));
        quint64 key = quint64(info.size()) << 56;
        for (qsizetype i = 0; i < info.size(); ++i)
            key |= quint64(std::make_unsigned_t<Ch>(info.b[i])) << (8 * sizeof(Ch) * size_t(i));
        Slot &slot = m_slots[size_t((key * 0x9E3779B97F4A7C15ull) >> 56)];
        if (slot.key != key)
            slot = Slot{key, m_table.InternInfo(text(info))};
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


// Splits a short field at ',' into its four parts (as splitSpans does).
template <typename Ch>
void splitParts(const Ch *b, const Ch *e, Span<Ch> *out)
{
    int slot = 0;
    const Ch *from = b;
    for (const Ch *p = b; p < e && slot < kCellsPerUser - 1; ++p) {
        if (*p == Ch(',')) {
            out[slot++] = {from, p};
            from = p + 1;
        }
    }
    if (slot < kCellsPerUser - 1) {
        out[slot++] = {from, e};
        for (; slot < kCellsPerUser; ++slot)
            out[slot] = {e, e};
        return;
    }
    // The last part ends at the next ',' or the field's end.
    const Ch *p = from;
    while (p < e && *p != Ch(','))
        ++p;
    out[slot] = {from, p};
}

// The cells of a field of addresses (split at ',' as splitSpans does,
// four at most): a plain address is packed as its bytes are met, any other
// is kept by the table from its text.
void readCells(const Span<char16_t> &field, PlayerTable &out, Decoder &text, std::array<quint32, kCellsPerUser> &cells)
{
    Span<char16_t> parts[kCellsPerUser];
    splitParts(field.b, field.e, parts);
    for (int i = 0; i < kCellsPerUser; ++i)
        cells[size_t(i)] = out.CellCode(text(parts[i]));
}
void readCells(const Span<char> &field, PlayerTable &out, Decoder &text, std::array<quint32, kCellsPerUser> &cells)
{
    const char *p = field.b;
    const char *e = field.e;
    int i = 0;
    for (; i < kCellsPerUser; ++i) {
        const char *stop = p;
        quint32 code = PackTableCellPrefix(p, e, stop);
        if (code == 0 || (stop < e && *stop != ',')) {
            stop = std::find(p, e, ',');
            code = out.CellCode(text(Span<char>{p, stop}));
        }
        cells[size_t(i)] = code;
        if (stop == e)
            break;
        p = stop + 1;
    }
    for (++i; i < kCellsPerUser; ++i)
        cells[size_t(i)] = 0; // missing: empty
}

// A mapped file's pages are let go behind the reader in steps of this size,
// so that a big file never sits in memory whole beside its map.
constexpr qsizetype kReleaseStep = 4 << 20;

// How often a reader says how far it has got and looks whether to stop.
constexpr qsizetype kProgressStep = 1 << 20;

bool cancelled(const LoadProgress *progress) { return progress && progress->Cancelled(); }

// The next line from `p`: its end (before the line feed) and where the
// line after it begins. Blank lines carry no player; a last line without a
// line feed is read.
template <typename Ch>
struct Line
{
    const Ch *end;
    const Ch *next;
    bool blank;
};
template <typename Ch>
Line<Ch> lineAt(const Ch *p, const Ch *end)
{
    const Ch *eol = findChar(p, end, Ch('\n'));
    return {eol, eol == end ? end : eol + 1, isBlankLine(p, eol)};
}

// The next line from `p` (as lineAt gives it) and the spans of its first
// `count` fields (as splitSpans gives them), found in one pass.
template <typename Ch>
Line<Ch> splitLine(const Ch *p, const Ch *end, Span<Ch> *fields, int count)
{
    const Line<Ch> line = lineAt(p, end);
    if (!line.blank)
        splitSpans(p, line.end, Ch(';'), fields, count);
    return line;
}

#if defined(__SSE2__)
// Bytes are looked at sixteen at a time for both the separators and the line feed.
template <>
Line<char> splitLine(const char *p, const char *end, Span<char> *fields, int count)
{
    int slot = 0;
    const char *from = p;
    const char *q = p;
    const char *eol = end;
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (;;) {
        if (end - q < 16) {
            for (; q < end && *q != '\n'; ++q) {
                if (*q == ';' && slot < count) {
                    fields[slot++] = {from, q};
                    from = q + 1;
                }
            }
            eol = q;
            break;
        }
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
        unsigned semi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolon)));
        if (lf)
            semi &= (lf & (0u - lf)) - 1; // those before the line feed
        for (; semi && slot < count; semi &= semi - 1) {
            const char *at = q + __builtin_ctz(semi);
            fields[slot++] = {from, at};
            from = at + 1;
        }
        if (lf) {
            eol = q + __builtin_ctz(lf);
            break;
        }
        q += 16;
    }
    if (slot < count)
        fields[slot++] = {from, eol};
    for (; slot < count; ++slot)
        fields[slot] = {eol, eol};
    return {eol, eol == end ? end : eol + 1, isBlankLine(p, eol)};
}
#endif

// A line's alliance (from its fields): the text between the square
// brackets of its fifth field, empty without them.
template <typename Ch>
Span<Ch> allianceOf(const Span<Ch> &field)
{
    if (field.size() > 0 && *field.b == Ch('['))
        return {field.b + 1, field.size() >= 2 ? field.e - 1 : field.b + 1};
    return {field.b, field.b};
}

// How far the alliances of a piece are read: the other half lets the
// file's pages go only behind both.
template <typename Ch>
using ReadUpTo = std::atomic<const Ch *>;

// The players' alliances of [begin, end), appended in order. Most names
// come again and again: a name is looked up by its bytes, a few lines
// ahead of using it, and decoded only when new.
void readAlliances(const char *begin, const char *end, PlayerTable &out, TextsByBytes &known,
                   ReadUpTo<char> &readUpTo, const LoadProgress *progress)
{
    constexpr int kBatch = 16;
    Span<char> names[kBatch];
    size_t hashes[kBatch];
    Span<char> fields[5];
    Decoder text;
    const char *checked = begin;
    for (const char *p = begin; p < end;) {
        int n = 0;
        while (n < kBatch && p < end) {
            const Line<char> line = splitLine(p, end, fields, 5);
            if (!line.blank) {
                names[n] = allianceOf(fields[4]);
                hashes[n] = TextsByBytes::Hash(names[n].b, names[n].size());
                known.PrefetchSlot(hashes[n]);
                ++n;
            }
            p = line.next;
        }
        for (int j = 0; j < n; ++j)
            known.PrefetchText(hashes[j]);
        for (int j = 0; j < n; ++j) {
            const Span<char> &a = names[j];
            out.AppendAlliance(known.Find(hashes[j], a.b, a.size(), [&] { return out.InternAlliance(text(a)); }));
        }
        readUpTo.store(p, std::memory_order_release);
        if (p - checked >= kProgressStep) {
            checked = p;
            if (cancelled(progress))
                return;
        }
    }
}

// Text read in place has no bytes to look names up by.
void readAlliances(const char16_t *begin, const char16_t *end, PlayerTable &out, TextsByBytes &,
                   ReadUpTo<char16_t> &readUpTo, const LoadProgress *)
{
    Span<char16_t> fields[5];
    for (const char16_t *p = begin; p < end;) {
        const Line<char16_t> line = splitLine(p, end, fields, 5);
        if (!line.blank) {
            const Span<char16_t> a = allianceOf(fields[4]);
            out.AppendAlliance(out.InternAlliance(QStringView(a.b, a.size())));
        }
        p = line.next;
    }
    readUpTo.store(end, std::memory_order_release);
}

// Everything of the players of [begin, end) but their alliances, appended
// in order. Stops early, with the table half read, when `progress` asks it
// to. The pages of `source` are let go behind this half and the alliances'.
template <typename Ch>
void readDetails(const Ch *begin, const Ch *end, PlayerTable &out, const ReadUpTo<Ch> &alliancesUpTo,
                 const MappedFile *source, LoadProgress *progress)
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
        const Line<Ch> line = splitLine(p, end, fields, kFieldCount);
        if (line.blank) {
            p = line.next;
            continue;
        }
        splitParts(fields[2].b, fields[2].e, parts);
        for (int i = 0; i < kCellsPerUser; ++i)
            infos[size_t(i)] = shortInfos.Intern(parts[i], text);
        readCells(fields[3], out, text, cells);
        out.AppendAllButAlliance(text(fields[1]), parseInt(fields[6]), parseDouble(fields[7]), cells, infos);
        p = line.next;
        if (source && p - released >= kReleaseStep) {
            const Ch *behind = std::min(p, alliancesUpTo.load(std::memory_order_acquire));
            if (behind - released >= kReleaseStep) {
                source->DoneWith(reinterpret_cast<const char *>(released), reinterpret_cast<const char *>(behind));
                released = behind;
            }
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
size_t playersFor(qint64 fileSize) { return size_t(std::min<qint64>(fileSize / 48, 1 << 24)); }
void reserveFor(PlayerTable &users, qint64 fileSize) { users.reserve(playersFor(fileSize)); }
// A map has about one alliance for every six players.
// A map has about one alliance for every six players (and playersFor
// counts more players than a file holds).
TextsByBytes alliancesFor(qint64 fileSize) { return TextsByBytes(std::max<size_t>(1024, playersFor(fileSize) / 8)); }

// Reads the maps's lines into player tables, in order, a piece of text at a
// time. Each table is filled by two threads side by side, one for the
// alliances and one for the rest, so that nothing of it is joined
// afterwards; a machine with more cores reads pieces of the text into
// tables of their own, kept from piece to piece with their room, and
// appends them in order.
class CsvReader
{
public:
    CsvReader(PlayerTable &out, qint64 expectedBytes, const MappedFile *source = nullptr,
              LoadProgress *progress = nullptr)
        : m_out(out), m_known(alliancesFor(expectedBytes)), m_source(source), m_progress(progress)
    {
    }

    // Appends the players of [begin, end) to the table.
    template <typename Ch>
    void Read(const Ch *begin, const Ch *end)
    {
        const qsizetype threads = ThreadsForBytes((end - begin) * qsizetype(sizeof(Ch)));
        const qsizetype count = threads / 2; // two threads a piece
        if (count <= 1) {
            readPiece(begin, end, m_out, m_known, threads > 1);
            return;
        }
        // Cut points just after a line feed.
        std::vector<const Ch *> cuts{begin};
        for (qsizetype t = 1; t < count; ++t) {
            const Ch *p = std::max(cuts.back(), begin + (end - begin) * t / count);
            p = findChar(p, end, Ch('\n'));
            cuts.push_back(p == end ? end : p + 1);
        }
        cuts.push_back(end);
        if (m_pieces.size() < size_t(count - 1))
            m_pieces.resize(size_t(count - 1));
        for (qsizetype t = 1; t < count; ++t) {
            const qint64 bytes = (cuts[size_t(t + 1)] - cuts[size_t(t)]) * qint64(sizeof(Ch));
            reserveFor(m_pieces[size_t(t - 1)], bytes);
            m_pieceNames.push_back(alliancesFor(bytes));
        }
        ReadPiecesSideBySide(size_t(count), m_out, m_pieces, [&](size_t p, PlayerTable &table) {
            readPiece(cuts[p], cuts[p + 1], table, p == 0 ? m_known : m_pieceNames[p - 1], true);
        });
        m_pieceNames.clear(); // their tables are emptied
    }

private:
    template <typename Ch>
    void readPiece(const Ch *begin, const Ch *end, PlayerTable &table, TextsByBytes &known, bool twoThreads)
    {
        ReadUpTo<Ch> alliancesUpTo{begin};
        std::exception_ptr failed;
        std::thread worker;
        if (twoThreads) {
            try {
                worker = std::thread([&] {
                    try {
                        readAlliances(begin, end, table, known, alliancesUpTo, m_progress);
                    } catch (...) {
                        failed = std::current_exception();
                    }
                });
            } catch (const std::system_error &) {
                // No thread: both halves here.
            }
        }
        std::exception_ptr own;
        try {
            if (!worker.joinable())
                readAlliances(begin, end, table, known, alliancesUpTo, m_progress);
            readDetails(begin, end, table, alliancesUpTo, m_source, m_progress);
        } catch (...) {
            own = std::current_exception();
        }
        if (worker.joinable())
            worker.join();
        if (own)
            std::rethrow_exception(own);
        if (failed)
            std::rethrow_exception(failed);
        if (m_source)
            m_source->DoneWith(reinterpret_cast<const char *>(begin), reinterpret_cast<const char *>(end));
    }

    PlayerTable &m_out;
    TextsByBytes m_known; // the alliances of m_out
    std::vector<PlayerTable> m_pieces;
    std::vector<TextsByBytes> m_pieceNames;
    const MappedFile *m_source;
    LoadProgress *m_progress;
};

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
    CsvReader reader(users, (end - begin) * qint64(sizeof(Ch)));
    reader.Read(begin, end);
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
void parseBlock(QByteArrayView block, QByteArray &partial, CsvReader &reader)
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
        reader.Read(partial.constData(), partial.constData() + partial.size());
    }
    reader.Read(block.data() + from, block.data() + lastLf + 1);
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
    CsvReader reader(users, file.size(), &file, progress);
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
        reader.Read(p, stop);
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
    CsvReader reader(users, file.size(), nullptr, progress);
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
        parseBlock(read, partial, reader);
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
    reader.Read(partial.constData(), partial.constData() + partial.size());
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
