/*
 * Keeps players as columns, one entry per player in each, with names lying end to end in one array
 * and alliances and cell infos held as indexes into tables of distinct texts. An address is a
 * 32-bit code: 0 for none, a packed number, or a flagged index into a list of texts. CQVUser reads
 * one player through its table and index, while UserRecord carries a player's data outside the
 * table. Indexes and codes mean something only in the table that gave them out, so joining two
 * tables renumbers them. Charts are kept apart, by player index, for the players that have one.
 */
#include "model/usertable.h"

#include "model/textutil.h"

#include <cstring>
#include <limits>
#include <new>

// ---------------------------------------------------------------- record

void UserRecord::Reset()
{
    m_strName.clear();
    m_strAlliance.clear();
    for (int i = 0; i < kCellsPerUser; ++i) {
        m_strCells[size_t(i)].clear();
        m_strCellInfo[size_t(i)].clear();
    }
    m_vecChart.clear();
    m_nRating = 0;
    m_dCombatRating = 0.0;
}

QString UserRecord::GetCellsText() const
{
    QString text = m_strCells[0];
    // Stops at the first empty cell; a filled one after a gap is not listed.
    for (int i = 1; i < kCellsPerUser && !m_strCells[size_t(i)].isEmpty(); ++i) {
        text += u", ";
        text += m_strCells[size_t(i)];
    }
    return text;
}

QString UserRecord::GetRatingText() const { return GroupedNumberText(m_nRating); }
QString UserRecord::GetCombatRatingText() const { return GroupedDecimalText(m_dCombatRating); }

// ---------------------------------------------------------------- text table

TextTable::TextTable() = default;

// Returns the index of `text`, adding it when it is new. The pool holds each text as its length in
// two 16-bit units, low half first, then its characters, then its index in two units: "AB" with
// index 3 is stored as 2, 0, 'A', 'B', 3, 0. The hash index refers to entries by their place in
// the pool.
quint32 TextTable::Intern(QStringView text)
{
    const size_t hash = TextHash(text);
    const size_t length = size_t(text.size());
    // Checked before the hash index is touched, so a refused text leaves no entry there without
    // its pool data.
    if (length > 0xFFFFFFFFu || m_pool.size() + length + 4 > size_t(INT32_MAX)) // places stay below 2^31
        throw std::bad_alloc();
    const qsizetype next = qsizetype(m_pool.size());
    auto lengthAt = [&](qsizetype at) { return size_t(m_pool[size_t(at)]) | size_t(m_pool[size_t(at) + 1]) << 16; };
    // Different texts can share a hash, so length and characters are compared as well. An empty
    // view may have a null pointer, which memcmp must not get.
    const qsizetype at = m_index.FindOrInsert(hash, next, [&](qsizetype place) {
        return lengthAt(place) == length &&
               (length == 0 || std::memcmp(m_pool.data() + place + 2, text.utf16(), length * sizeof(char16_t)) == 0);
    });
    // `next` is the pool's end, where no earlier entry can start, so getting it back means that
    // the text was just inserted. The entry must then be written at exactly that place.
    if (at == next) {
        const quint32 index = quint32(m_texts.size());
        m_texts.push_back(text.toString());
        m_pool.push_back(char16_t(length & 0xFFFF));
        m_pool.push_back(char16_t(length >> 16));
        m_pool.insert(m_pool.end(), text.utf16(), text.utf16() + length);
        m_pool.push_back(char16_t(index & 0xFFFF));
        m_pool.push_back(char16_t(index >> 16));
        return index;
    }
    const size_t indexAt = size_t(at) + 2 + length;
    return quint32(m_pool[indexAt]) | quint32(m_pool[indexAt + 1]) << 16;
}

// ---------------------------------------------------------------- one player

QStringView CQVUser::NameView() const
{
    // The view points into the table's name array: renaming a player replaces that array and
    // adding one can move it, so take Name() to keep the text longer.
    const quint32 b = m_table->nameBegin(m_index);
    return QStringView(m_table->m_names.data() + b, qsizetype(m_table->m_nameEnd[m_index] - b));
}

QString CQVUser::Name() const { return NameView().toString(); }
const QString &CQVUser::Alliance() const { return m_table->m_allianceNames.At(m_table->m_alliance[m_index]); }
qint32 CQVUser::Rating() const { return m_table->m_rating[m_index]; }
double CQVUser::CombatRating() const { return m_table->m_combat[m_index]; }

bool CQVUser::HasCell(int k) const { return m_table->m_cells[m_index][size_t(k)] != 0; }

QString CQVUser::Cell(int k) const
{
    const quint32 code = m_table->m_cells[m_index][size_t(k)];
    // The other bits of a flagged code are the text's place in m_cellTexts.
    if (code & PlayerTable::kTextFlag)
        return m_table->m_cellTexts[code & ~PlayerTable::kTextFlag]; // shared, not copied
    AddressBuffer buffer;
    return CellView(k, buffer).toString();
}

// A packed address is written out through `scratch`, so the view is good only as long as `scratch`
// lives and is not used again. A text address is viewed in the table itself.
QStringView CQVUser::CellView(int k, AddressBuffer &scratch) const
{
    const quint32 code = m_table->m_cells[m_index][size_t(k)];
    if (code == 0)
        return QStringView();
    if (code & PlayerTable::kTextFlag)
        return m_table->m_cellTexts[code & ~PlayerTable::kTextFlag];
    const CellLocation a = UnpackTableCell(code);
    return scratch.Format(a.land, a.complex, a.cell);
}

CellLocation CQVUser::CellNumbers(int k) const
{
    const quint32 code = m_table->m_cells[m_index][size_t(k)];
    if (code == 0)
        return {};
    if (code & PlayerTable::kTextFlag)
        return ReadCellNumbers(m_table->m_cellTexts[code & ~PlayerTable::kTextFlag]);
    return UnpackTableCell(code);
}

const QString &CQVUser::CellInfo(int k) const
{
    return m_table->m_infoTexts.At(m_table->m_infos[m_index][size_t(k)]);
}

const QByteArray &CQVUser::Chart() const
{
    // Gives players without a chart something that outlives the call, since a reference is
    // returned.
    static const QByteArray none;
    auto it = m_table->m_charts.constFind(quint32(m_index));
    return it == m_table->m_charts.cend() ? none : it->bytes;
}

OleDateTime CQVUser::ChartTime() const
{
    auto it = m_table->m_charts.constFind(quint32(m_index));
    return it == m_table->m_charts.cend() ? OleDateTime() : it->time;
}

QString CQVUser::GetCellsText() const
{
    QString text = Cell(0);
    // As in UserRecord, the list ends at the first empty cell.
    for (int i = 1; i < kCellsPerUser && HasCell(i); ++i) {
        text += u", ";
        text += Cell(i);
    }
    return text;
}

QString CQVUser::GetRatingText() const { return GroupedNumberText(Rating()); }
QString CQVUser::GetCombatRatingText() const { return GroupedDecimalText(CombatRating()); }

// The race is the first digit of the first cell's address, or 0 when there is no address or it
// does not start with a digit.
int CQVUser::GetRace() const
{
    const quint32 code = m_table->m_cells[m_index][0];
    if (code == 0)
        return 0;
    if (code & PlayerTable::kTextFlag) {
        const QString &text = m_table->m_cellTexts[code & ~PlayerTable::kTextFlag];
        // The text cannot be empty here, because CellCode gives an empty address the code 0.
        const QChar c = text.at(0);
        return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
    }
    // The land number lies from bit 27 up, and the text flag is known to be clear here. Land 12 is
    // divided once and gives 1.
    quint32 land = code >> 27;
    while (land >= 10)
        land /= 10;
    return int(land);
}

UserRecord CQVUser::Record() const
{
    // The record owns its values and stays valid when the table changes; push_back is the way back
    // in.
    UserRecord r;
    r.m_strName = Name();
    r.m_strAlliance = Alliance();
    r.m_nRating = Rating();
    r.m_dCombatRating = CombatRating();
    for (int k = 0; k < kCellsPerUser; ++k) {
        r.m_strCells[size_t(k)] = Cell(k);
        r.m_strCellInfo[size_t(k)] = CellInfo(k);
    }
    r.m_vecChart = Chart();
    r.m_dtChart = ChartTime();
    return r;
}

// ---------------------------------------------------------------- table

void PlayerTable::clear() { *this = PlayerTable(); }

// For a table that is filled again and again, as the pieces of a side-by-side read are: the
// columns keep their memory. Texts and the codes that refer to them must go together, and the new
// text tables count from 0 again.
void PlayerTable::ClearKeepingRoom()
{
    m_stamp.Changed();
    m_names.clear();
    m_nameEnd.clear();
    m_alliance.clear();
    m_rating.clear();
    m_combat.clear();
    m_cells.clear();
    m_infos.clear();
    m_allianceNames = TextTable();
    m_infoTexts = TextTable();
    m_cellTexts.clear();
    m_charts.clear();
}

void PlayerTable::reserve(size_t players)
{
    // 16 characters a name is an estimate; longer names just make the array grow.
    m_names.reserve(players * 16);
    m_nameEnd.reserve(players);
    m_alliance.reserve(players);
    m_rating.reserve(players);
    m_combat.reserve(players);
    m_cells.reserve(players);
    m_infos.reserve(players);
}

void PlayerTable::appendName(QStringView name)
{
    // Name ends are stored in 32 bits, so the total must fit them. The check comes before the
    // insertion and leaves the names as they were.
    if (m_names.size() + size_t(name.size()) > std::numeric_limits<quint32>::max())
        throw std::bad_alloc(); // more name text than any map holds
    m_names.insert(m_names.end(), name.utf16(), name.utf16() + name.size());
    m_nameEnd.push_back(quint32(m_names.size()));
}

// Adds to m_cellTexts when an address cannot be packed, so the code belongs to this table. Such
// texts are not shared: the same address passed twice is stored twice.
quint32 PlayerTable::CellCode(QStringView address)
{
    if (address.isEmpty())
        return 0;
    // A result of 0 means not packed. The address 0.0.0 would pack to 0 as well, which already
    // stands for no address, so it is kept as text.
    if (const quint32 packed = PackTableCell(address))
        return packed;
    m_cellTexts.push_back(address.toString());
    return kTextFlag | quint32(m_cellTexts.size() - 1);
}

void PlayerTable::AppendUser(QStringView name, quint32 alliance, qint32 rating, double combat,
                              const std::array<quint32, kCellsPerUser> &cells,
                              const std::array<quint32, kCellsPerUser> &infos)
{
    AppendAllButAlliance(name, rating, combat, cells, infos);
    AppendAlliance(alliance);
}

// Leaves the alliance column one entry short: AppendAlliance must follow for the same player, as
// in AppendUser, before that player's alliance is read.
void PlayerTable::AppendAllButAlliance(QStringView name, qint32 rating, double combat,
                                       const std::array<quint32, kCellsPerUser> &cells,
                                       const std::array<quint32, kCellsPerUser> &infos)
{
    m_stamp.Changed();
    // Goes first because it can refuse the name; the other columns have not grown by then and stay
    // in step.
    appendName(name);
    m_rating.push_back(rating);
    m_combat.push_back(combat);
    m_cells.push_back(cells);
    m_infos.push_back(infos);
}

void PlayerTable::push_back(const UserRecord &user)
{
    std::array<quint32, kCellsPerUser> cells;
    std::array<quint32, kCellsPerUser> infos;
    const quint32 alliance = InternAlliance(user.m_strAlliance);
    for (int k = 0; k < kCellsPerUser; ++k) {
        cells[size_t(k)] = CellCode(user.m_strCells[size_t(k)]);
        infos[size_t(k)] = InternInfo(user.m_strCellInfo[size_t(k)]);
    }
    AppendUser(user.m_strName, alliance, user.m_nRating, user.m_dCombatRating, cells, infos);
    // The chart is filed under the new player's index, so this has to wait until the player is in
    // the table.
    SetChart(size() - 1, user.m_vecChart, user.m_dtChart);
}

void PlayerTable::SetName(size_t i, QStringView name)
{
    m_stamp.Changed();
    // Names lie end to end: the ones after move. Renaming is rare.
    const quint32 b = nameBegin(i);
    // Renaming "Bob" to "Robert" gives a shift of 3; a shorter name gives a negative one, hence
    // the signed arithmetic.
    const qint64 shift = qint64(name.size()) - qint64(m_nameEnd[i] - b);
    if (qint64(m_names.size()) + shift > qint64(std::numeric_limits<quint32>::max()))
        throw std::bad_alloc();
    // The names are put together in a second array and swapped in at the end, so `name` may itself
    // be a view into the old one.
    BigArray<char16_t> names;
    names.reserve(size_t(qint64(m_names.size()) + shift));
    names.insert(names.end(), m_names.begin(), m_names.begin() + b);
    names.insert(names.end(), name.utf16(), name.utf16() + name.size());
    names.insert(names.end(), m_names.begin() + m_nameEnd[i], m_names.end());
    m_names.swap(names);
    // Starts at `i`, since the renamed player's own end moves too.
    for (size_t j = i; j < m_nameEnd.size(); ++j)
        m_nameEnd[j] = quint32(qint64(m_nameEnd[j]) + shift);
}

void PlayerTable::SetChart(size_t i, const QByteArray &bytes, const OleDateTime &time)
{
    m_stamp.Changed();
    // Readers get empty bytes and a default time for a player without an entry, so storing just
    // those would change nothing; an existing chart is removed this way. A time without bytes is
    // still kept.
    if (bytes.isEmpty() && time == OleDateTime())
        m_charts.remove(quint32(i));
    else
        m_charts.insert(quint32(i), Chart{bytes, time});
}

// Adds the other table's players after this one's, in their order. `other` must be a different
// table, since its columns are read while this one's grow.
void PlayerTable::AppendTable(const PlayerTable &other)
{
    m_stamp.Changed();
    // Both bases are taken before any column grows: they are what the other table's player indexes
    // and name ends are moved by. With a name base of 100, an end of 5 becomes 105.
    const size_t base = size();
    const quint32 nameBase = quint32(m_names.size());
    if (m_names.size() + other.m_names.size() > std::numeric_limits<quint32>::max())
        throw std::bad_alloc();
    m_names.insert(m_names.end(), other.m_names.begin(), other.m_names.end());
    for (quint32 end : other.m_nameEnd)
        m_nameEnd.push_back(nameBase + end);

    // Interning the other's names in its order keeps the order of first use.
    std::vector<quint32> alliance(other.m_allianceNames.size());
    // alliance[k] is the index here of the other table's alliance k. If this table holds Y and the
    // other X and Y, the list becomes 1, 0.
    for (size_t k = 0; k < alliance.size(); ++k)
        alliance[k] = InternAlliance(other.m_allianceNames.At(quint32(k)));
    std::vector<quint32> info(other.m_infoTexts.size());
    for (size_t k = 0; k < info.size(); ++k)
        info[k] = InternInfo(other.m_infoTexts.At(quint32(k)));
    // Address texts are not shared, so they are appended as they are and their indexes move by one
    // fixed amount.
    const quint32 textBase = quint32(m_cellTexts.size());
    m_cellTexts.insert(m_cellTexts.end(), other.m_cellTexts.begin(), other.m_cellTexts.end());

    for (quint32 a : other.m_alliance)
        m_alliance.push_back(alliance[a]);
    m_rating.insert(m_rating.end(), other.m_rating.begin(), other.m_rating.end());
    m_combat.insert(m_combat.end(), other.m_combat.begin(), other.m_combat.end());
    // Each entry is taken by value, so that `other` keeps its own codes. Packed and empty codes
    // mean the same in every table; with a text base of 10, flagged index 2 becomes 12, the flag
    // being taken off for the addition and set again.
    for (std::array<quint32, kCellsPerUser> cells : other.m_cells) {
        for (quint32 &code : cells)
            if (code & kTextFlag)
                code = kTextFlag | (textBase + (code & ~kTextFlag));
        m_cells.push_back(cells);
    }
    for (std::array<quint32, kCellsPerUser> infos : other.m_infos) {
        for (quint32 &k : infos)
            k = info[k];
        m_infos.push_back(infos);
    }
    // Charts are found by player index, so with 1000 players here the chart of the other table's
    // player 7 goes to 1007.
    for (auto it = other.m_charts.cbegin(); it != other.m_charts.cend(); ++it)
        m_charts.insert(quint32(base + it.key()), it.value());
}
