#include "reports/exportoptions.h"

namespace {

// The columns a mode's report tables draw on: a land mode's complexes show
// the owners' texts, the columns of its expanded rows; a mode no list has
// is reported as the players.
std::vector<ListColumn> reportColumns(ViewMode viewMode)
{
    if (viewMode == ViewMode::Unknown)
        viewMode = ViewMode::Players;
    return ColumnTable(viewMode, IsLandMode(viewMode));
}

} // namespace

ExportOptions DefaultExportOptions(ViewMode viewMode, int format)
{
    ExportOptions o;
    o.format = format;
    o.columns = ExportControlsEnabled(viewMode, format).columns;
    o.chart = false;
    o.legend = false;
    return o;
}

ExportEnabled ExportControlsEnabled(ViewMode viewMode, int format)
{
    ExportEnabled e;
    for (const ListColumn &column : reportColumns(viewMode))
        if (column.reportOption)
            e.columns.Set(*column.reportOption);
    e.chart = viewMode != ViewMode::Alliances && format != ReportText;
    return e;
}

void ForceDisabledOff(ExportOptions &options, ViewMode viewMode)
{
    const ExportEnabled e = ExportControlsEnabled(viewMode, options.format);
    options.columns = options.columns & e.columns;
    options.chart = options.chart && e.chart;
}
