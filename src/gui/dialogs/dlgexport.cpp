/*
 * Turns the state of the export controls into an ExportOptions value and has a TableExportJob
 * write the report from it. Generate() and SaveAs() both go through writeReport(), which waits in
 * a nested event loop so that the dialog can still react. While it waits, m_job points at the
 * running job, and reject() uses that pointer to choose between stopping the job and closing the
 * dialog.
 */
#include "gui/dialogs/dlgexport.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "gui/tableexportjob.h"
#include "list/view.h"
#include "platform/prompt.h"
#include "reports/report.h"
#include "ui_dlgexport.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

CDlgExport::CDlgExport(CKestrixView &view, IPrompt &prompt, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CDlgExport>())
    , m_view(view)
    , m_prompt(prompt)
{
    m_ui->setupUi(this);
    // Options() stores the row number as the format, so these entries must stay in the order of
    // the report format constants.
    m_ui->formatCombo->addItems({u"<HTML> - *.htm"_s, u"SMF[BBCode] - *.txt"_s, u"TXT - *.txt"_s});
    m_ui->formatCombo->setCurrentIndex(ReportHtml);
    ShowOptions(DefaultExportOptions(m_view.Mode(), ReportHtml));

    // Connected only after the combo and the boxes have their first values; otherwise filling the
    // combo would already run OnFormatChanged(), which reads the boxes before the defaults are in
    // them.
    connect(m_ui->formatCombo, &QComboBox::currentIndexChanged, this,
            [this] { OnFormatChanged(); });
    connect(m_ui->generateButton, &QPushButton::clicked, this, [this] { Generate(); });
    connect(m_ui->saveAsButton, &QPushButton::clicked, this, [this] { SaveAs(); });
}

CDlgExport::~CDlgExport() = default;

// Options() and ShowOptions() both walk this table, so a pair added here is read and shown alike.
std::vector<std::pair<QCheckBox *, ColumnId>> CDlgExport::ColumnChecks() const
{
    return {{m_ui->numberCheck, ColumnId::Number},   {m_ui->cellsCheck, ColumnId::Cells},
            {m_ui->allianceCheck, ColumnId::Alliance}, {m_ui->ratingCheck, ColumnId::Rating},
            {m_ui->combatRatingCheck, ColumnId::CombatRating}, {m_ui->membersCheck, ColumnId::Members}};
}

// Reads ticks whether or not their box is enabled; callers that act on the result pass it through
// ForceDisabledOff() first.
ExportOptions CDlgExport::Options() const
{
    ExportOptions o;
    o.format = m_ui->formatCombo->currentIndex();
    for (const auto &[check, id] : ColumnChecks())
        o.columns.Set(id, check->isChecked());
    o.chart = m_ui->chartCheck->isChecked();
    o.legend = m_ui->legendCheck->isChecked();
    return o;
}

// What is enabled follows the format in `o`, not the combo, so the two must agree when this is
// called. The legend box only gets its tick here; its enabled state is left alone.
void CDlgExport::ShowOptions(const ExportOptions &o)
{
    const ExportEnabled e = ExportControlsEnabled(m_view.Mode(), o.format);
    for (const auto &[check, id] : ColumnChecks()) {
        check->setChecked(o.columns.Has(id));
        check->setEnabled(e.columns.Has(id));
    }
    m_ui->chartCheck->setChecked(o.chart);
    m_ui->legendCheck->setChecked(o.legend);
    m_ui->chartCheck->setEnabled(e.chart);
}

// The combo already has its new row here, so Options() returns the new format with the old ticks.
// A tick dropped for one format does not return when the user switches back, because nothing
// remembers it.
void CDlgExport::OnFormatChanged()
{
    ExportOptions o = Options();
    ForceDisabledOff(o, m_view.Mode());
    ShowOptions(o);
}

// Returns only after the job has reported done. That is why the job can live on the stack and the
// handler can write through `error` and `cancelled`, which belong to the caller.
bool CDlgExport::writeReport(const ExportOptions &options, const QString &path, QString *error, bool *cancelled)
{
    TableExportJob job(
        m_view.GetDocument(), m_view, path, u"Отчет по списку"_s,
        [options, path](const CKestrixView &copy, WorkProgress &progress, QString *why, int *) {
            // The captured options are const inside the lambda, so a local copy takes the progress
            // pointer of this run.
            ExportOptions o = options;
            o.progress = &progress;
            return SaveReportAs(o, copy, path, why);
        },
        this);
    bool written = false;
    QEventLoop loop;
    connect(&job, &TableExportJob::done, &loop, [&](bool ok, bool stopped, const QString &why, int) {
        written = ok;
        *cancelled = stopped;
        *error = why;
        loop.quit();
    });
    // The dialog keeps answering (and "Отмена" or closing stops the work),
    // but takes no second report meanwhile.
    const QList<QWidget *> controls{m_ui->formatCombo, m_ui->generateButton, m_ui->saveAsButton};
    for (QWidget *w : controls)
        w->setEnabled(false);
    // Set before the loop runs so that reject() finds the job, and cleared below before the job
    // goes out of scope, so that RunningReport() never returns a dangling pointer.
    m_job = &job;
    job.Start();
    loop.exec();
    m_job = nullptr;
    for (QWidget *w : controls)
        w->setEnabled(true);
    return written;
}

// Esc and the window's close button arrive here too. During a report the dialog must stay, since
// writeReport() is still waiting further up the stack; it ends when the cancelled job reports
// done, and the user can then close the dialog.
void CDlgExport::reject()
{
    if (m_job) {
        m_job->Cancel();
        return;
    }
    QDialog::reject();
}

void CDlgExport::Generate()
{
    ExportOptions o = Options();
    // A disabled box is never part of the report, whatever it shows.
    ForceDisabledOff(o, m_view.Mode());
    const QString folder = GetTempFolder(m_view.GetDocument());
    if (folder.isEmpty()) {
        m_prompt.Message(u"Не удалось создать временную папку для отчета."_s);
        return;
    }
    // Joined without a separator, so the folder must end with one.
    const QString path = folder + ReportFileName(o.format);
    QString error;
    bool cancelled = false;
    if (!writeReport(o, path, &error, &cancelled)) {
        // A stop by the user is no failure and gets no message; m_lastPath then still names the
        // previous report.
        if (!cancelled)
            m_prompt.Message(error.isEmpty() ? u"Не удалось записать файл отчета."_s : error);
        return;
    }
    m_lastPath = path;
    m_prompt.OpenWithDesktop(path);
}

// Unlike Generate(), this neither opens the result nor changes LastReportPath(). The format picks
// suffix and filter together: HTML proposes "Отчет.htm", both text formats "Отчет.txt".
void CDlgExport::SaveAs()
{
    ExportOptions o = Options();
    ForceDisabledOff(o, m_view.Mode());
    const bool html = o.format == ReportHtml;
    const QString suffix = html ? u"htm"_s : u"txt"_s;
    const QString path = m_prompt.GetSaveFileName(
        u"Отчет."_s + suffix, {html ? u"HTML (*.htm *.html)"_s : u"Текст (*.txt)"_s}, suffix);
    if (path.isEmpty())
        return;
    QString error;
    bool cancelled = false;
    if (!writeReport(o, path, &error, &cancelled) && !cancelled)
        m_prompt.Message(error);
}

void OnReportCommand(CKestrixView &view, IPrompt &prompt, QWidget *parent)
{
    view.RebuildList();
    CDlgExport dlg(view, prompt, parent);
    dlg.exec();
}
