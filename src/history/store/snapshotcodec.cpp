#include "history/store/snapshotcodec.h"

#include "model/celladdress.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <libdeflate.h>

#include <memory>

namespace {

void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

quint64 zigzag(qint64 v) { return (quint64(v) << 1) ^ quint64(v >> 63); }
qint64 unzigzag(quint64 v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// Reads one stream; every read checks the bounds, a damaged page gives false.
struct Reader
{
    const uchar *p = nullptr;
    const uchar *end = nullptr;
    bool ok = true;

    quint64 Varint()
    {
        // Most values are one byte; the checked loop is for the rest.
        if (p < end && !(*p & 0x80))
            return *p++;
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) {
                ok = false;
                return 0;
            }
            const uchar b = *p++;
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    double Combat(double scale)
    {
        const quint64 tag = Varint();
        if (!(tag & 1))
            return double(unzigzag(tag >> 1)) / scale;
        if (end - p < 8) {
            ok = false;
            return 0.0;
        }
        const quint64 bits = qFromLittleEndian<quint64>(p);
        p += 8;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

constexpr int kStreams = 7;
enum Stream { Names, Flags, Alliances, Ratings, Combats, CellCounts, Cells };
// Which fields a player shares with its record in the base snapshot.
enum SameAsBase : uchar { SameRating = 1, SameCombat = 2, SameAlliance = 4, SameCells = 8 };

bool sameCells(const StoredPlayer &a, const StoredPlayer &b)
{
    return a.cellCount == b.cellCount && std::equal(a.cells, a.cells + a.cellCount, b.cells);
}

constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// A combat rating with at most `decimals` decimals comes back bit for bit
// from the whole number it is stored as.
bool exactAt(double combat, int decimals)
{
    const double scaled = std::round(combat * kScales[decimals]);
    return std::isfinite(scaled) && std::fabs(scaled) < 9.0e15 && scaled / kScales[decimals] == combat;
}

void putCombat(QByteArray &out, double combat, int decimals)
{
    const double scaled = std::round(combat * kScales[decimals]);
    if (exactAt(combat, decimals)) {
        putVarint(out, zigzag(qint64(scaled)) << 1);
        return;
    }
    // Beyond the plain form: the value itself, bit for bit.
    putVarint(out, 1);
    quint64 bits;
    std::memcpy(&bits, &combat, sizeof bits);
    uchar le[8];
    qToLittleEndian(bits, le);
    out.append(reinterpret_cast<const char *>(le), 8);
}

QByteArray encodePage(const StoredPlayer *players, const StoredPlayer *const *bases, qsizetype count)
{
    // The fewest decimals that keep every combat rating of the page: exports
    // often give two, and each unused decimal would cost bits per player.
    int decimals = 0;
    for (qsizetype i = 0; i < count && decimals < 4; ++i)
        while (decimals < 4 && !exactAt(players[i].combat, decimals)
               && exactAt(players[i].combat, 4))
            ++decimals;
    std::array<QByteArray, kStreams> s;
    qint64 previous = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const StoredPlayer &p = players[i];
        putVarint(s[Names], quint64(p.name - previous));
        previous = p.name;
        const StoredPlayer *b = bases ? bases[i] : nullptr;
        uchar same = 0;
        if (b) {
            same |= b->rating == p.rating ? SameRating : 0;
            // Compared bit for bit: the base gives back exactly what it holds.
            same |= std::memcmp(&b->combat, &p.combat, sizeof p.combat) == 0 ? SameCombat : 0;
            same |= b->alliance == p.alliance ? SameAlliance : 0;
            same |= sameCells(*b, p) ? SameCells : 0;
        }
        if (bases)
            s[Flags].append(char(same));
        if (!(same & SameAlliance))
            putVarint(s[Alliances], quint64(p.alliance));
        if (!(same & SameRating))
            putVarint(s[Ratings], zigzag(p.rating));
        if (!(same & SameCombat))
            putCombat(s[Combats], p.combat, decimals);
        if (!(same & SameCells)) {
            s[CellCounts].append(char(p.cellCount));
            for (int c = 0; c < p.cellCount; ++c)
                putVarint(s[Cells], quint64(p.cells[c]));
        }
    }
    QByteArray raw;
    putVarint(raw, quint64(count));
    putVarint(raw, quint64(decimals));
    putVarint(raw, bases ? 1 : 0);
    for (const QByteArray &stream : s)
        putVarint(raw, quint64(stream.size()));
    for (const QByteArray &stream : s)
        raw += stream;
    return raw;
}

// The streams of a raw page, each with its own bounds.
struct Page
{
    quint64 count = 0;
    double scale = 1.0;
    bool delta = false;
    std::array<Reader, kStreams> streams;
};

bool openPage(const QByteArray &raw, Page &page)
{
    quint64 &count = page.count;
    double &scale = page.scale;
    bool &delta = page.delta;
    std::array<Reader, kStreams> &streams = page.streams;
    Reader head{reinterpret_cast<const uchar *>(raw.constData()),
                reinterpret_cast<const uchar *>(raw.constData()) + raw.size()};
    count = head.Varint();
    const quint64 decimals = head.Varint();
    if (decimals > 4)
        return false;
    scale = kScales[decimals];
    const quint64 kind = head.Varint();
    if (kind > 1)
        return false;
    delta = kind == 1;
    std::array<quint64, kStreams> lengths{};
    for (quint64 &n : lengths)
        n = head.Varint();
    if (!head.ok || count > quint64(raw.size()))
        return false;
    const uchar *at = head.p;
    for (int i = 0; i < kStreams; ++i) {
        if (lengths[size_t(i)] > quint64(head.end - at))
            return false;
        streams[size_t(i)] = Reader{at, at + lengths[size_t(i)]};
        at += lengths[size_t(i)];
    }
    return at == head.end;
}

// One player; fields the flags take from the base come from `base`, which
// may be null only when the caller skips this player.
StoredPlayer readPlayer(Page &page, qint64 name, const StoredPlayer *base, bool &needsBase)
{
    auto &s = page.streams;
    const double scale = page.scale;
    const bool delta = page.delta;
    StoredPlayer p;
    p.name = name;
    uchar same = 0;
    if (delta) {
        Reader &flags = s[Flags];
        if (flags.p >= flags.end) {
            flags.ok = false;
            return p;
        }
        same = *flags.p++;
    }
    needsBase = same != 0;
    StoredPlayer none;
    const StoredPlayer &b = base ? *base : none;
    p.alliance = (same & SameAlliance) ? b.alliance : qint64(s[Alliances].Varint());
    p.rating = (same & SameRating) ? b.rating : qint32(unzigzag(s[Ratings].Varint()));
    p.combat = (same & SameCombat) ? b.combat : s[Combats].Combat(scale);
    if (same & SameCells) {
        p.cellCount = b.cellCount;
        std::copy(b.cells, b.cells + 4, p.cells);
        return p;
    }
    Reader &counts = s[CellCounts];
    if (counts.p >= counts.end) {
        counts.ok = false;
        return p;
    }
    p.cellCount = *counts.p++;
    if (p.cellCount > 4) {
        counts.ok = false;
        return p;
    }
    for (int c = 0; c < p.cellCount; ++c)
        p.cells[c] = qint64(s[Cells].Varint());
    return p;
}

bool allOk(const std::array<Reader, kStreams> &s)
{
    for (const Reader &r : s)
        if (!r.ok)
            return false;
    return true;
}

} // namespace

qint64 EncodeSnapshotCell(const QString &address, qint64 (*textId)(const QString &, void *), void *context)
{
    if (const auto packed = PackSnapshotCell(address))
        return *packed << 1;
    return (textId(address, context) << 1) | 1;
}

QString DecodeSnapshotCell(qint64 code, qint64 *textId)
{
    if (code & 1) {
        *textId = code >> 1;
        return QString();
    }
    *textId = -1;
    return SnapshotCellText(code >> 1);
}

std::vector<EncodedPage> EncodePages(const std::vector<StoredPlayer> &sorted, int pageSize,
                                     const std::vector<const StoredPlayer *> &bases)
{
    std::vector<EncodedPage> pages;
    size_t start = 0;
    while (start < sorted.size()) {
        size_t end = std::min(sorted.size(), start + size_t(pageSize));
        // A name never spans two pages: its first record is then found in
        // the page it starts.
        while (end < sorted.size() && sorted[end].name == sorted[end - 1].name)
            ++end;
        EncodedPage page;
        page.firstName = sorted[start].name;
        page.players = qint32(end - start);
        page.raw = encodePage(sorted.data() + start, bases.empty() ? nullptr : bases.data() + start,
                              qsizetype(end - start));
        pages.push_back(std::move(page));
        start = end;
    }
    return pages;
}

namespace {

// libdeflate's (de)compressors are not shared between threads; each thread
// keeps one for its life, as pages are read by the thousand.
struct DeflateHandles
{
    libdeflate_compressor *compressor = nullptr;
    libdeflate_decompressor *decompressor = nullptr;
    ~DeflateHandles()
    {
        libdeflate_free_compressor(compressor);
        libdeflate_free_decompressor(decompressor);
    }
};

DeflateHandles &deflateHandles()
{
    thread_local DeflateHandles handles;
    return handles;
}

// Level 9 of libdeflate packs as tight as zlib's 9 and runs faster.
constexpr int PageCompressionLevel = 9;

} // namespace

// The stored form stays what qCompress wrote (the expanded size, big-endian,
// then a zlib stream), so histories written before read the same.
QByteArray CompressPage(const QByteArray &raw)
{
    DeflateHandles &h = deflateHandles();
    if (!h.compressor)
        h.compressor = libdeflate_alloc_compressor(PageCompressionLevel);
    if (!h.compressor)
        return qCompress(raw, 9);
    const size_t bound = libdeflate_zlib_compress_bound(h.compressor, size_t(raw.size()));
    QByteArray out(qsizetype(4 + bound), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(raw.size()), out.data());
    const size_t written = libdeflate_zlib_compress(h.compressor, raw.constData(), size_t(raw.size()),
                                                    out.data() + 4, bound);
    if (written == 0)
        return qCompress(raw, 9);
    out.truncate(qsizetype(4 + written));
    return out;
}

bool ExpandPage(const QByteArray &stored, QByteArray &raw, qsizetype maxBytes)
{
    // qCompress puts the expanded size first, big-endian.
    if (stored.size() < 4)
        return false;
    const quint32 claimed = qFromBigEndian<quint32>(stored.constData());
    if (qsizetype(claimed) > maxBytes)
        return false;
    raw.clear();
    if (claimed == 0)
        return false;
    DeflateHandles &h = deflateHandles();
    if (!h.decompressor)
        h.decompressor = libdeflate_alloc_decompressor();
    if (!h.decompressor)
        return false;
    raw.resize(qsizetype(claimed));
    size_t size = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress(h.decompressor, stored.constData() + 4,
                                                            size_t(stored.size() - 4), raw.data(),
                                                            claimed, &size);
    if (rc != LIBDEFLATE_SUCCESS || size != claimed) {
        raw.clear();
        return false;
    }
    return true;
}

bool DecodePage(const QByteArray &raw, std::vector<StoredPlayer> &out, const BaseLookup &base)
{
    Page page;
    if (!openPage(raw, page))
        return false;
    auto &s = page.streams;
    qint64 name = 0;
    for (quint64 i = 0; i < page.count; ++i) {
        name += qint64(s[Names].Varint());
        const StoredPlayer *b = page.delta ? base(name) : nullptr;
        bool needsBase = false;
        out.push_back(readPlayer(page, name, b, needsBase));
        if (!allOk(s) || (needsBase && !b))
            return false;
    }
    return true;
}

bool FindInPage(const QByteArray &raw, qint64 wanted, StoredPlayer &out, const StoredPlayer *base)
{
    Page page;
    if (!openPage(raw, page))
        return false;
    auto &s = page.streams;
    qint64 name = 0;
    for (quint64 i = 0; i < page.count; ++i) {
        name += qint64(s[Names].Varint());
        if (!s[Names].ok || name > wanted)
            return false;
        // Players before it are read and dropped: the streams have no index.
        bool needsBase = false;
        StoredPlayer p = readPlayer(page, name, name == wanted ? base : nullptr, needsBase);
        if (!allOk(s))
            return false;
        if (name == wanted) {
            if (needsBase && !base)
                return false;
            out = p;
            return true;
        }
    }
    return false;
}
