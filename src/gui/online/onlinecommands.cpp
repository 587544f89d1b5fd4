#include "gui/online/onlinecommands.h"

#include "gui/online/chartimage.h"
#include "gui/online/downloadprogress.h"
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

CQVImage *ChartImageIn(QWidget *frame)
{
    if (auto *image = frame->findChild<CQVImage *>(QString(), Qt::FindDirectChildrenOnly))
        return image;
    auto *image = new CQVImage(frame);
    if (frame->layout())
        frame->layout()->addWidget(image);
    else
        image->setGeometry(frame->contentsRect());
    image->show();
    return image;
}

ChartDisplay ShowChartDisplay(const CKestrixDoc &doc, const QString &player, QLabel *label, QWidget *frame)
{
    const ChartDisplay display = PrepareChartDisplay(doc, player);
    if (label)
        label->setText(display.label);
    if (frame) {
        CQVImage *image = ChartImageIn(frame);
        image->SetChartFile(display.file);
        image->repaint();
    }
    return display;
}
