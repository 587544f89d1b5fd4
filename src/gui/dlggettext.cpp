/*
 * Edits one text value in a multi-line field, or in a single-line one after SetOneLine(). m_line
 * decides the mode throughout: showEvent() fills the field in use and accept() reads from it.
 * m_strValue changes only on accept, so Cancel keeps the caller's text.
 */
#include "gui/dlggettext.h"

#include "ui_dlggettext.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

CDlgGetText::CDlgGetText(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::CDlgGetText>())
{
    ui->setupUi(this);
    // A plain text edit would take Enter as a line break, so eventFilter() has to see its keys
    // first.
    ui->value1000->installEventFilter(this);
    // Room for a few lines of a member list, as the template has.
    const QFontMetrics fm(font());
    ui->value1000->setMinimumSize(fm.averageCharWidth() * 55, fm.lineSpacing() * 5);
}

CDlgGetText::~CDlgGetText() = default;

QLineEdit *CDlgGetText::NameEdit() const { return ui->name1001; }
QPlainTextEdit *CDlgGetText::ValueEdit() const { return ui->value1000; }

// Call it before the dialog is shown, as showEvent() fills only the field in use then. There is no
// way back to the multi-line field, and a second call does nothing.
void CDlgGetText::SetOneLine()
{
    if (m_line)
        return;
    m_line = new QLineEdit(this);
    ui->grid->addWidget(m_line, 1, 1);
    ui->value1000->hide();
    ui->value1000->setMinimumSize(0, 0);
    // The label's shortcut must lead to the new field, as the old one is hidden.
    ui->labelValue->setBuddy(m_line);
    ui->labelValue->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_line->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    setTabOrder(m_line, ui->name1001);
    // Enter in a line edit presses the default button: OK.
    connect(m_line, &QLineEdit::returnPressed, this, &CDlgGetText::accept);
}

void CDlgGetText::showEvent(QShowEvent *event)
{
    if (m_line) {
        ui->name1001->setText(m_strName);
        ui->name1001->setCursorPosition(0);
        m_line->setText(m_strValue);
        m_line->selectAll();
        m_line->setFocus();
        QDialog::showEvent(event);
        return;
    }
    ui->name1001->setText(m_strName);
    ui->name1001->setCursorPosition(0);
    ui->value1000->setPlainText(m_strValue);
    ui->value1000->selectAll();
    ui->value1000->setFocus();
    QDialog::showEvent(event);
}

void CDlgGetText::accept()
{
    m_strValue = m_line ? m_line->text() : ui->value1000->toPlainText();
    QDialog::accept();
}

bool CDlgGetText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->value1000 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ControlModifier) {
                // The line break is inserted by hand because the key press is consumed below and
                // never reaches the field.
                ui->value1000->insertPlainText(QStringLiteral("\n"));
            } else {
                accept();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
