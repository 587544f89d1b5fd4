/*
 * Recognises files that cannot be a text map export and words the messages for refused or stopped
 * loads. NotTextFileKind reads the start of a file and leaves the judgement to NotTextKind, whose
 * answer is a phrase that NotAMapMessage can insert; an empty answer means no objection.
 */
#include "model/maplimits.h"
#include "model/loadprogress.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

QString MapFileTooLargeMessage(const QString &path)
{
    // Shifting by 20 turns bytes into MiB: 1 << 30 prints as 1024.
    return u"Cannot read %1: the file is larger than %2 MiB"_s.arg(path).arg(kMaxMapFileBytes >> 20);
}

QString NotTextKind(QByteArrayView bytes, bool fileStart)
{
    struct Signature
    {
        QByteArrayView bytes;
        const char *kind;
    };
    static constexpr Signature kSignatures[] = {
        {QByteArrayView("\x1f\x8b", 2), "a gzip archive"},
        {QByteArrayView("PK\x03\x04", 4), "a zip archive"},
        {QByteArrayView("PK\x05\x06", 4), "a zip archive"},
        {QByteArrayView("PK\x07\x08", 4), "a zip archive"},
        {QByteArrayView("7z\xbc\xaf\x27\x1c", 6), "a 7z archive"},
        {QByteArrayView("\x89PNG\r\n\x1a\n", 8), "a PNG picture"},
        {QByteArrayView("\xff\xd8\xff", 3), "a JPEG picture"},
        {QByteArrayView("%PDF-", 5), "a PDF document"},
    };
    // Signatures come before the NUL test, as archives and pictures usually hold NUL bytes too and
    // would get the vaguer answer.
    for (const Signature &s : kSignatures)
        if (fileStart && bytes.startsWith(s.bytes))
            return QString::fromLatin1(s.kind);
    // first() must not be asked for more than the view holds; an empty view passes as possible
    // text.
    if (bytes.first(std::min(bytes.size(), qsizetype(kTextCheckBytes))).contains('\0'))
        return NulBytesKind();
    return QString();
}

QString NulBytesKind() { return u"binary data (NUL bytes)"_s; }

QString NotTextFileKind(const QString &path)
{
    QFile file(path);
    // An empty answer is thus no proof that the file can be read.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return NotTextKind(file.read(kTextCheckBytes));
}

QString NotAMapMessage(const QString &path, const QString &kind)
{
    // Both values go in through one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    return u"Cannot read %1: it is %2, not a map export"_s.arg(path, kind);
}

QString TooManyPlayersMessage()
{
    return u"Карта слишком велика: в ней больше %1 игроков."_s.arg(kMaxPlayers);
}

QString OutOfMemoryMessage() { return u"Недостаточно памяти для загрузки карты."_s; }
QString LoadCancelledText() { return u"Загрузка отменена"_s; }
