#pragma once

#include "model/bigarray.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

// A hash index of entries that live elsewhere (in a vector, by position):
// open addressing over a flat array of (hash, position) slots, so that a
// lookup touches one cache line instead of a chain of nodes. The caller
// hashes the key and says, by position, whether an entry equals it.
// A slot is 8 bytes (32 bits of the hash, a 32-bit position): an index of
// a million players costs 16 MiB.
class FlatIndex
{
public:
    explicit FlatIndex(size_t expected = 16)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot());
    }

    size_t size() const { return m_count; }

    // Brings the key's first slot into the cache ahead of a lookup.
    void Prefetch(size_t hash) const { __builtin_prefetch(&m_slots[size_t(quint32(hash)) & (m_slots.size() - 1)]); }
    // The position in the key's first slot (-1 when empty): for bringing in
    // what it names ahead of a lookup.
    qsizetype FirstPosition(size_t hash) const
    {
        return m_slots[size_t(quint32(hash)) & (m_slots.size() - 1)].position;
    }

    // The position of the entry equal to the key, or -1.
    template <typename Equal>
    qsizetype Find(size_t hash, Equal &&equal) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(quint32(hash)) & mask;; i = (i + 1) & mask) {
            const Slot &s = m_slots[i];
            if (s.position < 0)
                return -1;
            if (s.hash == quint32(hash) && equal(qsizetype(s.position)))
                return s.position;
        }
    }

    // The position of the entry equal to the key; when there is none,
    // `position` is recorded for the key and returned.
    template <typename Equal>
    qsizetype FindOrInsert(size_t hash, qsizetype position, Equal &&equal)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(quint32(hash)) & mask;; i = (i + 1) & mask) {
            Slot &s = m_slots[i];
            if (s.position < 0) {
                s = Slot{quint32(hash), qint32(position)};
                ++m_count;
                return position;
            }
            if (s.hash == quint32(hash) && equal(qsizetype(s.position)))
                return s.position;
        }
    }

private:
    struct Slot
    {
        quint32 hash = 0;
        qint32 position = -1; // positions stay below 2^31
    };

    void grow()
    {
        BigArray<Slot> old(m_slots.size() * 2, Slot());
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot &s : old) {
            if (s.position < 0)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].position >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    // An index of a million entries is 16 MiB: huge pages, few faults.
    BigArray<Slot> m_slots;
    size_t m_count = 0;
};
