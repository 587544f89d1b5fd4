#pragma once

#include "list/liststate.h"

// The parts of a report that the export dialog lets the user choose.
enum ReportFormat { ReportHtml = 0, ReportBbCode = 1, ReportText = 2 };

struct ExportOptions
{
    int format = ReportHtml;   // ReportFormat
    bool number = false;       // "Номер"
    bool cells = false;        // "Соты"
    bool alliance = false;     // "Альянс"
    bool rating = false;       // "Рейтинг"
    bool combatRating = false; // "Боевой рейтинг"
    bool chart = false;        // "График"
    bool legend = false;       // "Настройки и расшифровку"
    bool members = false;      // "Количество игроков"
};

// Which check boxes the dialog offers for a view mode and format; the
// others are shown disabled and held off.
struct ExportEnabled
{
    bool cells = true;
    bool alliance = true;
    bool chart = true;
    bool members = true;
};

// The dialog's starting values for the view's mode, with `format` chosen.
ExportOptions DefaultExportOptions(ViewMode viewMode, int format = ReportHtml);

ExportEnabled ExportControlsEnabled(ViewMode viewMode, int format);

// Clears every option that ExportControlsEnabled disables for the view's
// mode and the options' format.
void ForceDisabledOff(ExportOptions &options, ViewMode viewMode);
