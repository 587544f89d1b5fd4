#pragma once

#include "gui/mainframe.h"

#include <QEventLoop>
#include <QString>

// Opens as the window does and waits, its event loop running, until the
// worker's map is taken over and the rows are there.
inline void OpenWaiting(CMainFrame &frame, const QString &path)
{
    QEventLoop loop;
    bool ended = false;
    const auto then = [&](CMainFrame::OpenResult) {
        ended = true;
        loop.quit();
    };
    if (frame.OpenDocument(path, then) == CMainFrame::OpenResult::Loading && !ended)
        loop.exec();
}
