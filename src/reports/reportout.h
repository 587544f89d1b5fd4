#pragma once

#include <QString>
#include <QStringView>

class QIODevice;

// The text of a report as it is built. Without a device it keeps the whole
// text; with one it hands over Windows-1251 bytes in pieces, so that a
// report of a million rows never exists whole in memory.
class ReportOut
{
public:
    ReportOut() = default;
    explicit ReportOut(QIODevice *device);

    ReportOut &operator<<(QStringView s)
    {
        m_text.append(s);
        return *this;
    }
    ReportOut &operator<<(const QString &s) { return *this << QStringView(s); }
    ReportOut &operator<<(const char16_t *s) { return *this << QStringView(s); }
    ReportOut &operator<<(char16_t c)
    {
        m_text.append(QChar(c));
        return *this;
    }
    // Numbers go through this one only: a char16_t must never become one.
    ReportOut &Number(qsizetype n);

    // `s` with &, <, > and " written as entities.
    void AppendHtml(QStringView s);
    // printf "%<width>s" and "%-<width>s": padded with blanks, never cut.
    void AppendRight(QStringView s, qsizetype width);
    void AppendLeft(QStringView s, qsizetype width);
    void AppendBlanks(qsizetype count);

    // Called between rows: passes a full piece on to the device.
    void Checkpoint()
    {
        if (m_device && m_text.size() >= kPiece)
            flush();
    }
    // Passes the rest on; false when the device refused a write.
    bool Finish();

    // The whole text (only without a device).
    QString TakeText() { return std::move(m_text); }
    void Reserve(qsizetype size) { m_text.reserve(size); }

private:
    static constexpr qsizetype kPiece = 1 << 16;
    void flush();

    QString m_text;
    QIODevice *m_device = nullptr;
    bool m_failed = false;
};
