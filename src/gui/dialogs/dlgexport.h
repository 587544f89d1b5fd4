#pragma once

#include "reports/exportoptions.h"

#include <QDialog>

#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class TableExportJob;

class CKestrixView;
class IPrompt;

namespace Ui {
class CDlgExport;
}

// "Экспорт списка": format and parts of the report of the view's list.
// "Сгенерировать" writes the report file and hands it to the desktop; the
// dialog stays open for further exports until "Закрыть".
class CDlgExport : public QDialog
{
    Q_OBJECT
public:
    CDlgExport(CKestrixView &view, IPrompt &prompt, QWidget *parent = nullptr);
    ~CDlgExport() override;

    // The choices as the controls show them now.
    ExportOptions Options() const;
    // The path of the last report written, empty before the first.
    const QString &LastReportPath() const { return m_lastPath; }

    // "Сгенерировать".
    void Generate();
    // "Сохранить отчёт как...": the same report in a file the user picks.
    void SaveAs();
    // The report being written, or null.
    TableExportJob *RunningReport() const { return m_job; }

    // While a report is written, closing stops it instead.
    void reject() override;

private:
    void OnFormatChanged();
    // Writes the report at `path` on a worker while the dialog keeps
    // answering; false with *error, or with *cancelled when "Отмена" stopped it.
    bool writeReport(const ExportOptions &options, const QString &path, QString *error, bool *cancelled);
    void ShowOptions(const ExportOptions &options);
    // The column boxes and the report option each stands for.
    std::vector<std::pair<QCheckBox *, ColumnId>> ColumnChecks() const;

    std::unique_ptr<Ui::CDlgExport> m_ui;
    CKestrixView &m_view;
    IPrompt &m_prompt;
    QString m_lastPath;
    TableExportJob *m_job = nullptr;
};

// The "Отчет по списку" command (F2): rebuilds the list, then runs the dialog.
void OnReportCommand(CKestrixView &view, IPrompt &prompt, QWidget *parent = nullptr);
