#pragma once

#include "model/datetime.h"
#include "online/limits.h"

#include <QString>

class CKestrixDoc;
class QDateTime;
class IDownloadProgress;
class IPrompt;

// The messages of the map update and the chart download.
QString NoUpdateUrlMessage();      // "Поле URL для обновления не заполнено в настройках!"
QString UpdateUnavailableMessage(); // "Обновление по URL недоступно"
QString UnpackFailedMessage();     // "Ошибка распаковки файла!"
QString CsvNotFoundMessage();      // "csv не найден!"

// "Загрузить карту по URL": downloads the update URL through the proxy into
// a private folder of its own inside the emptied temp folder as
// "kestrixtmp.gz", unpacks it there and imports the first CSV file it
// unpacked; the private folder is removed when the update ends. True when a new map was imported (map time now,
// document modified). Every failure shows one message and leaves the map,
// its time and the modified flag as they were; Cancel shows nothing.
// `mapDate` gets the map's own date for the history: the server's
// Last-Modified, else the download's time (the map time).
bool LoadMapFromUrl(CKestrixDoc &doc, IPrompt &prompt, IDownloadProgress *progress = nullptr,
                    const OnlineLimits &limits = {}, OleDateTime *mapDate = nullptr);

// The date a downloaded map is recorded with: `lastModified` (the server's
// header, UTC) in local time when it is valid and not in the future, else
// `downloaded`.
OleDateTime MapDateOfDownload(const QDateTime &lastModified, const OleDateTime &downloaded);
