#pragma once

#include "online/chart.h"

#include <QString>

class CKestrixDoc;
class CQVImage;
class IPrompt;
class QLabel;
class QStatusBar;
class QWidget;

// The online commands as the window runs them: with the progress dialog.
// Both return what the document operation returned. A failure that gives
// its reason shows it in `status` as well ("Обновление по URL недоступно:
// HTTP status 500 ...").
// `mapDate`: the map's own date for the history (see LoadMapFromUrl).
bool RunMapUpdate(QWidget *window, CKestrixDoc &doc, IPrompt &prompt, QStatusBar *status = nullptr,
                  OleDateTime *mapDate = nullptr);
bool RunChartUpdate(QWidget *window, CKestrixDoc &doc, const QString &player, IPrompt &prompt);

// The chart picture inside the bar's picture frame, created on first use in
// the frame's layout.
CQVImage *ChartImageIn(QWidget *frame);

// The chart display for a player ("" = none): writes the picture file, sets
// the label and repaints the picture at once. Returns what it showed.
ChartDisplay ShowChartDisplay(const CKestrixDoc &doc, const QString &player, QLabel *label, QWidget *frame);
