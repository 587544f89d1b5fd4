/*
 * Two small editors built on one shared form, each switching its stack to the page it needs.
 * exec() copies the public members into the controls and accept() copies the value back, so a
 * cancelled dialog leaves the members as the caller set them.
 */
#include "gui/dialogs/paramdialogs.h"

#include "ui_dlggetvalue.h"

#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

CDlgGetLong::CDlgGetLong(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::GetValueDialog>())
{
    m_ui->setupUi(this);
    m_ui->valueStack->setCurrentWidget(m_ui->numberPage);
    // The pattern also matches an empty text, so the value may come back as ""; a minus sign
    // cannot be typed.
    m_ui->numberEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), m_ui->numberEdit));
    setFocusProxy(m_ui->numberEdit);
}

CDlgGetLong::~CDlgGetLong() = default;

int CDlgGetLong::exec()
{
    m_ui->nameEdit->setText(m_strName);
    m_ui->nameEdit->setCursorPosition(0);
    m_ui->numberEdit->setText(m_strValue);
    m_ui->numberEdit->selectAll();
    m_ui->numberEdit->setFocus();
    return QDialog::exec();
}

void CDlgGetLong::accept()
{
    m_strValue = m_ui->numberEdit->text();
    QDialog::accept();
}

CDlgGetBool::CDlgGetBool(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::GetValueDialog>())
{
    m_ui->setupUi(this);
    m_ui->valueStack->setCurrentWidget(m_ui->boolPage);
    setFocusProxy(m_ui->boolCheck);
}

CDlgGetBool::~CDlgGetBool() = default;

int CDlgGetBool::exec()
{
    m_ui->nameEdit->setText(m_strName);
    m_ui->nameEdit->setCursorPosition(0);
    // Any non-zero value ticks the box, while accept() hands back just 0 or 1.
    m_ui->boolCheck->setChecked(m_bValue != 0);
    m_ui->boolCheck->setFocus();
    return QDialog::exec();
}

void CDlgGetBool::accept()
{
    m_bValue = m_ui->boolCheck->isChecked() ? 1 : 0;
    QDialog::accept();
}
