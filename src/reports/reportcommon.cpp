/*
 * Gathers what the report formats have in common, so that a writer only has to supply markup.
 * WriteReportBody drives a report: ReportTableOf settles the columns once, then ReadReportRow
 * fills one reused ReportRow for each line of the view and the ReportWriter prints it. SettingRows
 * and LegendRows supply the optional tables before and after the list. UrlTemplate puts a player's
 * name into the address patterns that the writers hold.
 */
#include "reports/reportcommon.h"

#include "document/document.h"
#include "list/columns.h"
#include "list/liststate.h"
#include "list/view.h"
#include "model/usertemplate.h"
#include "reports/exportoptions.h"
#include "reports/reportout.h"

using namespace Qt::StringLiterals;

// The expand flag counts only in a land mode. A mode that is neither alliances nor land falls
// through to players.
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

// Rows depend on the mode: Players gives six, and Alliances five, as it has no race. The kind
// tells a writer how to print the value, and only Range fills the second one.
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

// The order matters to the HTML writer, which closes its table on the Time row: keep that row
// last.
std::vector<LegendRow> LegendRows(const CKestrixView &view)
{
    const CKestrixDoc &doc = view.GetDocument();
    const CQVMap &map = doc.m_map;
    // Groups count from 1 and the array from 0, so members(8) reads element 7.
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
        {u"Всего сот на Ворании", count(map.Houses()[0].size()), LegendRow::Count},
        {u"Всего сот на Лиенсорде", count(map.Houses()[1].size()), LegendRow::Count},
        {u"Всего сот на Псолеоне", count(map.Houses()[2].size()), LegendRow::Count},
        {u"Всего сот на Мельсионе", count(map.Houses()[3].size()), LegendRow::Count},
        {u"Время обновления", doc.m_dtMapTime.Format(), LegendRow::Time},
    };
}

// Escaping the fixed pieces here, once, leaves only the name to escape in Append.
UrlTemplate::UrlTemplate(const QString &pattern, bool html)
    : m_pieces(UserTemplatePieces(pattern)), m_html(html)
{
    if (m_html) {
        for (QString &piece : m_pieces)
            piece = piece.toHtmlEscaped();
    }
}

// The name goes between pieces, not after each: three pieces print it twice, and a pattern of a
// single piece prints no name at all.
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

// Settles all that stays the same from row to row. Charts depend on links, so an alliance table
// has none even when the option is on.
ReportTable ReportTableOf(const ExportOptions &o, const CKestrixView &view)
{
    ReportTable t;
    t.kind = RowKindOf(view);
    t.land = ReportLand(view);
    t.links = t.kind != ReportRows::Alliances;
    t.chart = t.links && o.chart;
    const ViewMode mode = t.kind == ReportRows::Players     ? ViewMode::Players
                        : t.kind == ReportRows::Alliances ? ViewMode::Alliances
                                                          : view.Mode();
    const bool complexes = t.kind == ReportRows::Complexes;
    // A complex row's owners show the columns of the expanded rows, their
    // names standing for the column that is always shown.
    for (ListColumn &column : ColumnTable(mode, t.kind != ReportRows::Players && t.kind != ReportRows::Alliances)) {
        // A column without a report option cannot be switched off. In a list it is always kept;
        // for complexes it goes to t.owner instead, leaving only the optional columns in
        // t.columns.
        if (complexes && !column.reportOption)
            t.owner = column;
        else if (!column.reportOption || o.columns.Has(*column.reportOption))
            t.columns.push_back(std::move(column));
    }
    if (complexes) {
        const std::vector<ListColumn> &layout = view.Columns();
        for (size_t i = 0; i < layout.size(); ++i) {
            // The pair holds the column's index in the view's layout, not its place among the
            // cells. ReadReportRow needs that index to ask the view for the cell.
            if (layout[i].id == ColumnId::Cell)
                t.cells.emplace_back(int(i), layout[i].heading);
            else if (layout[i].id == ColumnId::Number)
                t.label = layout[i];
        }
    }
    return t;
}

// Overwrites a row object that the caller reuses, which saves allocating the strings' vectors
// anew. Lists fill texts and name; complexes fill label, owners and details, and leave the rest
// untouched.
void ReadReportRow(const ReportTable &table, const CKestrixView &view, int row, ReportRow &out)
{
    if (table.kind != ReportRows::Complexes) {
        out.texts.resize(table.columns.size());
        size_t name = table.columns.size();
        for (size_t c = 0; c < table.columns.size(); ++c) {
            out.texts[c] = view.TextAt(row, table.columns[c].id);
            if (table.columns[c].id == ColumnId::Name)
                name = c;
        }
        // Still equal to the column count when no name column was found; the name is then read
        // from the view, since charts need it.
        out.name = name < out.texts.size() ? out.texts[name] : view.TextAt(row, ColumnId::Name);
        return;
    }
    out.label = view.RowLabel(row);
    const CQVMap &map = view.GetDocument().m_map;
    for (size_t k = 0; k < out.owners.size(); ++k) {
        std::vector<QString> &details = out.details[k];
        details.resize(table.columns.size());
        // Slots beyond the view's cell columns are cleared, so no owner remains from the row
        // before. The details of an empty slot keep their old texts, so a writer must check the
        // owner first.
        out.owners[k] = k < table.cells.size() ? view.CellText(row, table.cells[k].first) : QString();
        if (out.owners[k].isEmpty())
            continue;
        // The owner's texts, as the expanded row of that cell shows them.
        const ListItem item = view.ItemAt(row, table.cells[k].first);
        for (size_t c = 0; c < table.columns.size(); ++c)
            details[c] = table.columns[c].Text(map, item, row);
    }
}

// Expects the view to stay unchanged throughout: the row count and the table are read once, before
// the loop. An empty view still gets a header, a table end and a count of 0.
void WriteReportBody(ReportOut &out, const ExportOptions &o, const CKestrixView &view, ReportWriter &format)
{
    const ReportTable table = ReportTableOf(o, view);
    if (o.legend)
        format.Settings(out, SettingRows(view));
    format.Header(out, table);
    ReportRow row;
    const int n = view.RowCount();
    WorkProgress *progress = o.progress;
    if (progress)
        progress->rowsTotal = n;
    for (int r = 0; r < n; ++r) {
        // Polled at rows 0, 1024, 2048 and so on, so a cancel takes effect within 1024 rows. The
        // early return leaves the table open, and the caller has to ask Cancelled() itself.
        if (progress && r % 1024 == 0) {
            if (progress->Cancelled())
                return; // the caller throws the half-written file away
            progress->rowsDone = r;
        }
        ReadReportRow(table, view, r, row);
        format.Row(out, table, row);
        out.Checkpoint();
    }
    // The loop last reported a multiple of 1024: for 2500 rows it stopped at 2048, so the full
    // count is set here.
    if (progress)
        progress->rowsDone = n;
    format.TableEnd(out, table);
    out << u"\r\nКоличество записей в списке ";
    out.Number(n);
    if (o.legend)
        format.Legend(out, LegendRows(view));
}
