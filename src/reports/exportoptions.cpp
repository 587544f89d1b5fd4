#include "reports/exportoptions.h"

ExportOptions DefaultExportOptions(ViewMode viewMode, int format)
{
    ExportOptions o;
    o.format = format;
    o.number = true;
    o.chart = false;
    const bool alliances = viewMode == ViewMode::Alliances;
    o.alliance = !alliances;
    o.cells = !alliances;
    o.members = alliances;
    o.rating = true;
    o.combatRating = true;
    o.legend = false;
    return o;
}

ExportEnabled ExportControlsEnabled(ViewMode viewMode, int format)
{
    const bool alliances = viewMode == ViewMode::Alliances;
    ExportEnabled e;
    e.cells = !alliances;
    e.alliance = !alliances;
    e.chart = !alliances && format != ReportText;
    e.members = alliances;
    return e;
}

void ForceDisabledOff(ExportOptions &options, ViewMode viewMode)
{
    const ExportEnabled e = ExportControlsEnabled(viewMode, options.format);
    options.cells = options.cells && e.cells;
    options.alliance = options.alliance && e.alliance;
    options.chart = options.chart && e.chart;
    options.members = options.members && e.members;
}
