// The game's map export: one line per player, eight ';'-separated fields,
// Windows-1251, no quoting. Read in one pass straight from the file's bytes.

#include "model/ansi.h"
#include "model/map.h"
#include "model/maplimits.h"
#include "model/textpool.h"
#include "model/textutil.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kFieldCount = 8;

template <typename Ch>
struct Span
{
    const Ch *b = nullptr;
    const Ch *e = nullptr;
    qsizetype size() const { return e - b; }
};

template <typename Ch>
const Ch *findChar(const Ch *b, const Ch *e, Ch c)
{
    if constexpr (sizeof(Ch) == 1) {
        const void *p = std::memchr(b, c, size_t(e - b));
        return p ? static_cast<const Ch *>(p) : e;
    } else {
        return std::find(b, e, c);
    }
}

// Splits [b, e) at `sep` into `count` spans; missing ones are empty.
template <typename Ch>
void splitSpans(const Ch *b, const Ch *e, Ch sep, Span<Ch> *out, int count)
{
    int slot = 0;
    const Ch *p = b;
    while (slot < count) {
        const Ch *q = findChar(p, e, sep);
        out[slot++] = {p, q};
        if (q == e)
            break;
        p = q + 1;
    }
    for (; slot < count; ++slot)
        out[slot] = {e, e};
}

QString makeText(const Span<char> &s) { return FromAnsi(s.b, s.size()); }
QString makeText(const Span<char16_t> &s) { return QString(reinterpret_cast<const QChar *>(s.b), s.size()); }

int parseInt(const Span<char> &s) { return ParseIntPrefix(s.b, s.e); }
int parseInt(const Span<char16_t> &s) { return ParseIntPrefix(QStringView(s.b, s.size())); }
double parseDouble(const Span<char> &s) { return ParseDoublePrefix(s.b, s.e); }
double parseDouble(const Span<char16_t> &s) { return ParseDoublePrefix(QStringView(s.b, s.size())); }

template <typename Ch>
bool isBlankLine(const Ch *b, const Ch *e)
{
    return e == b || (e - b == 1 && *b == Ch('\r'));
}

// One player a line, blank lines aside.
template <typename Ch>
qsizetype countPlayers(const Ch *begin, const Ch *end)
{
    qsizetype lines = 0;
    for (const Ch *p = begin; p < end;) {
        const Ch *eol = findChar(p, end, Ch('\n'));
        if (!isBlankLine(p, eol))
            ++lines;
        p = eol + 1;
    }
    return lines;
}

template <typename Ch>
class LineImporter
{
public:
    explicit LineImporter(CQVMap &map) : m_map(map) {}

    void Parse(const Ch *begin, const Ch *end)
    {
        Span<Ch> fields[kFieldCount];
        Span<Ch> parts[kCellsPerUser];
        const Ch *p = begin;
        while (p < end) {
            const Ch *eol = findChar(p, end, Ch('\n'));
            const Ch *next = eol == end ? end : eol + 1;
            // Blank lines carry no player; a last line without a line feed is read.
            if (isBlankLine(p, eol)) {
                p = next;
                continue;
            }
            splitSpans(p, eol, Ch(';'), fields, kFieldCount);

            CQVUser &user = m_map.m_vecUsers.emplace_back();
            user.m_strName = makeText(fields[1]);
            user.m_nRating = parseInt(fields[6]);
            user.m_dCombatRating = parseDouble(fields[7]);
            const Span<Ch> &ally = fields[4];
            if (ally.size() > 0 && *ally.b == Ch('[')) // the text between the brackets
                user.m_strAlliance = m_alliances.Get(ally.b + 1, ally.size() >= 2 ? ally.size() - 2 : 0);
            splitSpans(fields[2].b, fields[2].e, Ch(','), parts, kCellsPerUser);
            for (int i = 0; i < kCellsPerUser; ++i)
                user.m_strCellInfo[size_t(i)] = m_infos.Get(parts[i].b, parts[i].size());
            splitSpans(fields[3].b, fields[3].e, Ch(','), parts, kCellsPerUser);
            for (int i = 0; i < kCellsPerUser; ++i)
                if (parts[i].size() > 0)
                    user.m_strCells[size_t(i)] = makeText(parts[i]);
            p = next;
        }
    }

private:
    CQVMap &m_map;
    // Alliance names and cell infos repeat: equal ones share one text.
    TextPool<Ch> m_alliances;
    TextPool<Ch> m_infos{32, 1 << 16};
};

template <typename Ch>
void importLines(CQVMap &map, const Ch *begin, const Ch *end)
{
    map.Clear();
    map.m_vecUsers.reserve(size_t(countPlayers(begin, end)));
    LineImporter<Ch>(map).Parse(begin, end);
    map.RebuildAlliances();
    map.RebuildHouses();
}

// A file read in blocks that end with whole lines, so that each block can
// be imported and let go before the next: the file's bytes are never held
// beside the whole map.
constexpr qint64 kBlockSize = 8 << 20;

enum class ReadResult { Done, Failed, TooLarge };

ReadResult readBlocks(QFile &file, std::vector<QByteArray> &blocks)
{
    QByteArray partial; // a line that goes on in the next block
    qint64 total = 0;
    for (;;) {
        QByteArray block(kBlockSize, Qt::Uninitialized);
        const qint64 got = file.read(block.data(), kBlockSize);
        if (got < 0)
            return ReadResult::Failed;
        block.resize(got);
        if (got == 0)
            break;
        total += got;
        if (total > kMaxMapFileBytes) // also ends /dev/zero and endless pipes
            return ReadResult::TooLarge;
        const qsizetype lastLf = block.lastIndexOf('\n');
        if (lastLf < 0) {
            partial += block;
            continue;
        }
        QByteArray rest = block.mid(lastLf + 1);
        block.truncate(lastLf + 1);
        if (partial.isEmpty()) {
            blocks.push_back(std::move(block));
        } else {
            partial += block;
            blocks.push_back(std::move(partial));
        }
        partial = std::move(rest);
    }
    if (!partial.isEmpty())
        blocks.push_back(std::move(partial));
    return ReadResult::Done;
}

} // namespace

bool CQVMap::ImportCsvBytes(const QByteArray &bytes)
{
    importLines<char>(*this, bytes.constData(), bytes.constData() + bytes.size());
    return true;
}

bool CQVMap::ImportCsvText(const QString &text)
{
    const auto *b = reinterpret_cast<const char16_t *>(text.constData());
    importLines<char16_t>(*this, b, b + text.size());
    return true;
}

bool CQVMap::ImportCsvFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // The whole file is read before the map changes: a failed read keeps it.
    std::vector<QByteArray> blocks;
    const ReadResult read = readBlocks(file, blocks);
    if (read == ReadResult::TooLarge) {
        if (error)
            *error = MapFileTooLargeMessage(path);
        return false;
    }
    if (read == ReadResult::Failed || file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();

    qsizetype players = 0;
    for (const QByteArray &block : blocks)
        players += countPlayers(block.constData(), block.constData() + block.size());
    if (players > kMaxPlayers) {
        if (error)
            *error = TooManyPlayersMessage(players);
        return false;
    }
    Clear();
    m_vecUsers.reserve(size_t(players));
    LineImporter<char> importer(*this);
    for (QByteArray &block : blocks) {
        importer.Parse(block.constData(), block.constData() + block.size());
        block = QByteArray();
    }
    RebuildAlliances();
    RebuildHouses();
    return true;
}
