#include "model/maplimits.h"

using namespace Qt::StringLiterals;

QString MapFileTooLargeMessage(const QString &path)
{
    return u"Cannot read %1: the file is larger than %2 MiB"_s.arg(path).arg(kMaxMapFileBytes >> 20);
}

QString TooManyPlayersMessage(qint64 players)
{
    return u"Карта слишком велика: %1 игроков, не более %2."_s.arg(players).arg(kMaxPlayers);
}

QString OutOfMemoryMessage() { return u"Недостаточно памяти для загрузки карты."_s; }
