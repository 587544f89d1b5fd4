#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CAboutDlg;
}

// "О программе Kestrix": the program icon, the version line and a word to the players.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

    QString VersionText() const;

private:
    std::unique_ptr<Ui::CAboutDlg> ui;
};
