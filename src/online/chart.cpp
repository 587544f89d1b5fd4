/*
 * Moves a player's chart picture from the web into the player table, and from the table back to a
 * file that a window can paint. Both directions pass through one file name in the temp folder,
 * each clearing the folder first, so a path handed out earlier holds only until the next chart is
 * fetched or written out. Fetching changes the document only after every check has passed.
 */
#include "online/chart.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "online/download.h"
#include "online/mapupdate.h"
#include "model/usertemplate.h"
#include "platform/prompt.h"

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kChartFileName = u"kestrixtmp.png"_s;

bool HasPngSignature(const QByteArray &bytes)
{
    // The four bytes tell a picture from an error page: the download here stores the body whatever
    // the HTTP status, so a 404 page arrives as Done.
    static const char kSignature[4] = {char(0x89), 'P', 'N', 'G'};
    return bytes.size() >= 4 && memcmp(bytes.constData(), kSignature, 4) == 0;
}

} // namespace

QString BuildChartUrl(const QString &urlTemplate, const QString &player)
{
    return FillUserTemplate(urlTemplate, player);
}

bool UpdatePlayerChart(CKestrixDoc &doc, const QString &player, IPrompt &prompt, IDownloadProgress *progress,
                       const OnlineLimits &limits)
{
    if (player.isEmpty() || doc.m_strChartUrl.isEmpty() || doc.m_map.FindUser(player) < 0)
        return false;

    const QString url = BuildChartUrl(doc.m_strChartUrl, player);
    const QString folder = GetTempFolder(doc);
    if (folder.isEmpty()) {
        prompt.Message(UpdateUnavailableMessage());
        return false;
    }
    ClearTempFolder(doc);
    // No separator is added, so the folder's text must already end in one.
    const QString target = folder + kChartFileName;

    OnlineLimits chartLimits = limits;
    // The transfer itself stops at the chart's limit; the timeouts stay as the caller gave them.
    chartLimits.maxDownloadBytes = limits.maxChartBytes;
    switch (DownloadUrlToFile(target, doc.m_strProxy, url, progress, chartLimits)) {
    case DownloadStatus::Cancelled:
        return false;
    case DownloadStatus::Failed:
        prompt.Message(UpdateUnavailableMessage());
        return false;
    case DownloadStatus::Done:
        break;
    }

    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt.Message(file.errorString());
        return false;
    }
    if (file.size() > limits.maxChartBytes) {
        prompt.Message(UpdateUnavailableMessage());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        prompt.Message(file.errorString());
        return false;
    }
    // An empty answer is no picture either: the old chart stays.
    if (!HasPngSignature(bytes)) {
        prompt.Message(UpdateUnavailableMessage());
        return false;
    }
    // Looked up again: the map may not be touched while the transfer ran,
    // but the index is cheap and never stale this way.
    const int index = doc.m_map.FindUser(player);
    if (index < 0)
        return false;
    doc.m_map.m_vecUsers.SetChart(size_t(index), bytes, OleDateTime::CurrentLocal());
    doc.SetModifiedFlag(true);
    return true;
}

QString GetPlayerChartFile(const CKestrixDoc &doc, const QString &player, OleDateTime &chartTime)
{
    if (player.isEmpty())
        return QString();
    const int index = doc.m_map.FindUser(player);
    if (index < 0)
        return QString();
    const CQVUser user = doc.m_map.m_vecUsers[size_t(index)];
    if (user.Chart().isEmpty())
        return QString();
    const QString folder = GetTempFolder(doc);
    if (folder.isEmpty())
        return QString();
    // Emptied only once a chart is known to exist: asking for a player without one leaves the
    // folder's files alone.
    ClearTempFolder(doc);
    const QString path = folder + kChartFileName;
    QFile file(path);
    // A short write counts as failure, and flush brings out errors that buffering would hide until
    // close; the partial file is then removed, so no cut-off picture is left.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(user.Chart()) != user.Chart().size() || !file.flush()) {
        file.close();
        file.remove();
        return QString();
    }
    file.close();
    chartTime = user.ChartTime();
    return path;
}

QString ChartLabelText(const CKestrixDoc &doc, bool hasChart, const OleDateTime &chartTime)
{
    const QString head = u"Время обновления карты / графика игрока\n"_s;
    if (doc.m_map.m_vecUsers.empty())
        return head + u"- / -"_s;
    if (hasChart)
        return head + u"%1 / %2"_s.arg(doc.m_dtMapTime.Format(), chartTime.Format());
    return head + u"%1 / -"_s.arg(doc.m_dtMapTime.Format());
}

ChartDisplay PrepareChartDisplay(const CKestrixDoc &doc, const QString &player)
{
    OleDateTime chartTime(0.0, OleDateTime::Valid);
    ChartDisplay display;
    display.file = GetPlayerChartFile(doc, player, chartTime);
    // Runs second because the call above fills in chartTime; an empty path makes the label show
    // "-" for the chart.
    display.label = ChartLabelText(doc, !display.file.isEmpty(), chartTime);
    return display;
}
