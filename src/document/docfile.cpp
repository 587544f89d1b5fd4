#include "document/docfile.h"

#include "document/document.h"
#include "model/ansi.h"
#include "model/bigarray.h"
#include "model/maplimits.h"
#include "model/parallelread.h"
#include "platform/safefile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

QString DocFileVersionMessage(int fileVersion)
{
    return u"Ошибка загрузки файла: версия файла %1, текущая версия %2!"_s.arg(fileVersion).arg(
        kDocFileVersion);
}

QString DocFileFormatMessage() { return u"Unexpected file format."_s; }
QString DocFileOpenFailedMessage() { return u"Failed to open document."_s; }

namespace {

// ---------------------------------------------------------------- writing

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
    void Text(QStringView text)
    {
        const qsizetype n = text.size(); // one byte per UTF-16 code unit
        length(n);
        const qsizetype at = m_out.size();
        m_out.resize(at + n);
        ToAnsi(text, m_out.data() + at);
        flushIfFull();
    }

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

    void length(qsizetype n)
    {
        if (n < 0xFF) {
            Byte(quint8(n));
        } else {
            Byte(0xFF);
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

    void flush()
    {
        if (!m_sink || m_out.isEmpty())
            return;
        if (!m_failed && m_sink->write(m_out) != m_out.size())
            m_failed = true;
        m_out.resize(0); // keeps the buffer
    }

    QByteArray m_out;
    QIODevice *m_sink = nullptr;
    bool m_failed = false;
};

constexpr qsizetype kMaxPrefix = 15;

qsizetype textSize(const QString &s) { return s.size() + kMaxPrefix; }

qsizetype expectedSize(const CKestrixDoc &doc)
{
    qsizetype size = 256;
    for (const QString &list : doc.m_strGroupMembers)
        size += textSize(list);
    size += textSize(doc.m_strUpdateUrl) + textSize(doc.m_strProxy) + textSize(doc.m_strChartUrl) +
            textSize(doc.m_strPlayerPageUrl);
    // Names, cells and infos are short: a guess per player, and the charts.
    for (const CQVUser u : doc.m_map.m_vecUsers)
        size += u.NameView().size() + u.Alliance().size() + 4 + 8 + 4 + 24 + 10 + 4 * 16 + u.Chart().size();
    for (const CQVMFilter &f : doc.m_map.m_vecPresets)
        size += textSize(f.m_strName) + textSize(f.m_strText) + 12 * 4;
    return size;
}

} // namespace

namespace {

void writeDocument(ArchiveWriter &w, const CKestrixDoc &doc)
{
    w.Int32(kDocFileVersion);
    for (const QString &list : doc.m_strGroupMembers)
        w.Text(list);
    w.Text(doc.m_strUpdateUrl);
    w.Text(doc.m_strProxy);
    w.Text(doc.m_strChartUrl);
    w.DateTime(doc.m_dtMapTime);
    w.Int32(doc.m_bLocalTempFolder);
    w.Text(doc.m_strPlayerPageUrl);

    const PlayerTable &users = doc.m_map.m_vecUsers;
    // Alliance names and cell infos are stored once: each is turned into
    // code-page bytes once, and so is a chart time that repeats.
    auto ansiTexts = [](const TextTable &texts) {
        std::vector<QByteArray> out;
        out.reserve(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            out.push_back(ToAnsi(texts.At(quint32(i))));
        return out;
    };
    const std::vector<QByteArray> alliances = ansiTexts(users.AllianceNames());
    const std::vector<QByteArray> infos = ansiTexts(users.InfoTexts());
    OleDateTime lastTime;
    int timeFields[6];
    lastTime.GetFields(timeFields);
    AddressBuffer address;
    w.Int32(qint32(users.size()));
    for (const CQVUser u : users) {
        const size_t i = u.Index();
        w.Text(u.NameView());
        w.AnsiText(alliances[users.AllianceIndex(i)]);
        for (int k = 0; k < kCellsPerUser; ++k) {
            w.Text(u.CellView(k, address));
            w.AnsiText(infos[users.InfoIndex(i, k)]);
        }
        w.Int32(u.Rating());
        w.Double(u.CombatRating());
        const QByteArray &chart = u.Chart();
        w.Int32(qint32(chart.size()));
        w.Bytes(chart);
        if (const OleDateTime time = u.ChartTime(); !(time == lastTime)) {
            lastTime = time;
            lastTime.GetFields(timeFields);
        }
        w.Fields(timeFields);
    }

    w.Int32(qint32(doc.m_map.m_vecPresets.size()));
    for (const CQVMFilter &f : doc.m_map.m_vecPresets) {
        w.Text(f.m_strName);
        w.Int32(f.m_nMode);
        w.Int32(f.m_nSort);
        w.Int32(f.m_nRace);
        w.Int32(f.m_nGroup);
        w.Int32(f.m_bHideEmpty);
        w.Int32(f.m_bExpand);
        w.Text(f.m_strText);
        w.Int32(f.m_nComplexFrom);
        w.Int32(f.m_nComplexTo);
        w.Int32(f.m_nRatingFrom);
        w.Int32(f.m_nRatingTo);
        w.Int32(f.m_nCombatFrom);
        w.Int32(f.m_nCombatTo);
    }
}

} // namespace

QByteArray SerializeDocument(const CKestrixDoc &doc)
{
    ArchiveWriter w(expectedSize(doc));
    writeDocument(w, doc);
    return w.Take();
}

namespace {

// ---------------------------------------------------------------- reading

// What ends a read: the file ran out, or a text length no file can hold.
enum class ArchiveError { EndOfFile, Generic };
// A map beyond the bound on players.
struct TooManyPlayers
{
};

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

    RawText Text()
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
    bool fill(qsizetype n)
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
            std::memmove(m_buffer.data(), m_p, size_t(kept));
        }
        qsizetype have = kept;
        while (have < want) {
            const qint64 got = m_file->read(m_buffer.data() + have, want - have);
            if (got < 0)
                m_readFailed = true;
            if (got <= 0) {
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

    const char *m_p;
    const char *m_end;
    QIODevice *m_file = nullptr;
    qint64 m_fileLeft = 0;
    qsizetype m_block = 0;
    BigBuffer m_buffer;
    bool m_readFailed = false;
};

class DocumentReader
{
public:
    explicit DocumentReader(const QByteArray &bytes) : m_in(bytes.constData(), bytes.size()) {}
    DocumentReader(QIODevice *file, qint64 size, qsizetype block) : m_in(file, size, block) {}
    // The players' records between two places of the file, for one thread.
    DocumentReader(const char *begin, const char *end, int version) : m_in(begin, end - begin), m_version(version) {}

    // Returns the version read; the caller refuses versions above 5.
    int Version() { return m_version = m_in.Int32(); }

    void Read(CKestrixDoc &doc)
    {
        if (m_version >= 5) {
            for (QString &list : doc.m_strGroupMembers)
                list = text();
            doc.m_strUpdateUrl = text();
            doc.m_strProxy = text();
            doc.m_strChartUrl = text();
            doc.m_dtMapTime = m_in.DateTime();
            doc.m_bLocalTempFolder = m_in.Int32();
            doc.m_strPlayerPageUrl = text();
        } else {
            // The old files knew five groups: "Черный", "Зеленый", "Желтый", "Синий", "Красный".
            for (int group : {1, 3, 4, 7, 8})
                doc.m_strGroupMembers[size_t(group - 1)] = text();
            doc.m_strUpdateUrl = text();
            if (m_version >= 2) {
                doc.m_strProxy = text();
                doc.m_strChartUrl = text();
                doc.m_dtMapTime = m_in.DateTime();
                doc.m_bLocalTempFolder = m_in.Int32();
            }
            if (m_version >= 3)
                doc.m_strPlayerPageUrl = text();
        }

        const qint32 users = m_in.Int32();
        if (users > 0) {
            // Reserve no more records than the bytes left could hold.
            const qsizetype smallest = m_version >= 2 ? 50 : 22;
            doc.m_map.m_vecUsers.reserve(size_t(qMin(qint64(users), m_in.RemainingInFile() / smallest)));
            readUsers(users, doc.m_map.m_vecUsers);
        }

        if (m_version >= 4) {
            const qint32 presets = m_in.Int32();
            for (qint32 i = 0; i < presets; ++i)
                doc.m_map.m_vecPresets.push_back(preset());
        }

        doc.m_map.RebuildAlliances();
        doc.m_map.RebuildHouses();
    }

private:
    // The players' records, on every core, a block of the file at a time:
    // one pass over the lengths of the records wholly in memory finds where
    // each thread's share starts, then the shares are read side by side and
    // joined in file order. A record that goes on past the block is read on
    // its own; a file that ends early fails where reading it would.
    void readUsers(qint32 count, PlayerTable &out)
    {
        std::vector<PlayerTable> tables; // the other threads', kept from block to block
        const bool oneThread = ThreadsForBytes(qsizetype(std::min<qint64>(m_in.RemainingInFile(), 1 << 30))) == 1;
        qint32 done = 0;
        while (done < count) {
            if (done == kMaxPlayers) // only once that many records are really there
                throw TooManyPlayers{};
            const qint32 whole = oneThread ? done : readWholeRecords(done, count, out, tables);
            if (whole > done) {
                done = whole;
                m_in.Refill();
            } else {
                user(out);
                ++done;
            }
        }
    }

    // Reads the records from `first` on that are wholly in memory; returns
    // the index of the first record not read.
    qint32 readWholeRecords(qint32 first, qint32 count, PlayerTable &out, std::vector<PlayerTable> &tables)
    {
        const char *begin = m_in.Position();
        const qsizetype inMemory = m_in.Remaining();
        const qsizetype threads = ThreadsForBytes(inMemory);
        DocumentReader scan(begin, begin + inMemory, m_version);
        std::vector<const char *> cuts{begin};
        std::vector<qint32> firsts{first};
        qint32 i = first;
        const char *end = begin;
        try {
            for (; i < count; ++i) {
                if (i == kMaxPlayers)
                    throw TooManyPlayers{};
                end = scan.m_in.Position();
                if (qsizetype(cuts.size()) < threads && end > cuts.back() &&
                    end - begin >= inMemory * qsizetype(cuts.size()) / threads) {
                    cuts.push_back(end);
                    firsts.push_back(i);
                }
                scan.skipUser();
            }
            end = scan.m_in.Position();
        } catch (ArchiveError) {
            // Record i goes on past the block (or is broken: reading it says so).
        }
        if (i == first)
            return first;
        while (cuts.back() == end) {
            cuts.pop_back();
            firsts.pop_back();
        }
        cuts.push_back(end);
        firsts.push_back(i);
        auto readPiece = [&](size_t p, PlayerTable &table) {
            DocumentReader piece(cuts[p], cuts[p + 1], m_version);
            for (qint32 k = firsts[p]; k < firsts[p + 1]; ++k)
                piece.user(table);
        };
        ReadPiecesSideBySide(cuts.size() - 1, out, tables, readPiece);
        m_in.Skip(end - begin);
        return i;
    }

    // One player's record passed over, with the checks reading it makes.
    void skipUser()
    {
        for (int t = 0; t < 2 + 2 * kCellsPerUser; ++t)
            m_in.Text();
        m_in.Skip(4 + 8); // rating, combat rating
        if (m_version >= 2) {
            const qint32 chart = m_in.Int32();
            if (chart > 0)
                m_in.Skip(chart);
            m_in.Skip(6 * 4); // the chart's time
        }
    }

    QString toText(const RawText &t)
    {
        if (!t.wide)
            return FromAnsi(t.data, t.length);
        QString s(t.length, Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(s.data());
        for (qsizetype i = 0; i < t.length; ++i)
            dst[i] = qFromLittleEndian<quint16>(t.data + 2 * i);
        // Version 5 keeps only what the code page can hold.
        return m_version >= 5 ? FromAnsi(ToAnsi(s)) : s;
    }

    QString text() { return toText(m_in.Text()); }

    // A text of a player, decoded into a scratch buffer: the table copies it.
    QStringView view()
    {
        const RawText t = m_in.Text();
        if (t.wide) {
            m_wide = toText(t);
            return m_wide;
        }
        if (m_buffer.size() < size_t(t.length))
            m_buffer.resize(size_t(t.length));
        FromAnsi(t.data, t.length, m_buffer.data());
        return QStringView(m_buffer.data(), t.length);
    }

    void user(PlayerTable &users)
    {
        // The name is read first but stored last: keep it aside.
        const QStringView nameView = view();
        m_name.assign(nameView.utf16(), size_t(nameView.size()));
        const quint32 alliance = users.InternAlliance(view());
        std::array<quint32, kCellsPerUser> cells;
        std::array<quint32, kCellsPerUser> infos;
        for (int k = 0; k < kCellsPerUser; ++k) {
            cells[size_t(k)] = users.CellCode(view());
            const QStringView info = view();
            // Most cells have no info: that one is looked up once.
            if (!info.isEmpty())
                infos[size_t(k)] = users.InternInfo(info);
            else if (m_noInfo >= 0)
                infos[size_t(k)] = quint32(m_noInfo);
            else
                infos[size_t(k)] = quint32(m_noInfo = qint64(users.InternInfo(info)));
        }
        const qint32 rating = m_in.Int32();
        const double combat = m_in.Double();
        users.AppendUser(QStringView(m_name.data(), qsizetype(m_name.size())), alliance, rating, combat, cells, infos);
        if (m_version >= 2) {
            const qint32 chart = m_in.Int32();
            QByteArray bytes;
            if (chart > 0)
                bytes = m_in.Bytes(chart);
            const OleDateTime time = m_in.DateTime();
            users.SetChart(users.size() - 1, bytes, time);
        }
    }

    CQVMFilter preset()
    {
        CQVMFilter f;
        f.m_strName = text();
        f.m_nMode = m_in.Int32();
        f.m_nSort = m_in.Int32();
        f.m_nRace = m_in.Int32();
        f.m_nGroup = m_in.Int32();
        f.m_bHideEmpty = m_in.Int32();
        f.m_bExpand = m_in.Int32();
        f.m_strText = text();
        f.m_nComplexFrom = m_in.Int32();
        f.m_nComplexTo = m_in.Int32();
        f.m_nRatingFrom = m_in.Int32();
        f.m_nRatingTo = m_in.Int32();
        f.m_nCombatFrom = m_in.Int32();
        f.m_nCombatTo = m_in.Int32();
        return f;
    }

    ArchiveReader m_in;
    int m_version = 0;
    std::u16string m_buffer;
    std::u16string m_name;
    qint64 m_noInfo = -1; // the empty info's index in the table being read into
    QString m_wide;
};

void setMessage(QString *message, const QString &text)
{
    if (message)
        *message = text;
}

} // namespace

namespace {

// Empty when the file read well.
QString readErrorOf(const QFile &file)
{
    return file.error() == QFileDevice::NoError ? QString()
                                                 : u"Cannot read %1: %2"_s.arg(file.fileName(), file.errorString());
}

// Reads into a fresh document (which keeps the chart URL, as a reset does)
// and takes it over only when the whole file was read. `file`, when the
// reader reads one: the file itself may fail, and then that is the message.
bool readDocument(CKestrixDoc &doc, DocumentReader &reader, QString *message, const QFile *file = nullptr)
{
    CKestrixDoc loaded;
    loaded.m_strChartUrl = doc.m_strChartUrl;
    QString failure;
    try {
        const int version = reader.Version();
        if (version > kDocFileVersion)
            failure = DocFileVersionMessage(version);
        else
            reader.Read(loaded);
    } catch (const TooManyPlayers &) {
        failure = TooManyPlayersMessage();
    } catch (const std::bad_alloc &) {
        failure = OutOfMemoryMessage();
    } catch (ArchiveError error) {
        failure = error == ArchiveError::EndOfFile ? DocFileFormatMessage() : DocFileOpenFailedMessage();
    }
    if (const QString error = file ? readErrorOf(*file) : QString(); !error.isEmpty())
        failure = error;
    if (!failure.isEmpty()) {
        setMessage(message, failure);
        return false;
    }
    doc.AdoptContents(std::move(loaded));
    return true;
}

} // namespace

bool DeserializeDocument(CKestrixDoc &doc, const QByteArray &bytes, QString *message)
{
    DocumentReader reader(bytes);
    return readDocument(doc, reader, message);
}

bool OpenDocumentFile(CKestrixDoc &doc, const QString &path, QString *message, qsizetype blockBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setMessage(message, u"Cannot open %1: %2"_s.arg(path, file.errorString()));
        return false;
    }
    // A sparse file or a device would otherwise be read until memory ends.
    if (file.size() > kMaxMapFileBytes) {
        setMessage(message, MapFileTooLargeMessage(path));
        return false;
    }
    bool read;
    if (!file.isSequential()) {
        // Its size was checked above; a file that grows meanwhile is read up to that size.
        DocumentReader reader(&file, file.size(), blockBytes);
        read = readDocument(doc, reader, message, &file);
    } else {
        // A device or a pipe has no size to go by: read in pieces up to the bound.
        QByteArray bytes;
        try {
            constexpr qint64 kPiece = 8 << 20;
            while (bytes.size() <= kMaxMapFileBytes) {
                const qsizetype at = bytes.size();
                bytes.resize(at + kPiece);
                const qint64 got = file.read(bytes.data() + at, kPiece);
                bytes.resize(at + qMax(got, qint64(0)));
                if (got <= 0)
                    break;
            }
        } catch (const std::bad_alloc &) {
            setMessage(message, OutOfMemoryMessage());
            return false;
        }
        if (const QString error = readErrorOf(file); !error.isEmpty()) {
            setMessage(message, error);
            return false;
        }
        if (bytes.size() > kMaxMapFileBytes) {
            setMessage(message, MapFileTooLargeMessage(path));
            return false;
        }
        DocumentReader reader(bytes);
        read = readDocument(doc, reader, message);
    }
    if (!read)
        return false;
    doc.SetPathName(path);
    doc.SetModifiedFlag(false);
    return true;
}

bool SaveDocumentFile(CKestrixDoc &doc, const QString &path, QString *message)
{
    SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setMessage(message, u"Cannot write %1: %2"_s.arg(path, file.errorString()));
        return false;
    }
    ArchiveWriter w(&file);
    writeDocument(w, doc);
    if (!w.Finish() || !file.commit()) {
        setMessage(message, u"Cannot write %1: %2"_s.arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    doc.SetPathName(path);
    doc.SetModifiedFlag(false);
    return true;
}
