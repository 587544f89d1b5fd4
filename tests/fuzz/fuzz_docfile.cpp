// libFuzzer target: the document reader on any bytes. A file it accepts
// must save and read back to the same bytes.

#include "document/docfile.h"
#include "document/document.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CKestrixDoc doc;
    const QByteArray before = SerializeDocument(doc);
    QString message;
    if (!DeserializeDocument(doc, bytes, &message)) {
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
