/*
 * Converts document settings into named rows of strings and back. FromDocument() and ApplyTo() are
 * mirror images joined only by the row labels, so a setting added to one needs its counterpart in
 * the other under the same label.
 */
#include "gui/dialogs/docpropparams.h"

#include "document/document.h"

using namespace Qt::StringLiterals;

namespace {

// These texts are labels and lookup keys at once. They must differ from each other, since a lookup
// stops at the first match.
const QString kLocalTemp = u"Локальная временная папка"_s;
const QString kProxy = u"Прокси"_s;
const QString kUpdateUrl = u"URL обновления"_s;
const QString kChartUrl = u"URL графика"_s;
const QString kPageUrl = u"URL страницы игрока"_s;

} // namespace

QString CDocPropParam::ShownValue() const
{
    if (m_nType == Bool)
        return m_strValue == u"0"_s ? u"Нет"_s : u"Да"_s;
    return m_strValue;
}

void DocPropParamList::AddTextParam(const QString &name, const QString &value)
{
    CDocPropParam p;
    p.m_strName = name;
    p.m_nType = CDocPropParam::Text;
    p.m_strValue = value;
    m_params.push_back(p);
}

// Stores any non-zero flag as "1", so a flag of 5 comes back from GetParamBool() as 1.
void DocPropParamList::AddBoolParam(const QString &name, int flag)
{
    CDocPropParam p;
    p.m_strName = name;
    p.m_nType = CDocPropParam::Bool;
    p.m_strValue = flag ? u"1"_s : u"0"_s;
    m_params.push_back(p);
}

QString DocPropParamList::GetParamText(const QString &name) const
{
    for (const CDocPropParam &p : m_params)
        if (p.m_strName == name)
            return p.m_strValue;
    return {};
}

int DocPropParamList::GetParamBool(const QString &name) const
{
    for (const CDocPropParam &p : m_params)
        if (p.m_strName == name)
            return p.m_strValue != u"0"_s ? 1 : 0;
    return 0;
}

QString GroupParamName(int group) { return u"Группа '"_s + GroupName(group) + u'\''; }

// Five fixed rows, then one for each group. Groups count from 1 but the member array from 0, so
// group 1 is stored at index 0.
DocPropParamList DocPropParamList::FromDocument(const CKestrixDoc &doc)
{
    DocPropParamList s;
    s.AddBoolParam(kLocalTemp, doc.m_bLocalTempFolder);
    s.AddTextParam(kProxy, doc.m_strProxy);
    s.AddTextParam(kUpdateUrl, doc.m_strUpdateUrl);
    s.AddTextParam(kChartUrl, doc.m_strChartUrl);
    s.AddTextParam(kPageUrl, doc.m_strPlayerPageUrl);
    for (int g = 1; g <= kGroupCount; ++g)
        s.AddTextParam(GroupParamName(g), doc.m_strGroupMembers[size_t(g - 1)]);
    return s;
}

// Needs a list with all the rows of FromDocument(): a missing one reads as empty or 0 and would
// clear that setting in the document.
void DocPropParamList::ApplyTo(CKestrixDoc &doc) const
{
    for (int g = 1; g <= kGroupCount; ++g)
        doc.m_strGroupMembers[size_t(g - 1)] = GetParamText(GroupParamName(g));
    doc.m_strUpdateUrl = GetParamText(kUpdateUrl);
    doc.m_strChartUrl = GetParamText(kChartUrl);
    doc.m_strPlayerPageUrl = GetParamText(kPageUrl);
    doc.m_strProxy = GetParamText(kProxy);
    doc.m_bLocalTempFolder = GetParamBool(kLocalTemp);
}
