#pragma once

#include "model/datetime.h"
#include "online/limits.h"

#include <QString>

class CKestrixDoc;
class IDownloadProgress;
class IPrompt;

// The chart URL of a player: every "<user>" of the template replaced by the
// name, percent-encoded so that a name cannot change the rest of the URL.
QString BuildChartUrl(const QString &urlTemplate, const QString &player);

// "Обновить график игрока": fetches the player's chart picture into the
// player record. False without a message when the name is empty, no chart URL
// is set or no player bears the name; "Обновление по URL недоступно" when the
// download fails or the answer is not a PNG (an empty answer included): the
// stored chart and its time then stay. True: new bytes, chart time now,
// document modified. Cancel shows nothing and changes nothing.
bool UpdatePlayerChart(CKestrixDoc &doc, const QString &player, IPrompt &prompt,
                       IDownloadProgress *progress = nullptr, const OnlineLimits &limits = {});

// Writes the player's stored chart to "kestrixtmp.png" in the emptied temp
// folder and returns its path, with the chart time in `chartTime`; empty (and
// `chartTime` untouched) when the player has no chart or it cannot be written.
QString GetPlayerChartFile(const CKestrixDoc &doc, const QString &player, OleDateTime &chartTime);

// The two-line label above the picture: map time and chart time.
QString ChartLabelText(const CKestrixDoc &doc, bool hasChart, const OleDateTime &chartTime);

// Everything the window shows for a player ("" = none): the picture file to
// paint (empty = none) and the label.
struct ChartDisplay
{
    QString file;
    QString label;
};
ChartDisplay PrepareChartDisplay(const CKestrixDoc &doc, const QString &player);
