#include "reports/reportcommon.h"

#include "document/document.h"
#include "list/columns.h"
#include "list/liststate.h"
#include "list/view.h"
#include "model/usertemplate.h"
#include "reports/exportoptions.h"
#include "reports/reportout.h"

using namespace Qt::StringLiterals;

ReportRows RowKindOf(const CKestrixView &view)
{
    if (view.Mode() == ViewMode::Alliances)
        return ReportRows::Alliances;
    if (view.IsLandMode())
        return view.State().expand ? ReportRows::Cells : ReportRows::Complexes;
    return ReportRows::Players;
}

int ReportLand(const CKestrixView &view) { return view.State().modeCode - 1; }


namespace {

QString YesNo(bool on) { return on ? u"Да"_s : u"Нет"_s; }

} // namespace

std::vector<HeaderColumn> HeaderColumns(const ExportOptions &o, ReportRows kind)
{
    // The list's own columns in the list's order, as far as the options
    // keep them; the chart has no list column and comes last.
    const ViewMode mode = kind == ReportRows::Players     ? ViewMode::Players
                        : kind == ReportRows::Alliances ? ViewMode::Alliances
                                                        : ViewMode::Land1;
    std::vector<HeaderColumn> columns;
    for (const ListColumn &column : ColumnTable(mode, kind == ReportRows::Cells)) {
        bool shown = false;
        const char16_t *label = nullptr;
        switch (column.id) {
        case ColumnId::Number: shown = o.number; label = u"№"; break;
        case ColumnId::Address: shown = o.number; label = u"Адрес"; break;
        case ColumnId::Name: shown = true; label = u"Имя"; break;
        case ColumnId::Members: shown = o.members; label = u"Количество"; break;
        case ColumnId::Cells: shown = o.cells; label = u"Соты"; break;
        case ColumnId::Alliance: shown = o.alliance; label = u"Альянс"; break;
        case ColumnId::Rating: shown = o.rating; label = u"Рейтинг"; break;
        // The reports' tables are narrower than the list: a short title.
        case ColumnId::CombatRating: shown = o.combatRating; label = u"Б. рейтинг"; break;
        case ColumnId::Cell: break;
        }
        // Only the numbers stand right; the row's label reads from the left.
        if (shown)
            columns.push_back({label, column.id == ColumnId::Rating || column.id == ColumnId::CombatRating});
    }
    if (kind != ReportRows::Alliances && o.chart)
        columns.push_back({u"График"});
    return columns;
}

std::vector<SettingRow> SettingRows(const CKestrixView &view)
{
    const ViewMode mode = view.Mode();
    const bool listMode = mode == ViewMode::Players || mode == ViewMode::Alliances;
    const bool landMode = view.IsLandMode();
    const FilterBarState bar = view.Bar();
    std::vector<SettingRow> rows;
    rows.push_back({u"Режим", bar.mode.CurrentText(), {}, SettingRow::Plain});
    if (listMode)
        rows.push_back({u"Сортировка", SortLabel(mode, view.State().sortCode), {}, SettingRow::Plain});
    rows.push_back({u"Убрать пустые строки", YesNo(bar.hideEmpty.checked), {}, SettingRow::Plain});
    if (landMode)
        rows.push_back({u"Развернуть комплексы", YesNo(bar.expand.checked), {}, SettingRow::Plain});
    rows.push_back({u"Группа", bar.group.CurrentText(), {}, SettingRow::Plain});
    if (mode == ViewMode::Players || mode == ViewMode::Land4)
        rows.push_back({u"Раса", bar.race.CurrentText(), {}, SettingRow::Plain});
    if (landMode)
        rows.push_back({u"Комплексы", bar.complexFrom.text, bar.complexTo.text, SettingRow::Range});
    if (listMode)
        rows.push_back({u"Фильтр", bar.text.text, {}, SettingRow::Filter});
    return rows;
}

std::vector<LegendRow> LegendRows(const CKestrixView &view)
{
    const CKestrixDoc &doc = view.GetDocument();
    const CQVMap &map = doc.m_map;
    auto members = [&doc](int group) { return doc.m_strGroupMembers[size_t(group - 1)]; };
    auto count = [](size_t n) { return QString::number(qulonglong(n)); };
    return {
        {u"Группа \"Черный\"", members(1), LegendRow::Group},
        {u"Группа \"Зеленый\"", members(3), LegendRow::Group},
        {u"Группа \"Желтый\"", members(4), LegendRow::Group},
        {u"Группа \"Синий\"", members(7), LegendRow::Group},
        {u"Группа \"Красный\"", members(8), LegendRow::Group},
        {u"Всего игроков", count(map.m_vecUsers.size()), LegendRow::Count},
        {u"Всего альянсов", count(map.m_vecAlliances.size()), LegendRow::Count},
        {u"Всего сот на Ворании", count(map.m_vecHouses[0].size()), LegendRow::Count},
        {u"Всего сот на Лиенсорде", count(map.m_vecHouses[1].size()), LegendRow::Count},
        {u"Всего сот на Псолеоне", count(map.m_vecHouses[2].size()), LegendRow::Count},
        {u"Всего сот на Мельсионе", count(map.m_vecHouses[3].size()), LegendRow::Count},
        {u"Время обновления", doc.m_dtMapTime.Format(), LegendRow::Time},
    };
}

UrlTemplate::UrlTemplate(const QString &pattern, bool html)
    : m_pieces(UserTemplatePieces(pattern)), m_html(html)
{
    if (m_html) {
        for (QString &piece : m_pieces)
            piece = piece.toHtmlEscaped();
    }
}

void UrlTemplate::Append(ReportOut &out, QStringView name) const
{
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        if (i > 0) {
            if (m_html)
                out.AppendHtml(name);
            else
                out << name;
        }
        out << m_pieces[i];
    }
}

OwnerTexts OwnerTextsOf(const CKestrixView &view, int row, int column)
{
    const ListItem item = view.ItemAt(row, column);
    if (item.player < 0)
        return {};
    const CQVUser user = view.GetDocument().m_map.m_vecUsers[size_t(item.player)];
    return {user.GetCellsText(), user.Alliance(), user.GetRatingText(), user.GetCombatRatingText()};
}

QString CellAddressOf(const CKestrixView &view, int row, int column)
{
    const ListItem item = view.ItemAt(row, column);
    return item.HasCell() ? CellAddressText(item.land, item.complex, item.cell) : QString();
}
