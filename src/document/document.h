#pragma once

#include "document/groups.h"
#include "model/datetime.h"
#include "model/map.h"

#include <QString>

// The one document: the map, the colour-group member lists, the settings and
// the map time, with the path, title and modified flag of an open file.
class CKestrixDoc
{
public:
    GroupMemberLists m_strGroupMembers; // groups 1..14 at index 0..13
    CQVMap m_map;
    QString m_strUpdateUrl;
    QString m_strProxy;
    QString m_strChartUrl;
    QString m_strPlayerPageUrl;
    OleDateTime m_dtMapTime;
    qint32 m_bLocalTempFolder = 0;

    CKestrixDoc();

    // The defaults of a new document; the chart URL keeps its value.
    void ResetToDefaults();

    // "Новый": no path, not modified, defaults.
    void OnNewDocument();

    // Takes over everything the document file holds (map, presets, member
    // lists, settings, map time) from `other`; path and modified flag stay.
    void AdoptContents(CKestrixDoc &&other);

    // Imports a CSV export; on success sets the map time to now and marks the
    // document modified. On failure nothing changes and `error` says why.
    // `progress`: as for CQVMap::ImportCsvFile.
    bool LoadMapFromCsvFile(const QString &path, QString *error = nullptr, LoadProgress *progress = nullptr);

    // The path the document was opened from or saved to; empty for a new one.
    const QString &GetPathName() const { return m_strPathName; }
    void SetPathName(const QString &path) { m_strPathName = path; }
    // The file name of the path, or "Untitled".
    QString GetTitle() const;

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // Group lookups of this document (uncached; the list engine caches).
    int GetAllianceGroup(const QString &alliance) const;
    int GetUserGroup(const QString &player) const;
    int GetHouseGroup(const QString &address, const QString &owner) const;

private:
    QString m_strPathName;
    bool m_bModified = false;
};
