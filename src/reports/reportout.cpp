/*
 * Builds report text in a QString and, when a device is set, passes it on as Windows-1251 bytes
 * once Checkpoint finds 65536 characters or more. A short write sets a flag, and later pieces are
 * then dropped. Finish has to be called last, to pass on the rest and to report such a failure.
 */
#include "reports/reportout.h"

#include "model/ansi.h"

#include <QIODevice>

ReportOut::ReportOut(QIODevice *device) : m_device(device)
{
    m_text.reserve(kPiece + kPiece / 2);
}

ReportOut &ReportOut::Number(qsizetype n)
{
    m_text.append(QString::number(n));
    return *this;
}

void ReportOut::AppendHtml(QStringView s)
{
    // The index of the first character not yet copied: in a&b the hit at 1 copies a, adds the
    // entity and moves it to 2, which leaves b.
    qsizetype done = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const char16_t *entity = nullptr;
        switch (c) {
        case u'&': entity = u"&amp;"; break;
        case u'<': entity = u"&lt;"; break;
        case u'>': entity = u"&gt;"; break;
        case u'"': entity = u"&quot;"; break;
        default: continue;
        }
        m_text.append(s.mid(done, i - done));
        m_text.append(QStringView(entity));
        done = i + 1;
    }
    m_text.append(s.mid(done));
}

void ReportOut::AppendBlanks(qsizetype count)
{
    if (count > 0)
        m_text.resize(m_text.size() + count, u' ');
}

void ReportOut::AppendRight(QStringView s, qsizetype width)
{
    AppendBlanks(width - s.size());
    m_text.append(s);
}

void ReportOut::AppendLeft(QStringView s, qsizetype width)
{
    m_text.append(s);
    AppendBlanks(width - s.size());
}

void ReportOut::flush()
{
    if (!m_failed && !m_text.isEmpty()) {
        const QByteArray bytes = ToAnsi(m_text);
        if (m_device->write(bytes) != bytes.size())
            m_failed = true;
    }
    m_text.resize(0); // keeps the capacity for the next piece
}

bool ReportOut::Finish()
{
    if (m_device)
        flush();
    return !m_failed;
}
