/*
 * Turns texts into length-prefixed code-page bytes and back, and moves bytes between a memory
 * buffer and a device. Writes collect in m_out and reach the sink in large pieces, the last one at
 * Finish. Reads advance m_p towards m_end; when too few bytes lie between them, fill moves the
 * unread rest to the front of m_buffer and reads on, which invalidates pointers handed out before.
 */
#include "document/bytestream.h"

#include "model/ansi.h"

#include <algorithm>
#include <climits>

// ---------------------------------------------------------------- writing

void ArchiveWriter::Text(QStringView text)
{
    const qsizetype n = text.size(); // one byte per UTF-16 code unit
    length(n);
    const qsizetype at = m_out.size();
    m_out.resize(at + n);
    ToAnsi(text, m_out.data() + at);
    flushIfFull();
}

void ArchiveWriter::length(qsizetype n)
{
    if (n < 0xFF) {
        Byte(quint8(n));
    } else {
        Byte(0xFF);
        // 300 is written as FF 2C 01. 0xFFFE must take the 32-bit form, because the reader takes
        // that 16-bit value for the Unicode marker.
        if (n < 0xFFFE) {
            UInt16(quint16(n));
        } else {
            UInt16(0xFFFF);
            if (quint64(n) < 0xFFFFFFFFu) {
                UInt32(quint32(n));
            } else {
                UInt32(0xFFFFFFFFu);
                UInt64(quint64(n));
            }
        }
    }
}

void ArchiveWriter::flush()
{
    if (!m_sink || m_out.isEmpty())
        return;
    // After one failed write later bytes are dropped, yet the buffer is still emptied, so it stops
    // growing; Finish reports the failure.
    if (!m_failed && m_sink->write(m_out) != m_out.size())
        m_failed = true;
    m_out.resize(0); // keeps the buffer
}

// ---------------------------------------------------------------- reading

RawText ArchiveReader::longText()
{
    RawText t;
    quint8 b = Byte();
    if (b < 0xFF) {
        t.length = b;
    } else {
        quint16 w = UInt16();
        bool lengthFound = false;
        if (w == 0xFFFE) { // the Unicode marker: start over with the length
            t.wide = true;
            b = Byte();
            if (b < 0xFF) {
                t.length = b;
                lengthFound = true;
            } else {
                w = UInt16();
            }
        }
        if (!lengthFound) {
            if (w < 0xFFFF) {
                t.length = w;
            } else {
                quint32 d = UInt32();
                if (d < 0xFFFFFFFFu) {
                    t.length = qsizetype(d);
                } else {
                    quint64 q = UInt64();
                    if (q > quint64(INT_MAX))
                        throw ArchiveError::Generic;
                    t.length = qsizetype(q);
                }
            }
        }
    }
    t.data = take(t.wide ? 2 * t.length : t.length);
    return t;
}

bool ArchiveReader::ReadMore()
{
    if (!m_file || m_readFailed || m_fileLeft <= 0)
        return false;
    const qsizetype before = Remaining();
    // Asks for at least twice what is unread: with 100 bytes left and a block of 64 it wants 200,
    // if the file has them. A long record that is parsed again from its start thus needs few
    // rounds.
    fill(before + qsizetype(std::min<qint64>(std::max(before, m_block), m_fileLeft)));
    return Remaining() > before;
}

bool ArchiveReader::fill(qsizetype n)
{
    if (!m_file || m_readFailed || n > RemainingInFile())
        return Remaining() >= n;
    const qsizetype kept = Remaining();
    const qsizetype want = std::max<qsizetype>(n, std::min<qint64>(m_block, RemainingInFile()));
    if (size_t(want) > m_buffer.size()) {
        BigBuffer bigger{size_t(want)};
        if (kept > 0)
            std::memcpy(bigger.data(), m_p, size_t(kept));
        m_buffer = std::move(bigger);
    } else if (kept > 0) {
        // Source and target may overlap here, hence memmove.
        std::memmove(m_buffer.data(), m_p, size_t(kept));
    }
    qsizetype have = kept;
    while (have < want) {
        const qint64 got = m_file->read(m_buffer.data() + have, want - have);
        if (got < 0)
            m_readFailed = true;
        if (got <= 0) {
            // RemainingInFile now equals Remaining, so later calls return early without touching
            // the device.
            m_fileLeft = 0; // the file ended early (or failed): what is there is all there is
            break;
        }
        have += qsizetype(got);
        m_fileLeft -= got;
    }
    m_p = m_buffer.data();
    m_end = m_p + have;
    return have >= n;
}
