#pragma once

#include "model/bigarray.h"
#include "model/datetime.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringView>
#include <QtEndian>

#include <cstring>

// The little-endian byte streams the document file is written and read with.

// Writes into memory, or through a buffer of 1 MiB into a device so that a
// big document is never held twice.
class ArchiveWriter
{
public:
    explicit ArchiveWriter(qsizetype expectedSize) { m_out.reserve(expectedSize); }
    explicit ArchiveWriter(QIODevice *sink) : m_sink(sink) { m_out.reserve(kFlushSize + 4096); }

    // False when the device refused bytes.
    bool Finish()
    {
        flush();
        return !m_failed;
    }

    void Byte(quint8 v) { m_out.append(char(v)); }
    void UInt16(quint16 v) { put(v); }
    void Int32(qint32 v) { put(v); }
    void UInt32(quint32 v) { put(v); }
    void UInt64(quint64 v) { put(v); }
    void Double(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(bits);
    }

    // Code-page bytes behind a length prefix of 1, 3, 7 or 15 bytes.
    void Text(QStringView text);

    // A text already in code-page bytes.
    void AnsiText(const QByteArray &bytes)
    {
        length(bytes.size());
        m_out.append(bytes);
        flushIfFull();
    }

    void Bytes(const QByteArray &bytes)
    {
        m_out.append(bytes);
        flushIfFull();
    }

    void DateTime(const OleDateTime &dt)
    {
        int fields[6];
        dt.GetFields(fields); // six -1 when invalid
        Fields(fields);
    }
    void Fields(const int (&fields)[6])
    {
        for (int f : fields)
            Int32(f);
    }

    QByteArray Take() { return std::move(m_out); }

private:
    static constexpr qsizetype kFlushSize = 1 << 20;

    void length(qsizetype n);

    template <typename T>
    void put(T v)
    {
        char buf[sizeof(T)];
        qToLittleEndian(v, buf);
        m_out.append(buf, qsizetype(sizeof(T)));
    }

    void flushIfFull()
    {
        if (m_sink && m_out.size() >= kFlushSize)
            flush();
    }

    void flush();

    QByteArray m_out;
    QIODevice *m_sink = nullptr;
    bool m_failed = false;
};

// What ends a read: the file ran out, or a text length no file can hold.
enum class ArchiveError { EndOfFile, Generic };

// A text as it stands in the file, before it becomes a QString.
struct RawText
{
    const char *data = nullptr;
    qsizetype length = 0; // in characters
    bool wide = false;    // UTF-16LE, 2 bytes a character
};

// Sequential little-endian reads over bytes in memory, or over a file read a
// block at a time into one buffer that is used again (a big file is never
// held whole). Every read checks the bytes that are left first, so a length
// or count from the file never sizes anything that is not really there.
// What a read returns points into the buffer until the next read.
class ArchiveReader
{
public:
    ArchiveReader(const char *data, qsizetype size) : m_p(data), m_end(data + size) {}
    // `size`: the bytes of the file that are read, at most.
    ArchiveReader(QIODevice *file, qint64 size, qsizetype block)
        : m_p(nullptr), m_end(nullptr), m_file(file), m_fileLeft(size), m_block(std::max<qsizetype>(block, 64))
    {
    }

    // The bytes in memory.
    qsizetype Remaining() const { return m_end - m_p; }
    // The bytes still to read, in memory and in the file.
    qint64 RemainingInFile() const { return Remaining() + m_fileLeft; }
    const char *Position() const { return m_p; }
    void Skip(qsizetype n) { take(n); }

    // Reads on in the file until a block is in memory (or the file's rest).
    void Refill() { fill(m_block); }
    // Reads on in the file so that more than the bytes in memory are there
    // (for a record longer than what is in memory); false when the file has no more.
    bool ReadMore();

    quint8 Byte() { return quint8(*take(1)); }
    quint16 UInt16() { return qFromLittleEndian<quint16>(take(2)); }
    qint32 Int32() { return qFromLittleEndian<qint32>(take(4)); }
    quint32 UInt32() { return qFromLittleEndian<quint32>(take(4)); }
    quint64 UInt64() { return qFromLittleEndian<quint64>(take(8)); }
    double Double()
    {
        quint64 bits = UInt64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    QByteArray Bytes(qsizetype n) { return QByteArray(take(n), n); }
    // The next `n` bytes where they are.
    const char *Take(qsizetype n) { return take(n); }

    // A length prefix (with the Unicode marker of wide texts) and the bytes it counts.
    RawText Text()
    {
        // Most texts are short: a length byte and the bytes, all in memory.
        if (m_p < m_end) {
            const quint8 b = quint8(*m_p);
            if (b < 0xFF && b < m_end - m_p) {
                RawText t{m_p + 1, b, false};
                m_p += 1 + b;
                return t;
            }
        }
        return longText();
    }

    OleDateTime DateTime()
    {
        int f[6];
        for (int &v : f)
            v = Int32();
        return OleDateTime::FromFields(f[0], f[1], f[2], f[3], f[4], f[5]);
    }

private:
    const char *take(qsizetype n)
    {
        if (n < 0 || (n > Remaining() && !fill(n)))
            throw ArchiveError::EndOfFile;
        const char *p = m_p;
        m_p += n;
        return p;
    }

    // Makes `n` bytes readable in memory; false when the file holds fewer.
    bool fill(qsizetype n);
    RawText longText();

    const char *m_p;
    const char *m_end;
    QIODevice *m_file = nullptr;
    qint64 m_fileLeft = 0;
    qsizetype m_block = 0;
    BigBuffer m_buffer;
    bool m_readFailed = false;
};
