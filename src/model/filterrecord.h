#pragma once

#include <QString>

// Everything that decides what the list shows, kept under a name (a preset).
// A default-constructed record is the built-in preset "По умолчанию".
struct CQVMFilter
{
    QString m_strName;
    qint32 m_nMode = 0;
    qint32 m_nSort = 2;
    qint32 m_nRace = 0;
    qint32 m_nGroup = 0;
    qint32 m_bHideEmpty = 1;
    qint32 m_bExpand = 0;
    QString m_strText;
    qint32 m_nComplexFrom = 0;
    qint32 m_nComplexTo = 0;
    qint32 m_nRatingFrom = 0;
    qint32 m_nRatingTo = 0;
    qint32 m_nCombatFrom = 0;
    qint32 m_nCombatTo = 0;

    bool operator==(const CQVMFilter &) const = default;
};
