#include "document/docfile.h"

#include "document/bytestream.h"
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

void writeSettings(ArchiveWriter &w, const CKestrixDoc &doc)
{
    for (const QString &list : doc.m_strGroupMembers)
        w.Text(list);
    w.Text(doc.m_strUpdateUrl);
    w.Text(doc.m_strProxy);
    w.Text(doc.m_strChartUrl);
    w.DateTime(doc.m_dtMapTime);
    w.Int32(doc.m_bLocalTempFolder);
    w.Text(doc.m_strPlayerPageUrl);
}

void writeUsers(ArchiveWriter &w, const PlayerTable &users)
{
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
}

void writePresets(ArchiveWriter &w, const std::vector<CQVMFilter> &presets)
{
    w.Int32(qint32(presets.size()));
    for (const CQVMFilter &f : presets) {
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

void writeDocument(ArchiveWriter &w, const CKestrixDoc &doc)
{
    w.Int32(kDocFileVersion);
    writeSettings(w, doc);
    writeUsers(w, doc.m_map.m_vecUsers);
    writePresets(w, doc.m_map.m_vecPresets);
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

// A map beyond the bound on players.
struct TooManyPlayers
{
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
