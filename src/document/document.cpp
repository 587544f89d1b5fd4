/*
 * Holds the state of one open document and replaces it as a whole: with defaults, with another
 * document's contents, or with a newly imported map. ResetToDefaults and AdoptContents leave the
 * path and modified flag alone, so OnNewDocument clears those itself. The group lookups pass this
 * document's lists and map to free functions of the same names.
 */
#include "document/document.h"

#include "model/maplimits.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <new>

CKestrixDoc::CKestrixDoc() { ResetToDefaults(); }

void CKestrixDoc::ResetToDefaults()
{
    for (QString &list : m_strGroupMembers)
        list.clear();
    m_map.Clear();
    m_map.m_vecPresets.clear();
    m_strUpdateUrl.clear();
    m_strProxy.clear();
    m_strPlayerPageUrl.clear();
    m_dtMapTime = OleDateTime::CurrentLocal();
    m_bLocalTempFolder = 0;
}

void CKestrixDoc::OnNewDocument()
{
    m_strPathName.clear();
    m_bModified = false;
    ResetToDefaults();
}

// Unlike ResetToDefaults, this replaces m_strChartUrl too. A member without a line here keeps its
// old value.
void CKestrixDoc::AdoptContents(CKestrixDoc &&other)
{
    m_strGroupMembers = std::move(other.m_strGroupMembers);
    m_map = std::move(other.m_map);
    m_strUpdateUrl = std::move(other.m_strUpdateUrl);
    m_strProxy = std::move(other.m_strProxy);
    m_strChartUrl = std::move(other.m_strChartUrl);
    m_strPlayerPageUrl = std::move(other.m_strPlayerPageUrl);
    m_dtMapTime = other.m_dtMapTime;
    m_bLocalTempFolder = other.m_bLocalTempFolder;
}

bool CKestrixDoc::LoadMapFromCsvFile(const QString &path, QString *error, LoadProgress *progress)
{
    // Imported beside the current map and taken over only when complete:
    // running out of memory half-way leaves the current map as it was.
    try {
        CQVMap fresh;
        if (!fresh.ImportCsvFile(path, error, progress))
            return false;
        // The presets outlive an import, so they must be moved across before m_map is overwritten.
        fresh.m_vecPresets = std::move(m_map.m_vecPresets);
        m_map = std::move(fresh);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = OutOfMemoryMessage();
        return false;
    }
    m_dtMapTime = OleDateTime::CurrentLocal();
    SetModifiedFlag(true);
    return true;
}

QString CKestrixDoc::GetTitle() const
{
    if (m_strPathName.isEmpty())
        return QCoreApplication::translate("Kestrix", "Untitled"); // Russian in a Russian window
    return QFileInfo(m_strPathName).fileName();
}

int CKestrixDoc::GetAllianceGroup(const QString &alliance) const
{
    // The `::` is needed: inside the class the plain name finds this member, which hides the free
    // function.
    return ::GetAllianceGroup(m_strGroupMembers, alliance);
}

int CKestrixDoc::GetUserGroup(const QString &player) const
{
    return ::GetUserGroup(m_strGroupMembers, m_map, player);
}

int CKestrixDoc::GetHouseGroup(const QString &address, const QString &owner) const
{
    return ::GetHouseGroup(m_strGroupMembers, m_map, address, owner);
}
