/*
 * Shows settings rows in a tree and edits a copy of them, so that Cancel leaves the document
 * untouched. A row number means the same in the tree and in m_params: EditParam() changes the
 * value at that index and showRow() repaints the item at it. EditSettings() surrounds the dialog
 * with the transfer from and to the document, and OnSettingsCommand() adds the list rebuild.
 */
#include "gui/dialogs/docpropdlg.h"

#include "document/document.h"
#include "document/groups.h"
#include "gui/backgroundupdatewatcher.h"
#include "gui/dialogs/contextmenuwidget.h"
#include "gui/dialogs/paramdialogs.h"
#include "list/view.h"
#include "platform/prompt.h"
#include "ui_docpropdlg.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QKeyEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

CDocPropDlg::CDocPropDlg(const DocPropParamList &params, IPrompt &prompt, QWidget *parent)
    : QDialog(parent)
    , m_params(params)
    , m_ui(std::make_unique<Ui::CDocPropDlg>())
    , m_prompt(prompt)
{
    m_ui->setupUi(this);
    QTreeWidget *list = m_ui->list;
    list->header()->setSectionsClickable(false);
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(0, 150);
    list->setColumnWidth(1, 450);
    // Items are added in the order of m_params and must stay so, because EditParam() and showRow()
    // use one index for both.
    for (const CDocPropParam &p : m_params.m_params)
        new QTreeWidgetItem(list, {p.m_strName, p.ShownValue()});
    // Each group's row shows its colours and how its members are written.
    const QString tokens = u"Участники: альянс [Имя], игрок {Имя}, сота <земля.комплекс.сота>, например [Орда] {Вася} <1.17.5>"_s;
    // Group rows are found by their label, not by position, so a list without them simply gets no
    // swatches.
    for (int g = 1; g <= kGroupCount; ++g) {
        const auto items = list->findItems(GroupParamName(g), Qt::MatchExactly, 0);
        for (QTreeWidgetItem *item : items) {
            item->setIcon(0, GroupSwatch(g));
            item->setToolTip(1, tokens);
        }
    }
    auto *hint = new QLabel(tokens, this);
    hint->setObjectName(u"groupTokensHint"_s);
    hint->setWordWrap(true);
    m_ui->verticalLayout->insertWidget(1, hint);
    // Wider fonts than the classic 8-point one would cut the longest label.
    list->resizeColumnToContents(0);
    // Measured after the rows are in, with 12 pixels to spare and never below 150: a column of 170
    // becomes 182, one of 100 becomes 150.
    list->setColumnWidth(0, std::max(150, list->columnWidth(0) + 12));
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { EditParam(m_ui->list->indexOfTopLevelItem(item)); });
    list->installEventFilter(this);
}

bool CDocPropDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Enter or F2 on a row opens its editor; Enter must not reach the
    // dialog's OK button then.
    if (watched == m_ui->list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
            // Without a current row the key is not consumed and takes its usual way.
            if (QTreeWidgetItem *item = m_ui->list->currentItem()) {
                EditParam(m_ui->list->indexOfTopLevelItem(item));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

CDocPropDlg::~CDocPropDlg() = default;

// Each editor works on its own copy of the value, and the row takes it over only when the editor
// was accepted. The reference `p` stays valid meanwhile because nothing here adds or removes rows.
void CDocPropDlg::EditParam(int row)
{
    if (row < 0 || size_t(row) >= m_params.m_params.size())
        return;
    CDocPropParam &p = m_params.m_params[size_t(row)];
    switch (p.m_nType) {
    case CDocPropParam::Text: {
        QString value = p.m_strValue;
        if (m_prompt.GetText(p.m_strName, value))
            p.m_strValue = value;
        break;
    }
    case CDocPropParam::Number: {
        CDlgGetLong dlg(this);
        dlg.m_strName = p.m_strName;
        dlg.m_strValue = p.m_strValue;
        if (dlg.exec() == QDialog::Accepted)
            p.m_strValue = dlg.m_strValue;
        break;
    }
    case CDocPropParam::Bool: {
        CDlgGetBool dlg(this);
        dlg.m_strName = p.m_strName;
        // Same rule as ShownValue(): only "0" is no, so an empty value opens ticked and is stored
        // as "1" after OK.
        dlg.m_bValue = p.m_strValue != QLatin1StringView("0") ? 1 : 0;
        if (dlg.exec() == QDialog::Accepted)
            p.m_strValue = dlg.m_bValue ? QStringLiteral("1") : QStringLiteral("0");
        break;
    }
    default:
        break;
    }
    // Reached after a cancelled edit as well, where it just sets the old text again.
    showRow(row);
}

void CDocPropDlg::showRow(int row)
{
    if (QTreeWidgetItem *item = m_ui->list->topLevelItem(row))
        item->setText(1, m_params.m_params[size_t(row)].ShownValue());
}

// The dialog gets a copy of the rows, so the results are read from dlg.m_params and not from
// `params`.
bool EditSettings(CKestrixDoc &doc, IPrompt &prompt, QWidget *parent)
{
    DocPropParamList params = DocPropParamList::FromDocument(doc);
    // Hours between the window's own updates; kept in the preferences under
    // the document's path (not in the file), so only a saved document has it.
    const QString path = doc.GetPathName();
    if (!path.isEmpty()) {
        CDocPropParam hours;
        hours.m_strName = AutoUpdateParamName();
        hours.m_nType = CDocPropParam::Number;
        hours.m_strValue = QString::number(AutoUpdateHours(path));
        // Appended behind the document's own rows. ApplyTo() looks rows up by its own labels and
        // passes over this one, so its value is stored separately below.
        params.m_params.push_back(hours);
    }
    CDocPropDlg dlg(params, prompt, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    dlg.m_params.ApplyTo(doc);
    // The same test as above: without a path the row was never added. An emptied field turns into
    // 0 hours through toInt().
    if (!path.isEmpty())
        SetAutoUpdateHours(path, dlg.m_params.GetParamText(AutoUpdateParamName()).toInt());
    // Set after every OK, even when no value was changed.
    doc.SetModifiedFlag(true);
    return true;
}

bool OnSettingsCommand(CKestrixView &view, IPrompt &prompt, QWidget *parent)
{
    if (!EditSettings(view.GetDocument(), prompt, parent))
        return false;
    view.RebuildList();
    return true;
}
