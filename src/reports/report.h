#pragma once

#include "reports/exportoptions.h"

#include <QString>

class CKestrixView;
class IPrompt;
class QIODevice;

// A report prints the rows that the view holds now, the filter bar's
// settings and the document's colour groups and totals. Rebuild the list
// first so that it matches the bar.
QString BuildHtmlReport(const ExportOptions &options, const CKestrixView &view);
QString BuildBbCodeReport(const ExportOptions &options, const CKestrixView &view);
QString BuildTextReport(const ExportOptions &options, const CKestrixView &view);
// By options.format; empty for an unknown format.
QString BuildReport(const ExportOptions &options, const CKestrixView &view);

// Writes the report as Windows-1251 bytes to `device`, in pieces. False
// with *error set when the format is unknown or a write fails.
bool WriteReport(const ExportOptions &options, const CKestrixView &view, QIODevice &device,
                 QString *error);

// "KestrixTemp.htm" for HTML, "KestrixTemp.txt" for the two text formats.
QString ReportFileName(int format);

// The error text of a report stopped through ExportOptions::progress.
QString ReportCancelledText();

// Writes the report into the document's temp folder, replacing the file of
// its format, and returns the path. On failure returns an empty path,
// sets *error and leaves any earlier report file as it was.
QString WriteReportFile(const ExportOptions &options, const CKestrixView &view, QString *error);

// Writes the report to a file of the user's choice, whole or not at all.
// False with *error set ("Не удалось записать файл отчета PATH:\nREASON").
bool SaveReportAs(const ExportOptions &options, const CKestrixView &view, const QString &path, QString *error);

// "Сгенерировать": writes the report file and hands it to the desktop to
// open. A file that cannot be written is shown as a message and nothing is
// opened. True when the file was written.
bool GenerateReport(const ExportOptions &options, const CKestrixView &view, IPrompt &prompt);

