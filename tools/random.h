#pragma once

#include <QtGlobal>

// PCG32: small, fast and the same everywhere. Every choice is made in
// integer arithmetic by its users, so that the bytes do not depend on the C library.
class Random
{
public:
    explicit Random(quint64 seed)
    {
        m_state = 0;
        next();
        m_state += seed;
        next();
    }
    quint32 next()
    {
        quint64 old = m_state;
        m_state = old * 6364136223846793005ULL + 1442695040888963407ULL;
        quint32 shifted = quint32(((old >> 18u) ^ old) >> 27u);
        quint32 rot = quint32(old >> 59u);
        return (shifted >> rot) | (shifted << ((32 - rot) & 31));
    }
    // 0 .. n-1
    quint32 below(quint32 n) { return quint32((quint64(next()) * n) >> 32); }
    // lo .. hi
    qint64 between(qint64 lo, qint64 hi) { return lo + qint64(below(quint32(hi - lo + 1))); }
    // true with probability percent / 100
    bool chance(quint32 percent) { return below(100) < percent; }

private:
    quint64 m_state;
};
