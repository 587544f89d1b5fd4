// libFuzzer target: the CSV import on any bytes. The bytes and their
// decoded text must give the same map, and the tables must add up.

#include "model/ansi.h"
#include "model/map.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy is made: the bytes belong to the fuzzer and are valid during this call only, so
    // nothing may keep them.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CQVMap fromBytes;
    CQVMap fromText;
    // Both imports have to accept any input; a refusal counts as a failure, which abort() reports
    // to libFuzzer.
    if (!fromBytes.ImportCsvBytes(bytes) || !fromText.ImportCsvText(FromAnsi(bytes)))
        std::abort();
    if (fromBytes.m_vecUsers.size() != fromText.m_vecUsers.size()
        || fromBytes.m_vecAlliances.size() != fromText.m_vecAlliances.size())
        std::abort();
    size_t cells = 0;
    for (size_t i = 0; i < fromBytes.m_vecUsers.size(); ++i) {
        const UserRecord a = fromBytes.m_vecUsers[i].Record();
        const UserRecord b = fromText.m_vecUsers[i].Record();
        if (a.m_strName != b.m_strName || a.m_strAlliance != b.m_strAlliance || a.m_nRating != b.m_nRating
            || a.m_strCells != b.m_strCells || a.m_strCellInfo != b.m_strCellInfo
            || a.GetCombatRatingText() != b.GetCombatRatingText() || a.GetRatingText() != b.GetRatingText())
            std::abort();
        // Players may share a name, and the lookup may then give an earlier one, but no later one.
        // The alliance must be found for each player, even when its name is empty.
        if (fromBytes.FindUser(a.m_strName) > int(i) || fromBytes.FindAlliance(a.m_strAlliance) < 0)
            std::abort();
        for (const QString &c : a.m_strCells)
            cells += c.isEmpty() ? 0 : 1;
    }
    size_t houses = 0;
    for (const auto &land : fromBytes.Houses())
        houses += land.size();
    // Fewer houses than cells are allowed, more are not.
    if (houses > cells)
        std::abort();
    return 0;
}
