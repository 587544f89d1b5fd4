#pragma once

#include "model/celladdress.h"
#include "model/bigarray.h"
#include "model/datetime.h"
#include "model/flatindex.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

constexpr int kCellsPerUser = 4;

// One player as separate texts: what a caller hands to the table and gets
// back from it. The table itself keeps no per-player heap objects.
struct UserRecord
{
    QString m_strName;
    QString m_strAlliance;            // without the export's square brackets
    qint32 m_nRating = 0;
    double m_dCombatRating = 0.0;
    std::array<QString, kCellsPerUser> m_strCells;    // "L.C.N" addresses; empty = none
    std::array<QString, kCellsPerUser> m_strCellInfo; // one text per cell
    QByteArray m_vecChart;            // PNG bytes as downloaded; empty = none
    OleDateTime m_dtChart;              // day 0.0, valid, until a chart is fetched

    // Empties texts, numbers and the chart bytes; the chart time stays.
    void Reset();
    // The cells joined by ", ", stopping at the first empty entry after the first.
    QString GetCellsText() const;
    QString GetRatingText() const;
    QString GetCombatRatingText() const;

    bool operator==(const UserRecord &) const = default;
};

// A hash of a text for FlatIndex, which probes by the low bits: Qt's own
// string hash spreads them too little for it.
inline size_t TextHash(QStringView text)
{
    return std::hash<std::u16string_view>()(std::u16string_view(text.utf16(), size_t(text.size())));
}

// Equal texts stored once and named by their position.
class TextTable
{
public:
    TextTable();
    quint32 Intern(QStringView text);
    const QString &At(quint32 index) const { return m_texts[index]; }
    size_t size() const { return m_texts.size(); }

private:
    std::vector<QString> m_texts;
    // The texts once more, one after another, each as its length, its
    // characters and its position: a lookup reads one place in memory
    // instead of a QString and then its characters.
    std::vector<char16_t> m_pool;
    FlatIndex m_index; // by the texts' places in m_pool
};

// Tells the contents of a table apart: two tables with the same stamp hold
// the same players. A copy takes its source's stamp, a change makes a new
// one when next asked; marking a change is one store, cheap per player.
class ContentStamp
{
public:
    ContentStamp() = default;
    ContentStamp(const ContentStamp &other) : m_value(other.Value()) {}
    ContentStamp(ContentStamp &&other) noexcept : m_value(other.Value()) { other.Changed(); }
    ContentStamp &operator=(const ContentStamp &other)
    {
        m_value.store(other.Value(), std::memory_order_relaxed);
        return *this;
    }
    ContentStamp &operator=(ContentStamp &&other) noexcept
    {
        if (this != &other) {
            m_value.store(other.Value(), std::memory_order_relaxed);
            other.Changed();
        }
        return *this;
    }

    void Changed() { m_value.store(0, std::memory_order_relaxed); }
    quint64 Value() const
    {
        quint64 value = m_value.load(std::memory_order_relaxed);
        if (value == 0) {
            static std::atomic<quint64> next{1};
            const quint64 fresh = next.fetch_add(1, std::memory_order_relaxed);
            value = m_value.compare_exchange_strong(value, fresh, std::memory_order_relaxed) ? fresh : value;
        }
        return value;
    }

private:
    mutable std::atomic<quint64> m_value{0}; // 0: changed since last asked
};

class PlayerTable;

// One player of the table, read in place: a table and a position. It stays
// valid while the table is not changed.
class CQVUser
{
public:
    CQVUser(const PlayerTable *table, size_t index) : m_table(table), m_index(index) {}

    size_t Index() const { return m_index; }
    QString Name() const;
    QStringView NameView() const;
    const QString &Alliance() const;
    qint32 Rating() const;
    double CombatRating() const;
    // The address text of cell k (0..3) as it was read; empty = none.
    QString Cell(int k) const;
    // The same without a copy: in `scratch`, or in the table.
    QStringView CellView(int k, AddressBuffer &scratch) const;
    bool HasCell(int k) const;
    // Its three numbers, each read like wcstol up to the next '.'.
    CellLocation CellNumbers(int k) const;
    const QString &CellInfo(int k) const;
    const QByteArray &Chart() const;
    OleDateTime ChartTime() const;

    QString GetCellsText() const;
    QString GetRatingText() const;
    QString GetCombatRatingText() const;
    // The land of the first cell: its first character as a digit (0 when
    // none or not a digit).
    int GetRace() const;

    UserRecord Record() const;

private:
    const PlayerTable *m_table;
    size_t m_index;
};

// The players of a map, column by column: names in one UTF-16 block,
// numbers in plain arrays, cell addresses as packed numbers (the text is
// kept only when the numbers would not give it back), alliance names and
// cell infos stored once. Charts are few and kept aside.
class PlayerTable
{
public:
    size_t size() const { return m_rating.size(); }
    bool empty() const { return m_rating.empty(); }
    size_t capacity() const { return m_rating.capacity(); }
    void clear();
    // Empties the table but keeps the room its arrays have.
    void ClearKeepingRoom();
    void reserve(size_t players);

    CQVUser operator[](size_t i) const { return CQVUser(this, i); }

    class const_iterator
    {
    public:
        const_iterator(const PlayerTable *table, size_t i) : m_table(table), m_i(i) {}
        CQVUser operator*() const { return CQVUser(m_table, m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }

    private:
        const PlayerTable *m_table;
        size_t m_i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    void push_back(const UserRecord &user);
    void SetName(size_t i, QStringView name);
    void SetChart(size_t i, const QByteArray &bytes, const OleDateTime &time);

    // For the readers, which append players in file order.
    quint32 InternAlliance(QStringView name) { return m_allianceNames.Intern(name); }
    quint32 InternInfo(QStringView info) { return m_infoTexts.Intern(info); }
    // The stored form of an address text: 0 for empty, packed numbers when
    // they give the text back, else a kept text.
    quint32 CellCode(QStringView address);
    void AppendUser(QStringView name, quint32 alliance, qint32 rating, double combat,
                    const std::array<quint32, kCellsPerUser> &cells,
                    const std::array<quint32, kCellsPerUser> &infos);
    // The same in two halves, for a reader that fills the table on two
    // threads at once: one appends every player's alliance (InternAlliance
    // is its own too), the other the rest (and CellCode, InternInfo and
    // SetChart), in the same order. Neither touches what the other does;
    // the table is whole again when both have appended alike.
    void AppendAlliance(quint32 alliance)
    {
        m_stamp.Changed();
        m_alliance.push_back(alliance);
    }
    void AppendAllButAlliance(QStringView name, qint32 rating, double combat,
                              const std::array<quint32, kCellsPerUser> &cells,
                              const std::array<quint32, kCellsPerUser> &infos);
    // Appends the players of `other` after these, in order.
    void AppendTable(const PlayerTable &other);

    // The alliance names in the order the players first name them, and
    // each player's position in that list.
    const TextTable &AllianceNames() const { return m_allianceNames; }
    quint32 AllianceIndex(size_t i) const { return m_alliance[i]; }
    // The cell infos, stored once each, and where cell k of player i finds its own.
    const TextTable &InfoTexts() const { return m_infoTexts; }
    quint32 InfoIndex(size_t i, int k) const { return m_infos[i][size_t(k)]; }
    quint32 CellCodeAt(size_t i, int k) const { return m_cells[i][size_t(k)]; }

    // Equal for tables with the same players (names, numbers, cells,
    // charts); never reused for other contents. Never 0.
    quint64 Stamp() const { return m_stamp.Value(); }

    // A code that holds PackTableCell numbers rather than a kept text.
    static bool IsPacked(quint32 code) { return code != 0 && !(code & kTextFlag); }

private:
    friend class CQVUser;
    static constexpr quint32 kTextFlag = 0x80000000u;

    struct Chart
    {
        QByteArray bytes;
        OleDateTime time;
    };

    quint32 nameBegin(size_t i) const { return i == 0 ? 0 : m_nameEnd[i - 1]; }
    void appendName(QStringView name);

    BigArray<char16_t> m_names;
    BigArray<quint32> m_nameEnd;  // player i's name ends here in m_names
    BigArray<quint32> m_alliance; // into m_allianceNames
    BigArray<qint32> m_rating;
    BigArray<double> m_combat;
    BigArray<std::array<quint32, kCellsPerUser>> m_cells;
    BigArray<std::array<quint32, kCellsPerUser>> m_infos; // into m_infoTexts
    TextTable m_allianceNames;
    TextTable m_infoTexts;
    std::vector<QString> m_cellTexts; // addresses the numbers would not give back
    QHash<quint32, Chart> m_charts;   // players with a chart or a chart time
    ContentStamp m_stamp;
};
