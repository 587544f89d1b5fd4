#include "gui/online/onlinecommands.h"

#include "gui/online/chartimage.h"
#include "gui/online/downloadprogress.h"
#include "online/chart.h"
#include "online/mapupdate.h"

#include <QLabel>
#include <QLayout>

bool RunMapUpdate(QWidget *window, CKestrixDoc &doc, IPrompt &prompt)
{
    CDownloadProgressDialog progress(window);
    return LoadMapFromUrl(doc, prompt, &progress);
}

bool RunChartUpdate(QWidget *window, CKestrixDoc &doc, const QString &player, IPrompt &prompt)
{
    CDownloadProgressDialog progress(window);
    return UpdatePlayerChart(doc, player, prompt, &progress);
}

CChartPanel::CChartPanel(QLabel *label, QWidget *frame)
    : m_label(label), m_wndChart(new CQVImage([this] { return m_strChartFile; }, frame))
{
    if (frame->layout())
        frame->layout()->addWidget(m_wndChart);
}

void CChartPanel::Show(const CKestrixDoc &doc, const QString &player)
{
    const ChartDisplay display = PrepareChartDisplay(doc, player);
    m_strChartFile = display.file;
    if (m_label)
        m_label->setText(display.label);
    m_wndChart->repaint();
}
