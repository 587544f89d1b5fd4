/*
 * Maps text to numeric id and back over the text table, so that a text's position in m_texts is
 * its id. CatchUp extends the committed list from the table. During a write, Pending hands out the
 * ids that follow and inserts the rows. Its texts either join the committed list through Committed
 * or are dropped by its destructor. CatchUp has to run while nothing is pending, because both
 * count on from the size of m_texts.
 */
#include "history/store/textdictionary.h"

#include "history/store/sqlitedb.h"
#include "model/usertable.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

TextDictionary::TextDictionary() { Clear(); }

void TextDictionary::Clear()
{
    // Slot 0 holds the empty text, so the first id read or given out is 1.
    m_texts.assign(1, QString());
    m_ids = FlatIndex();
    m_pending.clear();
    m_pendingIds = FlatIndex();
}

void TextDictionary::append(std::vector<QString> &texts, FlatIndex &index, const QString &text)
{
    texts.push_back(text);
    const QString &kept = texts.back();
    index.FindOrInsert(TextHash(kept), qsizetype(texts.size() - 1),
                       [&](qsizetype i) { return texts[size_t(i)] == kept; });
}

bool TextDictionary::CatchUp(SqliteDb &db, QString *error)
{
    Q_ASSERT(m_pending.empty());
    Statement s(db.Handle(), "SELECT id, value FROM text WHERE id >= ?1 ORDER BY id");
    s.Bind(1, qint64(m_texts.size()));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        // Position must equal id, so a missing row cannot be skipped: with ids 0 to 4 held, a next
        // row of 7 fails. Rows taken before the gap stay.
        if (s.Int(0) != qint64(m_texts.size())) {
            if (error)
                *error = u"the name table has a gap at %1"_s.arg(s.Int(0));
            return false;
        }
        append(m_texts, m_ids, s.Text(1));
    }
    if (rc == SQLITE_DONE)
        return true;
    if (error)
        *error = db.LastMessage();
    return false;
}

qint64 TextDictionary::Find(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    const size_t hash = TextHash(text);
    const qsizetype known = m_ids.Find(hash, [&](qsizetype i) { return m_texts[size_t(i)] == text; });
    if (known >= 0)
        return known;
    const qsizetype pending = m_pendingIds.Find(hash, [&](qsizetype i) { return m_pending[size_t(i)] == text; });
    // A pending position is turned into an id by adding the committed count: position 1 after 5
    // committed texts is id 6.
    return pending >= 0 ? qint64(m_texts.size()) + pending : -1;
}

bool TextDictionary::Text(qint64 id, QString &out) const
{
    if (id == 0) {
        out.clear();
        return true;
    }
    if (id > 0 && id < qint64(m_texts.size())) {
        out = m_texts[size_t(id)];
        return true;
    }
    const qint64 pending = id - qint64(m_texts.size());
    if (pending >= 0 && pending < qint64(m_pending.size())) {
        out = m_pending[size_t(pending)];
        return true;
    }
    return false;
}

bool TextDictionary::FetchOne(SqliteDb &db, qint64 id, QString &out, QHash<qint64, QString> &cache,
                              QString *error) const
{
    // A text fetched alone goes to the cache and not to m_texts, where it would land at a position
    // other than its id.
    if (Text(id, out))
        return true;
    if (const auto it = cache.constFind(id); it != cache.cend()) {
        out = it.value();
        return true;
    }
    Statement s(db.Handle(), "SELECT value FROM text WHERE id = ?1");
    s.Bind(1, id);
    const int rc = s.Step();
    if (rc != SQLITE_ROW) {
        if (error)
            *error = rc == SQLITE_DONE ? u"unknown name %1"_s.arg(id) : db.LastMessage();
        return false;
    }
    out = s.Text(0);
    cache.insert(id, out);
    return true;
}

void TextDictionary::keepPending()
{
    // Appending in pending order gives each text the position its row was already inserted under.
    for (const QString &text : m_pending)
        append(m_texts, m_ids, text);
    dropPending();
}

void TextDictionary::dropPending()
{
    m_pending.clear();
    m_pendingIds = FlatIndex();
}

TextDictionary::Pending::Pending(TextDictionary &dictionary) : m_dictionary(dictionary) {}

// Whatever was not committed is forgotten with its transaction.
TextDictionary::Pending::~Pending() { m_dictionary.dropPending(); }

qint64 TextDictionary::Pending::Id(SqliteDb &db, const QString &text, QString *error)
{
    const qint64 known = m_dictionary.Find(text);
    if (known >= 0)
        return known;
    // With 5 committed and 2 pending texts the new id is 7. Rows of another connection that were
    // not read yet would make this id collide, so catch up first.
    const qint64 id = qint64(m_dictionary.m_texts.size() + m_dictionary.m_pending.size());
    if (!m_insert)
        m_insert = std::make_unique<Statement>(db.Handle(), "INSERT INTO text(id, value) VALUES(?1, ?2)");
    m_insert->Bind(1, id);
    m_insert->Bind(2, text);
    const int rc = m_insert->Step();
    m_insert->Reset();
    if (rc != SQLITE_DONE) {
        if (error)
            *error = db.LastMessage();
        return -1;
    }
    // Only an inserted row is remembered; after a failure the same id is given out again.
    m_dictionary.append(m_dictionary.m_pending, m_dictionary.m_pendingIds, text);
    return id;
}
