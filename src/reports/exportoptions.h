#pragma once

#include "list/columns.h"
#include "list/liststate.h"
#include "list/workprogress.h"

#include <initializer_list>

// The parts of a report that the export dialog lets the user choose.
enum ReportFormat { ReportHtml = 0, ReportBbCode = 1, ReportText = 2 };

// A set of columns named by id: the report options ("Номер" is
// ColumnId::Number, "Соты" ColumnId::Cells, "Количество игроков"
// ColumnId::Members, …; ReportOptionIds lists them).
class ColumnSet
{
public:
    ColumnSet() = default;
    ColumnSet(std::initializer_list<ColumnId> ids)
    {
        for (ColumnId id : ids)
            Set(id);
    }
    bool Has(ColumnId id) const { return (m_bits >> int(id)) & 1u; }
    void Set(ColumnId id, bool on = true)
    {
        m_bits = on ? m_bits | (1u << int(id)) : m_bits & ~(1u << int(id));
    }
    bool Any() const { return m_bits != 0; }
    ColumnSet operator&(const ColumnSet &o) const { return Bits(m_bits & o.m_bits); }
    bool operator==(const ColumnSet &) const = default;

private:
    static ColumnSet Bits(unsigned bits)
    {
        ColumnSet s;
        s.m_bits = bits;
        return s;
    }
    unsigned m_bits = 0;
    static_assert(kColumnIdCount <= 32);
};

struct ExportOptions
{
    int format = ReportHtml; // ReportFormat
    ColumnSet columns;       // the columns the report shows, by report option
    bool chart = false;      // "График"
    bool legend = false;     // "Настройки и расшифровку"
    WorkProgress *progress = nullptr; // optional, not owned: a report written on a worker
};

// Which options the dialog offers for a view mode and format; the others
// are shown disabled and held off.
struct ExportEnabled
{
    ColumnSet columns;
    bool chart = true;
};

// The dialog's starting values for the view's mode, with `format` chosen:
// every column the mode's reports can show.
ExportOptions DefaultExportOptions(ViewMode viewMode, int format = ReportHtml);

ExportEnabled ExportControlsEnabled(ViewMode viewMode, int format);

// Clears every option that ExportControlsEnabled disables for the view's
// mode and the options' format.
void ForceDisabledOff(ExportOptions &options, ViewMode viewMode);
