#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CDlgGetText;
}
class QPlainTextEdit;
class QLineEdit;

// The one-value text editor: a read-only name and a multi-line value. The
// caller sets the members, runs exec() and reads m_strValue back on Accepted.
// Enter presses OK; Ctrl+Enter starts a new line.
class CDlgGetText : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgGetText(QWidget *parent = nullptr);
    ~CDlgGetText() override;

    QString m_strName;
    QString m_strValue;

    QLineEdit *NameEdit() const;
    QPlainTextEdit *ValueEdit() const;
    // A name rather than a text: the value is edited in a one-line field.
    void SetOneLine();
    QLineEdit *LineEdit() const { return m_line; }

    void accept() override;

protected:
    // The members go into the controls when the dialog is shown.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::CDlgGetText> ui;
    QLineEdit *m_line = nullptr;
};
