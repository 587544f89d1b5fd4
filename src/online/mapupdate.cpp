#include "online/mapupdate.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "model/maplimits.h"
#include "online/download.h"
#include "online/extract.h"
#include "online/progress.h"
#include "online/updatefolder.h"
#include "platform/prompt.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>


using namespace Qt::StringLiterals;

QString NoUpdateUrlMessage() { return u"Поле URL для обновления не заполнено в настройках!"_s; }
QString UpdateUnavailableMessage() { return u"Обновление по URL недоступно"_s; }
QString UnpackFailedMessage() { return u"Ошибка распаковки файла!"_s; }
QString CsvNotFoundMessage() { return u"csv не найден!"_s; }

OleDateTime MapDateOfDownload(const QDateTime &lastModified, const OleDateTime &downloaded)
{
    // A server that dates its export in the future has a wrong clock: the
    // download's own time is the better guess then.
    if (!lastModified.isValid() || lastModified > QDateTime::currentDateTimeUtc().addSecs(60))
        return downloaded;
    const QDateTime local = lastModified.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return OleDateTime::FromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

namespace {

const QString kDownloadName = u"kestrixtmp.gz"_s;

// Downloads the update URL into `own` and unpacks it there; false when
// cancelled or failed (with its message).
bool downloadAndUnpack(const CKestrixDoc &doc, const QString &own, IPrompt &prompt, IDownloadProgress *progress,
                       const OnlineLimits &limits, QDateTime &lastModified)
{
    const QString archive = own + kDownloadName;
    // An error page is no map: any final status outside 2xx fails here.
    QString reason;
    switch (DownloadUrlToFile(archive, doc.m_strProxy, doc.m_strUpdateUrl, progress, limits, &reason,
                              HttpErrorStatus::Fail, &lastModified)) {
    case DownloadStatus::Cancelled:
        return false;
    case DownloadStatus::Failed:
        prompt.MessageWithReason(UpdateUnavailableMessage(), reason);
        return false;
    case DownloadStatus::Done:
        break;
    }

    switch (ExtractArchive(archive, own, progress, limits, &reason)) {
    case ExtractStatus::Cancelled:
        return false;
    case ExtractStatus::Failed:
        prompt.MessageWithReason(UnpackFailedMessage(), reason);
        return false;
    case ExtractStatus::Done:
        break;
    }
    return true;
}

// Whether the downloaded answer is a web page: a server that sends a login,
// error or "moved" page with status 200 sent no map, and saying "csv не
// найден!" would blame the archive.
bool isWebPage(const QString &download)
{
    QFile file(download);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(1024);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    return head.startsWith('<');
}

// Reads the first CSV file unpacked into `own` as the document's map.
bool importUnpackedCsv(CKestrixDoc &doc, const QString &own, IPrompt &prompt, IDownloadProgress *progress)
{
    const QString csv = FindFirstCsv(own);
    if (csv.isEmpty()) {
        if (isWebPage(own + kDownloadName))
            prompt.MessageWithReason(UpdateUnavailableMessage(), u"the answer is an HTML page, not a map export"_s);
        else
            prompt.Message(CsvNotFoundMessage());
        return false;
    }
    if (progress) {
        progress->StageChanged(IDownloadProgress::Stage::Import);
        if (progress->Cancelled())
            return false;
    }
    // An unpacked file that is no text (a picture, an archive in the
    // archive) is no map: the update is unavailable, and says why.
    if (const QString kind = NotTextFileKind(csv); !kind.isEmpty()) {
        prompt.MessageWithReason(UpdateUnavailableMessage(), NotAMapMessage(QFileInfo(csv).fileName(), kind));
        return false;
    }
    QString error;
    if (!doc.LoadMapFromCsvFile(csv, &error)) {
        prompt.Message(error);
        return false;
    }
    return true;
}

} // namespace

bool LoadMapFromUrl(CKestrixDoc &doc, IPrompt &prompt, IDownloadProgress *progress, const OnlineLimits &limits,
                    OleDateTime *mapDate)
{
    if (doc.m_strUpdateUrl.isEmpty()) {
        prompt.Message(NoUpdateUrlMessage());
        return false;
    }
    const QString folder = GetTempFolder(doc);
    if (folder.isEmpty()) {
        prompt.MessageWithReason(UpdateUnavailableMessage(), u"no private temp folder can be made"_s);
        return false;
    }
    ClearTempFolder(doc);
    // What killed runs left (a 1M map is over 100 MB) goes first.
    UpdateFolder::RemoveAbandoned(folder);
    // This run's own folder: another update running beside it (a second
    // window, a scheduled kestrix-cli) never sees or takes its files, and
    // whatever happens it is removed when the update ends.
    const UpdateFolder work(folder);
    if (!work.IsValid()) {
        prompt.MessageWithReason(UpdateUnavailableMessage(), work.ErrorString());
        return false;
    }
    QDateTime lastModified;
    if (!downloadAndUnpack(doc, work.Path(), prompt, progress, limits, lastModified)
        || !importUnpackedCsv(doc, work.Path(), prompt, progress))
        return false;
    if (mapDate)
        *mapDate = MapDateOfDownload(lastModified, doc.m_dtMapTime);
    return true;
}
