/*
 * Turns a view into a finished report, as a string in memory or as bytes on a device or in a file.
 * The format picks a writer function, and each route runs it over a ReportOut. The file routes
 * build on one another: GenerateReport calls WriteReportFile, which calls SaveReportAs, which has
 * WriteReport fill a SafeFile and commits it only after success.
 */
#include "reports/report.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "list/view.h"
#include "platform/prompt.h"
#include "platform/safefile.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

using namespace Qt::StringLiterals;

namespace {

using Writer = void (*)(ReportOut &, const ExportOptions &, const CKestrixView &);

// The format is a plain int and may hold a value outside ReportFormat; callers must test for null
// before calling the result.
Writer writerFor(int format)
{
    switch (format) {
    case ReportHtml: return WriteHtmlReport;
    case ReportBbCode: return WriteBbCodeReport;
    case ReportText: return WriteTextReport;
    default: return nullptr;
    }
}

QString build(Writer writer, const ExportOptions &options, const CKestrixView &view)
{
    // The size is widened before multiplying, so a long list cannot overflow int. 1000 rows
    // reserve 130048.
    ReportOut out;
    // A row takes a few hundred characters at most; start near the final size.
    out.Reserve(qsizetype(view.RowCount()) * 128 + 2048);
    writer(out, options, view);
    return out.TakeText();
}

} // namespace

QString BuildHtmlReport(const ExportOptions &options, const CKestrixView &view)
{
    return build(WriteHtmlReport, options, view);
}

QString BuildBbCodeReport(const ExportOptions &options, const CKestrixView &view)
{
    return build(WriteBbCodeReport, options, view);
}

QString BuildTextReport(const ExportOptions &options, const CKestrixView &view)
{
    return build(WriteTextReport, options, view);
}

QString BuildReport(const ExportOptions &options, const CKestrixView &view)
{
    const Writer writer = writerFor(options.format);
    return writer ? build(writer, options, view) : QString();
}

bool WriteReport(const ExportOptions &options, const CKestrixView &view, QIODevice &device,
                 QString *error)
{
    const Writer writer = writerFor(options.format);
    if (!writer) {
        if (error)
            *error = u"Неизвестный формат отчета: %1."_s.arg(options.format);
        return false;
    }
    ReportOut out(&device);
    writer(out, options, view);
    // Tested before Finish(), because a cancelled body simply returns early and looks like a
    // normal end. A cancel that comes after the last row still fails the report.
    if (options.progress && options.progress->Cancelled()) {
        if (error)
            *error = ReportCancelledText();
        return false;
    }
    if (!out.Finish()) {
        if (error)
            *error = device.errorString();
        return false;
    }
    return true;
}

// WriteReport passes this on unchanged, but SaveReportAs puts its own heading and the path before
// it, so an exact comparison fails there.
QString ReportCancelledText() { return u"cancelled"_s; }

QString ReportFileName(int format)
{
    return format == ReportHtml ? u"KestrixTemp.htm"_s : u"KestrixTemp.txt"_s;
}

QString WriteReportFile(const ExportOptions &options, const CKestrixView &view, QString *error)
{
    const QString folder = GetTempFolder(view.GetDocument());
    if (folder.isEmpty()) {
        if (error)
            *error = u"Не удалось создать временную папку для отчета."_s;
        return QString();
    }
    // Joined without a separator, so the folder must already end in one. BBCode and plain text
    // share a name and replace each other's file.
    const QString path = folder + ReportFileName(options.format);
    return SaveReportAs(options, view, path, error) ? path : QString();
}

bool SaveReportAs(const ExportOptions &options, const CKestrixView &view, const QString &path, QString *error)
{
    QString reason;
    // Written beside the old file and renamed over it only when complete.
    SafeFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (!ok)
        reason = file.errorString();
    else if (!WriteReport(options, view, file, &reason))
        ok = false;
    else if (!file.commit()) {
        reason = file.errorString();
        ok = false;
    }
    if (!ok) {
        // The reason has been saved by now. The two-argument arg() below fills both places at
        // once, so a "%2" within the path stays as it is.
        file.cancelWriting();
        if (error)
            *error = u"Не удалось записать файл отчета %1:\n%2"_s.arg(path, reason);
    }
    return ok;
}

bool GenerateReport(const ExportOptions &options, const CKestrixView &view, IPrompt &prompt)
{
    QString error;
    const QString path = WriteReportFile(options, view, &error);
    if (path.isEmpty()) {
        prompt.Message(error);
        return false;
    }
    prompt.OpenWithDesktop(path);
    return true;
}
