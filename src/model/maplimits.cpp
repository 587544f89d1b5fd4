#include "model/maplimits.h"

using namespace Qt::StringLiterals;

QString MapFileTooLargeMessage(const QString &path)
{
    return u"Cannot read %1: the file is larger than %2 MiB"_s.arg(path).arg(kMaxMapFileBytes >> 20);
}

QString TooManyPlayersMessage()
{
    return u"Карта слишком велика: в ней больше %1 игроков."_s.arg(kMaxPlayers);
}

QString OutOfMemoryMessage() { return u"Недостаточно памяти для загрузки карты."_s; }
