#include "document/docfile.h"

#include "document/bytestream.h"
#include "document/document.h"
#include "model/ansi.h"
#include "model/bigarray.h"
#include "model/loadprogress.h"
#include "model/maplimits.h"
#include "model/parallelread.h"
#include "model/textsbybytes.h"
#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

QString DocFileVersionMessage(int fileVersion)
{
    return u"Ошибка загрузки файла: версия файла %1, текущая версия %2!"_s.arg(fileVersion).arg(
        kDocFileVersion);
}

namespace {

bool HasCsvSuffix(const QString &path) { return path.endsWith(u".csv"_s, Qt::CaseInsensitive); }

// A document begins with its version as a little-endian 32-bit number; a
// version above 65535 is no document of any release, but e.g. text read as one.
bool StartsLikeDocument(QByteArrayView start)
{
    if (start.size() < 4)
        return false;
    const auto byte = [&](int i) { return quint32(quint8(start[i])); };
    const quint32 version = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return version >= 1 && version <= 0xFFFF;
}

QString KindInRussian(const QString &kind)
{
    static const std::pair<const char16_t *, const char16_t *> kNames[] = {
        {u"a gzip archive", u"gzip-архив"},       {u"a zip archive", u"zip-архив"},
        {u"a 7z archive", u"7z-архив"},           {u"a PNG picture", u"PNG-картинка"},
        {u"a JPEG picture", u"JPEG-картинка"},    {u"a PDF document", u"PDF-документ"},
        {u"binary data (NUL bytes)", u"двоичные данные"},
    };
    for (const auto &[english, russian] : kNames)
        if (kind == QStringView(english))
            return QString::fromUtf16(russian);
    return kind;
}

} // namespace

OpenedFileKind KindOfFileToOpen(const QString &path, QString *otherKind)
{
    const OpenedFileKind byName = HasCsvSuffix(path) ? OpenedFileKind::MapExport : OpenedFileKind::Document;
    QFile file(path);
    // A pipe or a device would lose what is read here; an unreadable file
    // gets the reader's own message.
    // A file above the size limit gets the reader's message about that.
    const QFileInfo info(path);
    if (byName == OpenedFileKind::MapExport || !info.isFile() || info.size() > kMaxMapFileBytes
        || !file.open(QIODevice::ReadOnly))
        return byName;
    const QByteArray start = file.read(kTextCheckBytes);
    if (start.isEmpty())
        return byName;
    if (StartsLikeDocument(start))
        return OpenedFileKind::Document;
    if (const QString kind = NotTextKind(start); !kind.isEmpty()) {
        if (otherKind)
            *otherKind = KindInRussian(kind);
        return OpenedFileKind::Other;
    }
    return OpenedFileKind::MapExport;
}

QString NeitherMapNorDocumentMessage(const QString &path, const QString &kind)
{
    return u"%1: это не карта и не документ Kestrix: %2"_s.arg(path, kind);
}

QString DocFileFormatMessage() { return u"Unexpected file format."_s; }
QString DocFileOpenFailedMessage() { return u"Failed to open document."_s; }
QString TooManyPresetsMessage()
{
    return u"В документе больше %1 предустановок: файл не открыт."_s.arg(kMaxPresets);
}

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
struct TooManyPresets
{
};
// The window asked the read to stop.
struct ReadCancelled
{
};

// A player's record as it lies in the file: found whole before any of it
// is decoded, so that a record cut by the end of what is in memory leaves
// nothing behind and is read again once more is there.
struct RawRecord
{
    RawText texts[2 + 2 * kCellsPerUser]; // name, alliance, then each cell and its info
    const char *numbers = nullptr;        // rating, combat rating
    qint32 chart = 0;
    const char *chartBytes = nullptr;
    const char *chartTime = nullptr; // six fields; none before version 2
};

// Cell infos are mostly one or two characters ("1" .. "20"): those are
// found by their bytes before the table's hash index.
class ShortInfoBytes
{
public:
    ShortInfoBytes() { m_slots.fill(Slot{kEmpty, 0}); }

    // False when the text is too long to be kept here.
    template <typename Intern>
    bool Find(const RawText &t, quint32 &index, Intern &&intern)
    {
        if (t.wide || t.length > 7)
            return false;
        quint64 key = quint64(t.length) << 56;
        for (qsizetype i = 0; i < t.length; ++i)
            key |= quint64(quint8(t.data[i])) << (8 * i);
        // A few slots from the hash's on: two frequent infos seldom push each other out.
        const size_t home = size_t((key * 0x9E3779B97F4A7C15ull) >> 56);
        for (size_t k = 0; k < kProbes; ++k) {
            Slot &slot = m_slots[(home + k) % m_slots.size()];
            if (slot.key == key) {
                index = slot.index;
                return true;
            }
            if (slot.key == kEmpty) {
                slot = Slot{key, intern()};
                index = slot.index;
                return true;
            }
        }
        index = intern();
        m_slots[home] = Slot{key, index};
        return true;
    }

private:
    static constexpr quint64 kEmpty = ~quint64(0); // no key: lengths stay below 8
    static constexpr size_t kProbes = 4;
    struct Slot
    {
        quint64 key;
        quint32 index;
    };
    std::array<Slot, 256> m_slots;
};

// How far one half of the reader came in the records in memory.
struct HalfRead
{
    qint32 records = 0;   // read whole
    qsizetype bytes = 0;  // what they take
    std::exception_ptr error; // why the next record could not be read, unless it just goes on past the memory
};

class DocumentReader
{
public:
    explicit DocumentReader(const QByteArray &bytes) : m_in(bytes.constData(), bytes.size()) {}
    DocumentReader(QIODevice *file, qint64 size, qsizetype block, LoadProgress *progress)
        : m_in(file, size, block), m_size(size), m_progress(progress)
    {
    }

    // Returns the version read; the caller refuses versions above 5.
    int Version() { return m_version = m_in.Int32(); }

    // Whether nothing follows the document read: a stream holds one
    // document, and what goes on after it (a device of zeros) is no document.
    bool AtEnd() { return m_in.Remaining() == 0 && !m_in.ReadMore(); }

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
            const size_t players = size_t(qMin(qint64(users), m_in.RemainingInFile() / smallest));
            doc.m_map.m_vecUsers.reserve(players);
            // A map has about one alliance for every six players.
            m_alliances.alliances = TextsByBytes(std::max<size_t>(1024, players / 6));
            readUsers(users, doc.m_map.m_vecUsers);
        }

        if (m_version >= 4) {
            const qint32 presets = m_in.Int32();
            if (presets > kMaxPresets)
                throw TooManyPresets{};
            for (qint32 i = 0; i < presets; ++i)
                doc.m_map.m_vecPresets.push_back(preset());
        }

        doc.m_map.RebuildAlliances();
        doc.m_map.RebuildHouses();
    }

private:
    // The players' records, a block of the file at a time: the records
    // wholly in memory are read twice side by side, by one thread for the
    // alliances and by another for the rest, each into its own
    // columns of the table, so nothing is joined afterwards. A record that
    // goes on past the block is read once more is there; a file that ends
    // early fails where reading it would.
    void readUsers(qint32 count, PlayerTable &out)
    {
        // Only once that many records are really there is a map too big.
        const qint32 last = qint32(std::min<qint64>(count, kMaxPlayers));
        qint32 done = 0;
        // Whether the players are worth a second thread goes by all of them,
        // not by the block in memory.
        const bool twoThreads =
            ThreadsForBytes(qsizetype(std::min<qint64>(m_in.RemainingInFile(), kMaxMapFileBytes))) > 1;
        while (done < last) {
            const char *begin = m_in.Position();
            const qsizetype size = m_in.Remaining();
            HalfRead alliances;
            HalfRead details;
            std::thread worker;
            if (twoThreads) {
                try {
                    worker = std::thread([&] { details = readHalf<false>(begin, size, done, last, out); });
                } catch (const std::system_error &) {
                    // No thread: both halves here.
                }
            }
            alliances = readHalf<true>(begin, size, done, last, out);
            if (worker.joinable())
                worker.join();
            else
                details = readHalf<false>(begin, size, done, last, out);
            // The first record that failed says why; in the same one, the alliance.
            if (alliances.error || details.error) {
                const bool alliancesFirst =
                    alliances.error && (!details.error || alliances.records <= details.records);
                std::rethrow_exception(alliancesFirst ? alliances.error : details.error);
            }
            if (alliances.records != details.records || alliances.bytes != details.bytes)
                throw ArchiveError::Generic; // the halves read the same records: never
            if (alliances.records == 0) {
                if (!m_in.ReadMore())
                    throw ArchiveError::EndOfFile;
                continue;
            }
            done += alliances.records;
            m_in.Skip(alliances.bytes);
            m_in.Refill();
            report();
        }
        if (count > kMaxPlayers)
            throw TooManyPlayers{};
    }

    // How far the file is read; stops when the window asks.
    void report()
    {
        if (!m_progress)
            return;
        m_progress->bytesDone.store(m_size - m_in.RemainingInFile(), std::memory_order_relaxed);
        if (m_progress->Cancelled())
            throw ReadCancelled{};
    }

    // Reads the records from `first` (up to `last`) wholly in [begin, begin + size):
    // their alliances, or the rest.
    template <bool alliances>
    HalfRead readHalf(const char *begin, qsizetype size, qint32 first, qint32 last, PlayerTable &out)
    {
        ArchiveReader in(begin, size);
        HalfRead done;
        // A few records at a time: found first, then read.
        constexpr qint32 kBatch = 16;
        RawRecord batch[kBatch];
        qsizetype ends[kBatch];
        size_t hashes[kBatch];
        try {
            for (qint32 i = first; i < last;) {
                const qint32 wanted = std::min(kBatch, last - i);
                qint32 found = 0;
                std::exception_ptr broken;
                for (; found < wanted; ++found) {
                    try {
                        rawRecord(in, batch[found]);
                    } catch (ArchiveError error) {
                        if (error != ArchiveError::EndOfFile) // else it goes on past the memory
                            broken = std::current_exception();
                        break;
                    }
                    ends[found] = in.Position() - begin;
                }
                if constexpr (alliances) {
                    for (qint32 j = 0; j < found; ++j) {
                        const RawText &a = batch[j].texts[1];
                        hashes[j] = TextsByBytes::Hash(a.data, a.wide ? 0 : a.length);
                        m_alliances.alliances.PrefetchSlot(hashes[j]);
                    }
                    for (qint32 j = 0; j < found; ++j)
                        m_alliances.alliances.PrefetchText(hashes[j]);
                }
                for (qint32 j = 0; j < found; ++j) {
                    if constexpr (alliances)
                        alliance(batch[j], hashes[j], out);
                    else
                        details(batch[j], out);
                    done.records = i - first + j + 1;
                    done.bytes = ends[j];
                }
                if (broken)
                    std::rethrow_exception(broken);
                if (found < wanted)
                    break;
                i += found;
            }
        } catch (...) {
            done.error = std::current_exception();
        }
        return done;
    }

    void rawRecord(ArchiveReader &in, RawRecord &r) const
    {
        for (RawText &t : r.texts)
            t = in.Text();
        r.numbers = in.Take(4 + 8);
        if (m_version >= 2) {
            r.chart = in.Int32();
            r.chartBytes = r.chart > 0 ? in.Take(r.chart) : nullptr;
            r.chartTime = in.Take(6 * 4);
        }
    }

    void alliance(const RawRecord &r, size_t allianceHash, PlayerTable &out)
    {
        const RawText &a = r.texts[1];
        quint32 alliance;
        if (a.wide) {
            alliance = out.InternAlliance(view(a, m_alliances.text, m_alliances.wide));
        } else {
            alliance = m_alliances.alliances.Find(
                allianceHash, a.data, a.length, [&] { return out.InternAlliance(view(a, m_alliances.text, m_alliances.wide)); });
        }
        out.AppendAlliance(alliance);
    }

    void details(const RawRecord &r, PlayerTable &out)
    {
        std::array<quint32, kCellsPerUser> cells;
        std::array<quint32, kCellsPerUser> infos;
        for (int k = 0; k < kCellsPerUser; ++k) {
            const RawText &cell = r.texts[2 + 2 * k];
            const quint32 packed = cell.wide ? 0 : PackTableCellBytes(cell.data, cell.data + cell.length);
            cells[size_t(k)] = packed ? packed : out.CellCode(view(cell, m_details.text, m_details.wide));
            const RawText &info = r.texts[3 + 2 * k];
            auto intern = [&] { return out.InternInfo(view(info, m_details.text, m_details.wide)); };
            if (!m_details.infos.Find(info, infos[size_t(k)], intern))
                infos[size_t(k)] = intern();
        }
        const qint32 rating = qFromLittleEndian<qint32>(r.numbers);
        const quint64 combatBits = qFromLittleEndian<quint64>(r.numbers + 4);
        double combat;
        std::memcpy(&combat, &combatBits, sizeof combat);
        out.AppendAllButAlliance(view(r.texts[0], m_details.name, m_details.wideName), rating, combat, cells, infos);
        if (m_version >= 2) {
            // Most players share one chart time: its fields are read once.
            if (!m_details.hasTime || std::memcmp(m_details.timeBytes, r.chartTime, sizeof m_details.timeBytes) != 0) {
                std::memcpy(m_details.timeBytes, r.chartTime, sizeof m_details.timeBytes);
                ArchiveReader fields(r.chartTime, sizeof m_details.timeBytes);
                m_details.time = fields.DateTime();
                m_details.hasTime = true;
            }
            const QByteArray bytes = r.chart > 0 ? QByteArray(r.chartBytes, r.chart) : QByteArray();
            // A player without a chart or a chart time keeps none.
            if (!bytes.isEmpty() || !(m_details.time == OleDateTime()))
                out.SetChart(out.size() - 1, bytes, m_details.time);
        }
    }

    QString toText(const RawText &t) const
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
    QStringView view(const RawText &t, std::u16string &buffer, QString &wide) const
    {
        if (t.wide) {
            wide = toText(t);
            return wide;
        }
        if (buffer.size() < size_t(t.length))
            buffer.resize(size_t(t.length));
        FromAnsi(t.data, t.length, buffer.data());
        return QStringView(buffer.data(), t.length);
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
    qint64 m_size = 0;
    LoadProgress *m_progress = nullptr;
    int m_version = 0;
    // What each half keeps from record to record: scratch for texts, and
    // the texts it has met.
    struct
    {
        std::u16string text;
        QString wide;
        TextsByBytes alliances;
    } m_alliances;
    struct
    {
        std::u16string text;
        std::u16string name;
        QString wide;
        QString wideName;
        ShortInfoBytes infos;
        char timeBytes[6 * 4];
        bool hasTime = false;
        OleDateTime time;
    } m_details;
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
bool readDocument(CKestrixDoc &doc, DocumentReader &reader, QString *message, const QFile *file = nullptr,
                  bool wholeStream = false)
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
        if (failure.isEmpty() && wholeStream && !reader.AtEnd())
            failure = DocFileFormatMessage();
    } catch (const TooManyPlayers &) {
        failure = TooManyPlayersMessage();
    } catch (const TooManyPresets &) {
        failure = TooManyPresetsMessage();
    } catch (const ReadCancelled &) {
        failure = LoadCancelledText();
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

bool OpenDocumentFile(CKestrixDoc &doc, const QString &path, QString *message, qsizetype blockBytes,
                      LoadProgress *progress)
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
        if (progress)
            progress->bytesTotal = file.size();
        DocumentReader reader(&file, file.size(), blockBytes, progress);
        read = readDocument(doc, reader, message, &file);
    } else {
        // A device or a pipe has no size to go by: read a block at a time up
        // to the bound, as a file is, and refused at once when more follows
        // the document (/dev/zero reads as an empty old document, then zeros).
        DocumentReader reader(&file, kMaxMapFileBytes, blockBytes, progress);
        read = readDocument(doc, reader, message, &file, true);
        if (!read && file.pos() >= kMaxMapFileBytes)
            setMessage(message, MapFileTooLargeMessage(path));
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
