#pragma once

#include <QString>

#include <vector>

class CKestrixDoc;

// One row of the settings list.
class CDocPropParam
{
public:
    enum Type { Text = 0, Number = 1, Bool = 2 };

    virtual ~CDocPropParam() = default;

    QString m_strName;  // the label, and the key the value is read back by
    int m_nType = Text;
    QString m_strValue; // yes/no: "0" is no, anything else yes

    // What the second column shows: "Да"/"Нет" for yes/no, else the value.
    QString ShownValue() const;
};

// The settings rows of a document, in the order the list shows them.
class DocPropParamList
{
public:
    std::vector<CDocPropParam> m_params;

    void AddTextParam(const QString &name, const QString &value);
    void AddBoolParam(const QString &name, int flag);

    // The first row of that exact name; "" / 0 when there is none.
    QString GetParamText(const QString &name) const;
    int GetParamBool(const QString &name) const;

    // The 19 rows filled from the document, and the way back.
    static DocPropParamList FromDocument(const CKestrixDoc &doc);
    void ApplyTo(CKestrixDoc &doc) const;
};

// The label of a colour group's member list, "Группа 'Черный'" for group 1.
QString GroupParamName(int group);
