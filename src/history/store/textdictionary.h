#pragma once

#include "model/flatindex.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class SqliteDb;
class Statement;

// The history's texts (names, alliances, odd cell addresses) by id, as far as
// this connection has read the `text` table. Id 0 is the empty text and is
// never stored.
//
// Texts added by a recording are held apart until its commit: a rolled-back
// recording cannot leave a name behind that a later lookup would serve.
class TextDictionary
{
public:
    TextDictionary();

    // Reads what other connections committed since the last look.
    bool CatchUp(SqliteDb &db, QString *error);
    // Forgets everything read (a new database at the same path).
    void Clear();

    // The id of a committed or pending text, or -1.
    qint64 Find(const QString &text) const;
    // The text of an id read so far; false when not (yet) known.
    bool Text(qint64 id, QString &out) const;
    // One text read straight from the table, for a curve that needs a few of
    // a world's million names; `cache` keeps those already read.
    bool FetchOne(SqliteDb &db, qint64 id, QString &out, QHash<qint64, QString> &cache, QString *error) const;

    // Texts added inside one write transaction.
    class Pending
    {
    public:
        explicit Pending(TextDictionary &dictionary);
        ~Pending();
        Pending(const Pending &) = delete;
        Pending &operator=(const Pending &) = delete;
        // The id of `text`, inserting it into the table when new.
        qint64 Id(SqliteDb &db, const QString &text, QString *error);
        // After the commit: the added texts join the committed ones.
        void Committed() { m_dictionary.keepPending(); }

    private:
        TextDictionary &m_dictionary;
        std::unique_ptr<Statement> m_insert; // prepared once: a new map brings thousands of names
    };

private:
    void append(std::vector<QString> &texts, FlatIndex &index, const QString &text);
    void keepPending();
    void dropPending();

    std::vector<QString> m_texts; // committed, by id
    FlatIndex m_ids;              // positions in m_texts
    std::vector<QString> m_pending; // ids m_texts.size() + position
    FlatIndex m_pendingIds;
};
