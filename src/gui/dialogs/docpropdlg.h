#pragma once

#include "gui/dialogs/docpropparams.h"

#include <QDialog>

#include <memory>

class CKestrixDoc;
class CKestrixView;
class IPrompt;
class QTreeWidgetItem;

namespace Ui {
class CDocPropDlg;
}

// "Настройки": the settings as a two-column list; a double-click opens the
// editor that fits the row. Edits stay in m_params until the caller copies
// them into the document after Accepted.
class CDocPropDlg : public QDialog
{
    Q_OBJECT
public:
    CDocPropDlg(const DocPropParamList &params, IPrompt &prompt, QWidget *parent = nullptr);
    ~CDocPropDlg() override;

    DocPropParamList m_params;

    // What a double-click on row `row` does; rows outside the list do nothing.
    void EditParam(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRow(int row);

    std::unique_ptr<Ui::CDocPropDlg> m_ui;
    IPrompt &m_prompt;
};

// Runs the settings dialog on the document; true when the user pressed OK,
// which copies every row back and marks the document modified.
bool EditSettings(CKestrixDoc &doc, IPrompt &prompt, QWidget *parent = nullptr);

// The "Настройки" command: the dialog, then a rebuilt list after OK.
bool OnSettingsCommand(CKestrixView &view, IPrompt &prompt, QWidget *parent = nullptr);
