#pragma once

#include "document/document.h"
#include "list/view.h"
#include "platform/prompt.h"

#include <QStringList>

#include <deque>

using namespace Qt::StringLiterals;

// Nine players on all four lands: equal combat ratings as shown (100.0000),
// Latin and Cyrillic names that differ only in case, players without an
// alliance or without cells, and a cell number beyond 6 (1.2.10).
inline QString FixtureCsv()
{
    return u"1;Bob;i1,i2;1.2.3,1.2.4;[ABC];;5000;100\n"
           u"2;alice;;2.1.1;[ABC];;4999;99.99999\n"
           u"3;Вася;;3.5.6;[Орда];;1000000;1.5\n"
           u"4;вася;;;[];;999999;0.5\n"
           u"5;Carol;;4.1.2,4.3.1;[XYZ];;-5;2.25\n"
           u"6;Dave;;1.10.1;[xyz];;5001;100.00001\n"
           u"7;Eve;;1.2.10;[ABC];;3000;7\n"
           u"8;Bobby;;4.1.1;[];;0;0\n"
           u"9;Zed;;2.7.1,4.15.6;[ABC];;100;1\n"_s;
}

// A document with the fixture map and a view after its initial update.
struct Fixture
{
    CKestrixDoc doc;
    CKestrixView view{doc};

    explicit Fixture(const QString &csv = FixtureCsv())
    {
        doc.m_map.ImportCsvText(csv);
        view.OnInitialUpdate();
    }

    QStringList Column(int column) const
    {
        QStringList out;
        for (int r = 0; r < view.RowCount(); ++r)
            out << view.CellText(r, column);
        return out;
    }
    QStringList Row(int row) const
    {
        QStringList out;
        for (int c = 0; c < int(view.Columns().size()); ++c)
            out << view.CellText(row, c);
        return out;
    }
    QStringList Titles() const
    {
        QStringList out;
        for (const ListColumn &c : view.Columns())
            out << c.title;
        return out;
    }
};

// Answers the dialogs from a queue; records the messages.
class ScriptedPrompt : public IPrompt
{
public:
    std::deque<std::optional<QString>> texts; // nullopt = Cancel
    QStringList messages;

    void Message(const QString &text) override { messages << text; }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::No; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return {}; }
    bool GetText(const QString &, QString &value) override
    {
        if (texts.empty())
            return false;
        auto answer = texts.front();
        texts.pop_front();
        if (!answer)
            return false;
        value = *answer;
        return true;
    }
    void OpenWithDesktop(const QString &) override {}
};
