/*
 * Builds the dialog from its form, at a size the layout fixes.
 */
#include "gui/aboutdlg.h"

#include "ui_aboutdlg.h"

#include <QIcon>

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::CAboutDlg>())
{
    ui->setupUi(this);
    ui->icon->setPixmap(QIcon(QStringLiteral(":/kestrix/kestrix-48.png")).pixmap(32, 32));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Defined here, where the form class held by the unique_ptr is complete.
CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::VersionText() const { return ui->version->text(); }
