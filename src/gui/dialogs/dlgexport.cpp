#include "gui/dialogs/dlgexport.h"

#include "list/view.h"
#include "platform/prompt.h"
#include "reports/report.h"
#include "ui_dlgexport.h"

using namespace Qt::StringLiterals;

CDlgExport::CDlgExport(CKestrixView &view, IPrompt &prompt, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CDlgExport>())
    , m_view(view)
    , m_prompt(prompt)
{
    m_ui->setupUi(this);
    m_ui->formatCombo->addItems({u"<HTML> - *.htm"_s, u"SMF[BBCode] - *.txt"_s, u"TXT - *.txt"_s});
    m_ui->formatCombo->setCurrentIndex(ReportHtml);
    ShowOptions(DefaultExportOptions(m_view.Mode(), ReportHtml));

    connect(m_ui->formatCombo, &QComboBox::currentIndexChanged, this,
            [this] { OnFormatChanged(); });
    connect(m_ui->generateButton, &QPushButton::clicked, this, [this] { Generate(); });
    connect(m_ui->saveAsButton, &QPushButton::clicked, this, [this] { SaveAs(); });
}

CDlgExport::~CDlgExport() = default;

std::vector<std::pair<QCheckBox *, ColumnId>> CDlgExport::ColumnChecks() const
{
    return {{m_ui->numberCheck, ColumnId::Number},   {m_ui->cellsCheck, ColumnId::Cells},
            {m_ui->allianceCheck, ColumnId::Alliance}, {m_ui->ratingCheck, ColumnId::Rating},
            {m_ui->combatRatingCheck, ColumnId::CombatRating}, {m_ui->membersCheck, ColumnId::Members}};
}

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

void CDlgExport::OnFormatChanged()
{
    ExportOptions o = Options();
    ForceDisabledOff(o, m_view.Mode());
    ShowOptions(o);
}

void CDlgExport::Generate()
{
    ExportOptions o = Options();
    // A disabled box is never part of the report, whatever it shows.
    ForceDisabledOff(o, m_view.Mode());
    QString error;
    const QString path = WriteReportFile(o, m_view, &error);
    if (path.isEmpty()) {
        m_prompt.Message(error.isEmpty() ? u"Не удалось записать файл отчета."_s : error);
        return;
    }
    m_lastPath = path;
    m_prompt.OpenWithDesktop(path);
}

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
    if (!SaveReportAs(o, m_view, path, &error))
        m_prompt.Message(error);
}

void OnReportCommand(CKestrixView &view, IPrompt &prompt, QWidget *parent)
{
    view.RebuildList();
    CDlgExport dlg(view, prompt, parent);
    dlg.exec();
}
