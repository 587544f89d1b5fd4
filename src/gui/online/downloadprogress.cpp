#include "gui/online/downloadprogress.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

QString Megabytes(qint64 bytes)
{
    return QLocale(QLocale::Russian).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" МБ"_s;
}

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

CDownloadProgressDialog::CDownloadProgressDialog(QWidget *parent, int showAfterMs)
    : m_parent(parent), m_showAfterMs(showAfterMs)
{
    m_started.start();
    m_lastEvents.start();
    qApp->installEventFilter(this);
}

CDownloadProgressDialog::~CDownloadProgressDialog()
{
    qApp->removeEventFilter(this);
    delete m_dialog;
}

bool CDownloadProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (!IsUserInput(event->type()) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (m_dialog && (widget == m_dialog || m_dialog->isAncestorOf(widget)))
        return false;
    // Closing the main window mid-transfer waits until the operation ends.
    if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

void CDownloadProgressDialog::StageChanged(Stage stage)
{
    m_stage = stage;
    m_done = 0;
    m_total = -1;
    UpdateText();
    KeepResponsive();
}

void CDownloadProgressDialog::Progress(qint64 done, qint64 total)
{
    m_done = done;
    m_total = total;
    ShowWhenDue();
    UpdateText();
    KeepResponsive();
}

bool CDownloadProgressDialog::Cancelled()
{
    ShowWhenDue();
    return m_cancelled;
}

void CDownloadProgressDialog::ShowWhenDue()
{
    if (m_dialog || m_cancelled || m_started.elapsed() < m_showAfterMs)
        return;
    m_dialog = new QProgressDialog(m_parent);
    m_dialog->setWindowTitle(u"Kestrix"_s);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setCancelButtonText(u"Отмена"_s);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(360);
    connect(m_dialog, &QProgressDialog::canceled, this, [this] { m_cancelled = true; });
    UpdateText();
    m_dialog->show();
}

void CDownloadProgressDialog::UpdateText()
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
void CDownloadProgressDialog::KeepResponsive()
{
    if (m_stage == Stage::Download || m_lastEvents.elapsed() < 50)
        return;
    m_lastEvents.restart();
    QCoreApplication::processEvents();
}
