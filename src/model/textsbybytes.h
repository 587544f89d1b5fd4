#pragma once

#include "model/bigarray.h"
#include "model/flatindex.h"

#include <QtGlobal>

#include <climits>
#include <cstring>
#include <new>

// A hash of a text's bytes for FlatIndex.
inline size_t BytesHash(const char *data, size_t size)
{
    quint64 h = quint64(size) * 0x9E3779B97F4A7C15ull;
    while (size >= 8) {
        quint64 w;
        std::memcpy(&w, data, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        data += 8;
        size -= 8;
    }
    quint64 w = 0;
    if (size > 0)
        std::memcpy(&w, data, size);
    h = (h ^ w) * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 29));
}

// PackTableCell of the plain address at the start of [p, e), in code-page
// bytes (digits and dots are the same in every code page); `stop` is set
// after its third number. 0 when none is there or it does not fit.
inline quint32 PackTableCellPrefix(const char *p, const char *e, const char *&stop)
{
    quint64 numbers[3];
    for (int k = 0; k < 3; ++k) {
        const char *first = p;
        quint64 value = 0;
        while (p < e && quint8(*p - '0') < 10)
            value = value * 10 + quint64(*p++ - '0');
        const qsizetype digits = p - first;
        if (digits == 0 || digits > 12 || (digits > 1 && *first == '0'))
            return 0;
        numbers[k] = value;
        if (k < 2) {
            if (p == e || *p != '.')
                return 0;
            ++p;
        }
    }
    stop = p;
    if (numbers[0] > 15 || numbers[1] > 0x7FFFF || numbers[2] > 0xFF)
        return 0;
    return quint32(numbers[0] << 27) | quint32(numbers[1] << 8) | quint32(numbers[2]);
}

// PackTableCell of an address's code-page bytes: 0 when it is not plain or
// does not fit, and the table then keeps its text.
inline quint32 PackTableCellBytes(const char *p, const char *e)
{
    const char *stop = p;
    const quint32 code = PackTableCellPrefix(p, e, stop);
    return stop == e ? code : 0;
}

// Texts by their code-page bytes in a file, each with its index in a
// player table's list of texts: a text met again is found without being
// decoded, and its hash and bytes take half the room of its characters.
class TextsByBytes
{
public:
    // Room for about `expected` texts before the index grows.
    explicit TextsByBytes(size_t expected = 1024) : m_index(expected) { m_pool.reserve(expected * 24); }

    static size_t Hash(const char *data, qsizetype size) { return BytesHash(data, size_t(size)); }

    // Lookups miss the cache: a reader brings in the slot, then the text,
    // for a few texts ahead of looking them up.
    void PrefetchSlot(size_t hash) const { m_index.Prefetch(hash); }
    void PrefetchText(size_t hash) const
    {
        if (const qsizetype at = m_index.FirstPosition(hash); at >= 0)
            __builtin_prefetch(m_pool.data() + at);
    }

    // The table's index of the text whose bytes these are; `intern` interns
    // a new one and returns its index.
    template <typename Intern>
    quint32 Find(size_t hash, const char *data, qsizetype size, Intern &&intern)
    {
        const qsizetype next = qsizetype(m_pool.size());
        const qsizetype at = m_index.FindOrInsert(hash, next, [&](qsizetype place) {
            return sizeAt(place) == size && (size == 0 || std::memcmp(m_pool.data() + place + 8, data, size_t(size)) == 0);
        });
        if (at != next) {
            quint32 index;
            std::memcpy(&index, m_pool.data() + at + 4, 4);
            return index;
        }
        if (m_pool.size() + size_t(size) + 8 > size_t(INT32_MAX)) // places stay below 2^31
            throw std::bad_alloc();
        const quint32 index = intern();
        const quint32 length = quint32(size);
        m_pool.resize(m_pool.size() + 8 + size_t(size));
        std::memcpy(m_pool.data() + next, &length, 4);
        std::memcpy(m_pool.data() + next + 4, &index, 4);
        if (size > 0)
            std::memcpy(m_pool.data() + next + 8, data, size_t(size));
        return index;
    }

private:
    qsizetype sizeAt(qsizetype place) const
    {
        quint32 length;
        std::memcpy(&length, m_pool.data() + place, 4);
        return qsizetype(length);
    }

    BigArray<char> m_pool; // each text: its length, its index in the table, its bytes
    FlatIndex m_index;
};
