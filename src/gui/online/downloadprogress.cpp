#include "gui/online/downloadprogress.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

QString Megabytes(qint64 bytes)
{
    return QLocale(QLocale::Russian).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" МБ"_s;
}

} // namespace

DownloadProgressDialog::DownloadProgressDialog(QWidget *parent)
{
    m_lastEvents.start();
    m_dialog = new QProgressDialog(parent);
    m_dialog->setWindowTitle(u"Kestrix"_s);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setCancelButtonText(u"Отмена"_s);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(360);
    connect(m_dialog, &QProgressDialog::canceled, this, [this] {
        m_cancelled = true;
        // Cancel hides the dialog; it stays up (and the window blocked) until
        // the operation has stopped.
        m_dialog->show();
    });
    updateText();
    m_dialog->show();
}

DownloadProgressDialog::~DownloadProgressDialog()
{
    // Gone before the caller shows any message, so that box is the only
    // modal window.
    delete m_dialog;
}

void DownloadProgressDialog::StageChanged(Stage stage)
{
    m_stage = stage;
    m_done = 0;
    m_total = -1;
    updateText();
    keepResponsive();
}

void DownloadProgressDialog::Progress(qint64 done, qint64 total)
{
    m_done = done;
    m_total = total;
    updateText();
    keepResponsive();
}

bool DownloadProgressDialog::Cancelled() { return m_cancelled; }

void DownloadProgressDialog::updateText()
{
    if (!m_dialog)
        return;
    QString text;
    switch (m_stage) {
    case Stage::Download:
        text = m_total > 0 ? u"Загрузка: %1 из %2"_s.arg(Megabytes(m_done), Megabytes(m_total))
                           : u"Загрузка: %1"_s.arg(Megabytes(m_done));
        break;
    case Stage::Unpack:
        text = u"Распаковка: %1"_s.arg(Megabytes(m_done));
        break;
    case Stage::Import:
        text = u"Загрузка карты..."_s;
        break;
    }
    m_dialog->setLabelText(text);
    if (m_stage == Stage::Download && m_total > 0) {
        m_dialog->setRange(0, 1000);
        m_dialog->setValue(int(qMin<qint64>(1000, m_done * 1000 / m_total)));
    } else {
        m_dialog->setRange(0, 0); // busy
    }
}

// Unpacking runs without an event loop: let the dialog paint and take its
// Cancel click now and then.
void DownloadProgressDialog::keepResponsive()
{
    if (m_stage == Stage::Download || m_lastEvents.elapsed() < 50)
        return;
    m_lastEvents.restart();
    QCoreApplication::processEvents();
}
