// libFuzzer target: the document reader on any bytes. A file it accepts
// must save and read back to the same bytes; read from a file a few bytes
// at a time, it must come to the same document or the same message.

#include "document/docfile.h"
#include "document/document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

QString scratchPath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/fuzz_docfile_%1.kxd").arg(QCoreApplication::applicationPid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CKestrixDoc doc;
    const QByteArray before = SerializeDocument(doc);
    QString message;
    const bool read = DeserializeDocument(doc, bytes, &message);

    // The same bytes from a file, in blocks of 64 to 319 bytes.
    {
        QFile file(scratchPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    CKestrixDoc fromFile;
    QString fileMessage;
    const qsizetype block = 64 + (size > 0 ? data[size / 2] : 0);
    const bool fileRead = OpenDocumentFile(fromFile, scratchPath(), &fileMessage, block);
    if (fileRead != read || fileMessage != message)
        std::abort();
    // Files before version 2 hold no map time: each read takes the time of day.
    if (read && size >= 4 && qFromLittleEndian<qint32>(data) < 2)
        fromFile.m_dtMapTime = doc.m_dtMapTime;
    if (read && SerializeDocument(fromFile) != SerializeDocument(doc))
        std::abort();

    if (!read) {
        if (message.isEmpty() || SerializeDocument(doc) != before)
            std::abort(); // a failure must say why and change nothing
        return 0;
    }
    const QByteArray saved = SerializeDocument(doc);
    CKestrixDoc again;
    if (!DeserializeDocument(again, saved, &message) || SerializeDocument(again) != saved)
        std::abort();
    qint32 members = 0;
    for (const CQVAlliance &a : doc.m_map.m_vecAlliances)
        members += a.m_nMembers;
    if (size_t(members) != doc.m_map.m_vecUsers.size())
        std::abort();
    return 0;
}
