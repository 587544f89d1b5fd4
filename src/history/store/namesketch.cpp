/*
 * Samples a set of names by hash so that two large sets can be compared cheaply. Start fixes the
 * sampling rate from the player count, Add keeps the hashes that pass it, and Finish sorts them,
 * which both the delta coding in Encode and the merge in Shared depend on. Decode rebuilds a
 * sketch from Encode's bytes.
 */
#include "history/store/namesketch.h"

#include <algorithm>

namespace {

// FNV-1a over the UTF-16 units, folded to 32 bits: stable across builds,
// since the sketches are stored.
quint32 nameHash(QStringView name)
{
    quint64 h = 14695981039346656037ull;
    for (QChar c : name) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return quint32(h ^ (h >> 32));
}

// Shifting a 32-bit value by 32 is undefined, so that case gets the full mask directly.
quint32 lowMask(int shift) { return shift >= 32 ? ~0u : (1u << shift) - 1; }

void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        // The cast keeps the low byte, whose top bit means more follow: 300 becomes AC 02.
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool getVarint(const uchar *&p, const uchar *end, quint64 &v)
{
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        const uchar b = *p++;
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

void NameSketch::Start(qint64 playerCount)
{
    *this = NameSketch();
    players = playerCount;
    // One name in 2^shift is kept on average: 1,000,000 players give shift 8, about 3,906 hashes.
    while ((players >> shift) > kTarget)
        ++shift;
}

void NameSketch::Add(QStringView name)
{
    const quint32 h = nameHash(name);
    if ((h & lowMask(shift)) == 0)
        hashes.push_back(h);
}

void NameSketch::Finish()
{
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

QByteArray NameSketch::Encode() const
{
    QByteArray out;
    putVarint(out, quint64(shift));
    putVarint(out, quint64(players));
    putVarint(out, hashes.size());
    quint32 previous = 0;
    for (quint32 h : hashes) {
        putVarint(out, h - previous);
        previous = h;
    }
    return out;
}

bool NameSketch::Decode(const QByteArray &bytes, NameSketch &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *end = p + bytes.size();
    quint64 shift = 0, players = 0, count = 0;
    // Each hash takes at least one byte, so a larger count is refused before it can size the
    // reserve.
    if (!getVarint(p, end, shift) || !getVarint(p, end, players) || !getVarint(p, end, count) || shift > 32
        || count > quint64(bytes.size()))
        return false;
    out = NameSketch();
    out.shift = int(shift);
    out.players = qint64(players);
    out.hashes.reserve(count);
    quint64 value = 0, step = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (!getVarint(p, end, step))
            return false;
        value += step;
        out.hashes.push_back(quint32(value));
    }
    // Trailing bytes also count as failure.
    return p == end;
}

qint64 NameSketch::Shared(const NameSketch &a, const NameSketch &b)
{
    const int shift = std::max(a.shift, b.shift);
    const quint32 mask = lowMask(shift);
    qint64 both = 0;
    auto i = a.hashes.begin(), j = b.hashes.begin();
    while (i != a.hashes.end() && j != b.hashes.end()) {
        // The sketch with the smaller shift holds hashes the other would have dropped; skip them
        // so both are sampled alike.
        if ((*i & mask) != 0) {
            ++i;
        } else if ((*j & mask) != 0) {
            ++j;
        } else if (*i == *j) {
            ++both;
            ++i;
            ++j;
        } else if (*i < *j) {
            ++i;
        } else {
            ++j;
        }
    }
    // Scale the sample back up, capped at the smaller map: 1,000 matches at shift 8 estimate
    // 256,000 names.
    return std::min(both << shift, std::min(a.players, b.players));
}
