/*
 * Writes the rows of a map comparison as TSV or HTML and gives the column keys, titles, cell texts
 * and sort order for players and alliances. WriteChanges() leads into one template: alliance rows
 * are built cell by cell from CellText(), while player rows go through a faster writer that
 * produces UTF-8 bytes directly. The two routes have to agree, so a change to CellText() or to the
 * escaping needs its counterpart in PlayerRowWriter. SortChanges() orders rows by number or by
 * text, as IsNumeric() decides for the column.
 */
#include "history/diffexport.h"

#include "history/mapfields.h"
#include "list/plaintext.h"

#include <QCollator>
#include <QIODevice>

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

QString combatText(double value) { return CombatText(value); }

QString joinCells(const QStringList &cells) { return cells.join(u' '); }

// Collects the text and hands it to the device in large UTF-8 blocks.
class BlockWriter
{
public:
    explicit BlockWriter(QIODevice &out) : m_out(out) {}
    // Sends a block once 524288 UTF-16 units have gathered. It flushes only between whole texts,
    // so a surrogate pair inside one text is never cut in two. A failed write is not reported
    // here; the caller learns of it from Flush().
    void Append(const QString &text)
    {
        m_text += text;
        if (m_text.size() >= (1 << 19))
            Flush();
    }
    // A failure sticks: later text is dropped unwritten and each further call returns false, so
    // checking the last call is enough. Without that last call the remaining text is lost.
    bool Flush()
    {
        const QByteArray bytes = m_text.toUtf8();
        m_text.clear();
        if (m_ok && m_out.write(bytes) != bytes.size())
            m_ok = false;
        return m_ok;
    }

private:
    QIODevice &m_out;
    QString m_text;
    bool m_ok = true;
};

// The player rows straight into UTF-8 bytes: a million rows would
// otherwise cost a dozen QStrings each. Writes what CellText, the TSV
// replacements and toHtmlEscaped give, byte for byte.
class PlayerRowWriter
{
public:
    // The formula guard applies to TSV alone, and only when the caller did not ask for raw text.
    PlayerRowWriter(QIODevice &out, const MapDiff &diff, DiffFormat format, bool rawText)
        : m_out(out), m_diff(diff), m_html(format == DiffFormat::Html), m_guard(!m_html && !rawText)
    {
        // Room for a row that runs past the block size, so the buffer seldom has to grow.
        m_bytes.reserve(kBlock + 4096);
    }

    // Writes one row, its cells in the order of PlayerColumn, which the header row follows too. An
    // index below 0 means the player is missing from that map; the cells of that side stay empty,
    // but they are still begun so that the columns line up. The rating change is written in either
    // case.
    void Row(const PlayerChange &c)
    {
        const bool hasOld = c.oldIndex >= 0, hasNew = c.newIndex >= 0;
        const PlayerTable &olds = MapFields::Players(m_diff.OldMap());
        const PlayerTable &news = MapFields::Players(m_diff.NewMap());
        if (m_html)
            m_bytes += "<tr>";
        begin(PlayerColumn::Name);
        cellText(m_diff.NameView(c));
        begin(PlayerColumn::Status);
        text(StatusText(c.status));
        begin(PlayerColumn::AllianceOld);
        if (hasOld)
            cellText(MapFields::Alliance(olds[size_t(c.oldIndex)]));
        begin(PlayerColumn::AllianceNew);
        if (hasNew)
            cellText(MapFields::Alliance(news[size_t(c.newIndex)]));
        begin(PlayerColumn::RatingOld);
        if (hasOld)
            number(m_diff.RatingOld(c));
        begin(PlayerColumn::RatingNew);
        if (hasNew)
            number(m_diff.RatingNew(c));
        begin(PlayerColumn::RatingChange);
        number(m_diff.RatingChange(c));
        begin(PlayerColumn::CombatOld);
        if (hasOld)
            combat(m_diff.CombatOld(c));
        begin(PlayerColumn::CombatNew);
        if (hasNew)
            combat(m_diff.CombatNew(c));
        // Gained cells are looked up in the new map's player and lost ones in the old map's, as
        // each mask numbers the cells of its own side.
        begin(PlayerColumn::CellsGained);
        if (hasNew)
            cells(news[size_t(c.newIndex)], c.cellsGained);
        begin(PlayerColumn::CellsLost);
        if (hasOld)
            cells(olds[size_t(c.oldIndex)], c.cellsLost);
        // Closes the last cell, which no following begin() would do.
        m_bytes += m_html ? "</td></tr>\n" : "\n";
        if (m_bytes.size() >= kBlock)
            Flush();
    }

    bool Flush()
    {
        // An empty buffer is not written, and after a failure nothing more is, though the buffer
        // is still cleared so that it cannot grow without end.
        if (m_ok && !m_bytes.empty() && m_out.write(m_bytes.data(), qint64(m_bytes.size())) != qint64(m_bytes.size()))
            m_ok = false;
        m_bytes.clear();
        return m_ok;
    }

private:
    static constexpr size_t kBlock = size_t(1) << 20;

    // Ends the previous cell and opens the next one. Name is the first column, so it has no cell
    // to close and no tab before it.
    void begin(PlayerColumn column)
    {
        if (m_html) {
            if (column != PlayerColumn::Name)
                m_bytes += "</td>";
            m_bytes += IsNumeric(column) ? "<td align=\"right\">" : "<td>";
        } else if (column != PlayerColumn::Name) {
            m_bytes += '\t';
        }
    }

    // A whole cell's text: behind an apostrophe when a spreadsheet would run it.
    void cellText(QStringView t)
    {
        if (m_guard && NeedsFormulaGuard(t))
            m_bytes += '\'';
        text(t);
    }

    // Appends `t` as UTF-8, escaped for HTML or with tabs and line ends turned into spaces for
    // TSV. It makes two passes: the first only looks for surrogates, and since nothing has been
    // written by then, the slow route can take over the whole text.
    void text(QStringView t)
    {
        for (const QChar ch : t) {
            const char16_t u = ch.unicode();
            if (u >= 0xD800 && u <= 0xDFFF) {
                // Surrogates: UTF-8 as Qt encodes them, pairs or not.
                QString copy = t.toString();
                if (m_html)
                    copy = copy.toHtmlEscaped();
                else
                    copy.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
                m_bytes += copy.toUtf8().toStdString();
                return;
            }
        }
        for (const QChar ch : t) {
            const char16_t u = ch.unicode();
            if (u < 0x80) {
                if (m_html) {
                    switch (u) {
                    // `continue` inside the switch goes on with the loop over characters, so the
                    // plain append below is skipped.
                    case '<': m_bytes += "&lt;"; continue;
                    case '>': m_bytes += "&gt;"; continue;
                    case '&': m_bytes += "&amp;"; continue;
                    case '"': m_bytes += "&quot;"; continue;
                    default: break;
                    }
                } else if (u == '\t' || u == '\n' || u == '\r') {
                    m_bytes += ' ';
                    continue;
                }
                m_bytes += char(u);
            } else if (u < 0x800) {
                // Two bytes: U+042F gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x2F = 0xAF.
                m_bytes += char(0xC0 | (u >> 6));
                m_bytes += char(0x80 | (u & 0x3F));
            } else {
                // Three bytes: U+20AC gives E2 82 AC. Four are not needed here, since characters
                // beyond U+FFFF come as surrogates and were handled above.
                m_bytes += char(0xE0 | (u >> 12));
                m_bytes += char(0x80 | ((u >> 6) & 0x3F));
                m_bytes += char(0x80 | (u & 0x3F));
            }
        }
    }

    void number(qint64 n)
    {
        // A qint64 takes at most 20 characters with its sign. to_chars() adds no terminating null,
        // so the length comes from the pointer it returns.
        char buf[24];
        m_bytes.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    }

    void combat(double value)
    {
        // to_chars() would spell infinities and NaN in its own way, so CombatText() words them as
        // it does for the other route.
        if (!std::isfinite(value)) {
            text(CombatText(value));
            return;
        }
        // With a sign, the point and 4 decimals that makes 315 characters at most. 12.5 is written
        // as "12.5000".
        char buf[400]; // the largest double has 309 integer digits
        m_bytes.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4).ptr - buf));
    }

    // Writes the addresses whose bits are set in `mask`, bit k for cell k, with a space between
    // them: 0b101 gives cells 0 and 2.
    void cells(const CQVUser &u, quint8 mask)
    {
        // An apostrophe matters only at the start of a cell, so only the first address is
        // examined. The mask has to be non-zero here, because the count of trailing zeros of 0 is
        // 8, which is no bit of the mask.
        if (m_guard && mask) {
            // Addresses that are no numbers ("=1.2.3" in a broken export)
            // are guarded as CellText's joined text is.
            AddressBuffer scratch;
            // The lowest set bit is the address that will start the cell: 0b0110 gives k = 1.
            const int k = qCountTrailingZeroBits(mask);
            const QStringView first = MapFields::CellView(u, k, scratch);
            if (!first.isEmpty() && QStringView(u"=+-@\t\r").contains(first[0])) {
                // Only such a suspicious start pays for joining the strings; cellText() then
                // decides about the apostrophe on the whole text, as the other route does. Each
                // view is copied because the next call is given the same scratch buffer.
                QStringList all;
                for (int j = 0; j < MapFields::kCells; ++j)
                    if (mask & (1u << j))
                        all.append(MapFields::CellView(u, j, scratch).toString());
                cellText(joinCells(all));
                return;
            }
        }
        bool first = true;
        for (int k = 0; k < MapFields::kCells; ++k) {
            if (!(mask & (1u << k)))
                continue;
            if (!first)
                m_bytes += ' ';
            first = false;
            AddressBuffer scratch;
            text(MapFields::CellView(u, k, scratch));
        }
    }

    QIODevice &m_out;
    const MapDiff &m_diff;
    const bool m_html;
    const bool m_guard;
    std::string m_bytes;
    bool m_ok = true;
};

// Writes the header, the rows and, for HTML, the closing tags. Returns false as soon as a flush it
// checks has failed, which may leave a partly written output behind. Both writers put their bytes
// into the same device, so each has to be flushed before the other goes on.
template <typename Column, typename Change>
bool writeRows(QIODevice &out, const MapDiff &diff, const std::vector<Change> &rows, DiffFormat format,
               const QString &title, bool rawText)
{
    BlockWriter w(out);
    const int columns = int(Column::Count);
    // Known at compile time, so the player writer is not instantiated for alliance rows, whose
    // type it could not take.
    constexpr bool fast = std::is_same_v<Change, PlayerChange>;
    if (format == DiffFormat::Tsv) {
        for (int c = 0; c < columns; ++c)
            w.Append((c ? u"\t"_s : QString()) + ColumnKey(Column(c)));
        w.Append(u"\n"_s);
        if constexpr (fast) {
            // The header still sits in `w`; without this flush the rows would reach the device
            // before it.
            if (!w.Flush())
                return false;
            PlayerRowWriter rowWriter(out, diff, format, rawText);
            for (const Change &row : rows)
                rowWriter.Row(row);
            return rowWriter.Flush();
        }
        for (const Change &row : rows) {
            QString line;
            for (int c = 0; c < columns; ++c) {
                if (c)
                    line += u'\t';
                // A tab or line end inside a name would break the columns.
                QString text = CellText(diff, row, Column(c));
                // The guard sees the text before its tabs become spaces, in the same order as
                // PlayerRowWriter's cellText() and text(). Numeric columns are left alone, so a
                // negative number keeps its plain form.
                if (!rawText && !IsNumeric(Column(c)))
                    text = SpreadsheetText(std::move(text));
                line += text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            }
            w.Append(line + u'\n');
        }
        return w.Flush();
    }
    w.Append(u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>\n"
             "<h3>%1</h3>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<tr>"_s.arg(
                 title.toHtmlEscaped()));
    for (int c = 0; c < columns; ++c)
        w.Append(u"<th>"_s + ColumnTitle(Column(c)).toHtmlEscaped() + u"</th>"_s);
    w.Append(u"</tr>\n"_s);
    if constexpr (fast) {
        if (!w.Flush())
            return false;
        PlayerRowWriter rowWriter(out, diff, format, rawText);
        for (const Change &row : rows)
            rowWriter.Row(row);
        // The rows have to be out before `w` adds the closing tags.
        if (!rowWriter.Flush())
            return false;
        w.Append(u"</table>\n</body></html>\n"_s);
        return w.Flush();
    }
    for (const Change &row : rows) {
        QString line = u"<tr>"_s;
        for (int c = 0; c < columns; ++c)
            line += (IsNumeric(Column(c)) ? u"<td align=\"right\">"_s : u"<td>"_s)
                    + CellText(diff, row, Column(c)).toHtmlEscaped() + u"</td>"_s;
        w.Append(line + u"</tr>\n"_s);
    }
    w.Append(u"</table>\n</body></html>\n"_s);
    return w.Flush();
}

} // namespace

QString ColumnKey(PlayerColumn column)
{
    // Indexed by the enum's value, so the order has to be that of PlayerColumn, and Count must not
    // be passed. The same holds for the three tables below.
    static const char *const keys[] = {"name", "status", "alliance_old", "alliance_new", "rating_old",
                                       "rating_new", "rating_change", "combat_old", "combat_new",
                                       "cells_gained", "cells_lost"};
    return QString::fromLatin1(keys[int(column)]);
}

QString ColumnTitle(PlayerColumn column)
{
    static const char16_t *const titles[] = {u"Имя", u"Статус", u"Альянс был", u"Альянс стал",
                                             u"Рейтинг был", u"Рейтинг стал", u"Изменение",
                                             u"Б. рейтинг был", u"Б. рейтинг стал", u"Соты +", u"Соты -"};
    return QString::fromUtf16(titles[int(column)]);
}

QString ColumnKey(AllianceColumn column)
{
    static const char *const keys[] = {"name", "status", "members_old", "members_new", "rating_old",
                                       "rating_new", "rating_change", "combat_old", "combat_new"};
    return QString::fromLatin1(keys[int(column)]);
}

QString ColumnTitle(AllianceColumn column)
{
    static const char16_t *const titles[] = {u"Имя", u"Статус", u"Игроков было", u"Игроков стало",
                                             u"Рейтинг был", u"Рейтинг стал", u"Изменение",
                                             u"Б. рейтинг был", u"Б. рейтинг стал"};
    return QString::fromUtf16(titles[int(column)]);
}

// Gives the text of one cell, unescaped and without the formula guard, which the writers add.
// Ratings of a side the player is missing from are empty rather than 0, so absence can be told
// from a rating of 0.
QString CellText(const MapDiff &diff, const PlayerChange &c, PlayerColumn column)
{
    const bool hasOld = c.oldIndex >= 0, hasNew = c.newIndex >= 0;
    switch (column) {
    case PlayerColumn::Name: return diff.Name(c);
    case PlayerColumn::Status: return StatusText(c.status);
    case PlayerColumn::AllianceOld: return diff.AllianceOld(c);
    case PlayerColumn::AllianceNew: return diff.AllianceNew(c);
    case PlayerColumn::RatingOld: return hasOld ? QString::number(diff.RatingOld(c)) : QString();
    case PlayerColumn::RatingNew: return hasNew ? QString::number(diff.RatingNew(c)) : QString();
    case PlayerColumn::RatingChange: return QString::number(diff.RatingChange(c));
    case PlayerColumn::CombatOld: return hasOld ? combatText(diff.CombatOld(c)) : QString();
    case PlayerColumn::CombatNew: return hasNew ? combatText(diff.CombatNew(c)) : QString();
    case PlayerColumn::CellsGained: return joinCells(diff.CellsGained(c));
    case PlayerColumn::CellsLost: return joinCells(diff.CellsLost(c));
    case PlayerColumn::Count: break;
    }
    // Reached for Count, which is no real column.
    return QString();
}

// The alliance counterpart of the function above, with the same rule: a side with an index below 0
// leaves its cells empty.
QString CellText(const MapDiff &diff, const AllianceChange &c, AllianceColumn column)
{
    const bool hasOld = c.oldIndex >= 0, hasNew = c.newIndex >= 0;
    switch (column) {
    case AllianceColumn::Name: return diff.Name(c);
    case AllianceColumn::Status: return AllianceStatusText(c.status);
    case AllianceColumn::MembersOld: return hasOld ? QString::number(diff.MembersOld(c)) : QString();
    case AllianceColumn::MembersNew: return hasNew ? QString::number(diff.MembersNew(c)) : QString();
    case AllianceColumn::RatingOld: return hasOld ? QString::number(diff.RatingOld(c)) : QString();
    case AllianceColumn::RatingNew: return hasNew ? QString::number(diff.RatingNew(c)) : QString();
    // Worked out here as new minus old, and in the same way in SortNumber(), so what is shown and
    // what is sorted agree: 900 after 1000 gives -100.
    case AllianceColumn::RatingChange: return QString::number(diff.RatingNew(c) - diff.RatingOld(c));
    case AllianceColumn::CombatOld: return hasOld ? combatText(diff.CombatOld(c)) : QString();
    case AllianceColumn::CombatNew: return hasNew ? combatText(diff.CombatNew(c)) : QString();
    case AllianceColumn::Count: break;
    }
    return QString();
}

// Unlike CellText(), asks for both sides' values without looking at the indexes. Columns of plain
// text fall to 0.0 and would all tie.
double SortNumber(const MapDiff &diff, const PlayerChange &c, PlayerColumn column)
{
    switch (column) {
    case PlayerColumn::RatingOld: return double(diff.RatingOld(c));
    case PlayerColumn::RatingNew: return double(diff.RatingNew(c));
    case PlayerColumn::RatingChange: return double(diff.RatingChange(c));
    case PlayerColumn::CombatOld: return diff.CombatOld(c);
    case PlayerColumn::CombatNew: return diff.CombatNew(c);
    // The number of cells, not which ones: a mask of 0b1011 counts as 3.
    case PlayerColumn::CellsGained: return double(qPopulationCount(c.cellsGained));
    case PlayerColumn::CellsLost: return double(qPopulationCount(c.cellsLost));
    default: return 0.0;
    }
}

double SortNumber(const MapDiff &diff, const AllianceChange &c, AllianceColumn column)
{
    switch (column) {
    case AllianceColumn::MembersOld: return double(diff.MembersOld(c));
    case AllianceColumn::MembersNew: return double(diff.MembersNew(c));
    case AllianceColumn::RatingOld: return double(diff.RatingOld(c));
    case AllianceColumn::RatingNew: return double(diff.RatingNew(c));
    case AllianceColumn::RatingChange: return double(diff.RatingNew(c) - diff.RatingOld(c));
    case AllianceColumn::CombatOld: return diff.CombatOld(c);
    case AllianceColumn::CombatNew: return diff.CombatNew(c);
    default: return 0.0;
    }
}

// A range test over the enum, so a column placed between RatingOld and CombatNew counts as
// numeric: it is then right-aligned in HTML, not guarded in TSV and sorted through SortNumber().
bool IsNumeric(PlayerColumn column)
{
    return column >= PlayerColumn::RatingOld && column <= PlayerColumn::CombatNew;
}

// Needs no upper bound, as the columns from MembersOld to the last one are all numbers. A text
// column added after them would need one.
bool IsNumeric(AllianceColumn column) { return column >= AllianceColumn::MembersOld; }

// The row type picks the route: player rows take the byte writer inside writeRows().
bool WriteChanges(QIODevice &out, const MapDiff &diff, const std::vector<PlayerChange> &rows, DiffFormat format,
                  const QString &title, bool rawText)
{
    return writeRows<PlayerColumn>(out, diff, rows, format, title, rawText);
}

// Alliance rows are built from CellText(), one QString per cell.
bool WriteChanges(QIODevice &out, const MapDiff &diff, const std::vector<AllianceChange> &rows, DiffFormat format,
                  const QString &title, bool rawText)
{
    return writeRows<AllianceColumn>(out, diff, rows, format, title, rawText);
}

namespace {

// Sorts by one column, or by rating change when `column` is negative. Other values are cast to the
// enum unchecked, so the caller has to pass a real column.
template <typename Column, typename Change>
void sortByColumn(const MapDiff &diff, std::vector<Change> &rows, int column, Qt::SortOrder order)
{
    if (column < 0) {
        SortByRatingChange(diff, rows);
        return;
    }
    const Column col = Column(column);
    const bool numeric = IsNumeric(col);
    // Only one member is filled, depending on the column; the other stays 0.0 or empty and is not
    // compared.
    struct Key
    {
        double number;
        QString text;
    };
    QCollator collator;
    // Digits inside a text compare by value, so "Base 9" comes before "Base 10".
    collator.setNumericMode(true);
    SortByKey(
        rows,
        [&](const Change &c) {
            return Key{numeric ? SortNumber(diff, c, col) : 0.0, numeric ? QString() : CellText(diff, c, col)};
        },
        [&](const Key &a, const Key &b) {
            // Brings both kinds of key to one sign: negative, zero or positive.
            const int c = numeric ? (a.number < b.number ? -1 : (a.number > b.number ? 1 : 0))
                                  : collator.compare(a.text, b.text);
            // Descending tests c > 0 rather than negating the ascending test, so equal rows are
            // "not less" either way, as a sort's comparison requires.
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
}

} // namespace

void SortChanges(const MapDiff &diff, std::vector<PlayerChange> &rows, int column, Qt::SortOrder order)
{
    sortByColumn<PlayerColumn>(diff, rows, column, order);
}

void SortChanges(const MapDiff &diff, std::vector<AllianceChange> &rows, int column, Qt::SortOrder order)
{
    sortByColumn<AllianceColumn>(diff, rows, column, order);
}
