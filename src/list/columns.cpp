#include "list/columns.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString ListColumn::Key() const
{
    switch (id) {
    case ColumnId::Number: return u"number"_s;
    case ColumnId::Address: return u"address"_s;
    case ColumnId::Name: return u"name"_s;
    case ColumnId::Cells: return u"cells"_s;
    case ColumnId::Members: return u"members"_s;
    case ColumnId::Alliance: return u"alliance"_s;
    case ColumnId::Rating: return u"rating"_s;
    case ColumnId::CombatRating: return u"combat"_s;
    case ColumnId::Cell: return u"cell"_s + QString::number(cell);
    }
    return {};
}

namespace {

ListColumn col(ColumnId id, const QString &title, ColumnAlign align, int width,
               std::optional<SortKey> sort = std::nullopt, int cell = 0)
{
    ListColumn c;
    c.id = id;
    c.title = title;
    c.align = align;
    c.width = width;
    c.sort = sort;
    c.cell = cell;
    return c;
}

} // namespace

std::vector<ListColumn> ColumnTable(ViewMode mode, bool expand)
{
    using enum ColumnId;
    const auto R = ColumnAlign::Right;
    const auto L = ColumnAlign::Left;
    switch (mode) {
    case ViewMode::Players:
        return {col(Number, u"№"_s, R, 40),
                col(Name, u"Имя"_s, L, 100, SortKey::Name),
                col(Cells, u"Соты"_s, L, 220, SortKey::Count),
                col(Alliance, u"Альянс"_s, L, 75),
                col(Rating, u"Рейтинг"_s, R, 75, SortKey::Rating),
                col(CombatRating, u"Боевой рейтинг"_s, R, 100, SortKey::CombatRating)};
    case ViewMode::Alliances:
        return {col(Number, u"№"_s, R, 40),
                col(Name, u"Имя"_s, L, 200, SortKey::Name),
                col(Members, u"Количество"_s, L, 75, SortKey::Count),
                col(Rating, u"Рейтинг"_s, R, 75, SortKey::Rating),
                col(CombatRating, u"Боевой рейтинг"_s, R, 100, SortKey::CombatRating)};
    case ViewMode::Unknown:
        return {};
    default:
        break;
    }
    if (expand) {
        return {col(Address, u"Адрес"_s, R, 60),
                col(Name, u"Имя"_s, L, 100),
                col(Cells, u"Соты"_s, L, 220),
                col(Alliance, u"Альянс"_s, L, 75),
                col(Rating, u"Рейтинг"_s, R, 75),
                col(CombatRating, u"Боевой рейтинг"_s, R, 100)};
    }
    std::vector<ListColumn> columns{col(Number, u"№"_s, R, 60)};
    const QString land = QString::number(LandOf(mode));
    for (int p = 1; p <= 6; ++p)
        columns.push_back(col(Cell, land + u".xxx."_s + QString::number(p), L, 100, std::nullopt, p));
    return columns;
}

int ColumnIndex(ViewMode mode, bool expand, ColumnId id)
{
    const std::vector<ListColumn> columns = ColumnTable(mode, expand);
    const auto it = std::find_if(columns.begin(), columns.end(), [id](const ListColumn &c) { return c.id == id; });
    return it == columns.end() ? -1 : int(it - columns.begin());
}
