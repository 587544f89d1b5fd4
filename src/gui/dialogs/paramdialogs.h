#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class GetValueDialog;
}

// The number editor: the parameter's name read-only and a field that takes
// digits only. Set the members, exec(), read them back after Accepted.
class CDlgGetLong : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgGetLong(QWidget *parent = nullptr);
    ~CDlgGetLong() override;

    QString m_strName;
    QString m_strValue;

    int exec() override;
    void accept() override;

private:
    std::unique_ptr<Ui::GetValueDialog> m_ui;
};

// The yes/no editor: the parameter's name read-only and one check box.
class CDlgGetBool : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgGetBool(QWidget *parent = nullptr);
    ~CDlgGetBool() override;

    QString m_strName;
    int m_bValue = 0;

    int exec() override;
    void accept() override;

private:
    std::unique_ptr<Ui::GetValueDialog> m_ui;
};
