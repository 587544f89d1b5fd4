#pragma once

#include "online/limits.h"

#include <QString>

class CKestrixDoc;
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
bool LoadMapFromUrl(CKestrixDoc &doc, IPrompt &prompt, IDownloadProgress *progress = nullptr,
                    const OnlineLimits &limits = {});
