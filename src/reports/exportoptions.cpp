#include "reports/exportoptions.h"

namespace {

constexpr int kAlliancesMode = 1;

} // namespace

ExportOptions DefaultExportOptions(int viewMode, int format)
{
    ExportOptions o;
    o.format = format;
    o.number = true;
    o.chart = false;
    const bool alliances = viewMode == kAlliancesMode;
    o.alliance = !alliances;
    o.cells = !alliances;
    o.members = alliances;
    o.rating = true;
    o.combatRating = true;
    o.legend = false;
    return o;
}

ExportEnabled ExportControlsEnabled(int viewMode, int format)
{
    const bool alliances = viewMode == kAlliancesMode;
    ExportEnabled e;
    e.cells = !alliances;
    e.alliance = !alliances;
    e.chart = !alliances && format != ReportText;
    e.members = alliances;
    return e;
}

void ForceDisabledOff(ExportOptions &options, int viewMode)
{
    const ExportEnabled e = ExportControlsEnabled(viewMode, options.format);
    options.cells = options.cells && e.cells;
    options.alliance = options.alliance && e.alliance;
    options.chart = options.chart && e.chart;
    options.members = options.members && e.members;
}
