/*
 * Measures how late a short repeating timer fires and turns the delay into a stall length. Timer
 * firings, Observe and TakeLongestMs all go through tick, which updates the running maximum, the
 * list of longer stalls and, while a log is open, the maximum for the current line. They share one
 * last-tick time, so a gap is counted once, whoever asks first.
 */
#include "gui/stallmonitor.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kIntervalMs = 5;
// Stalls shorter than this are the timer's own jitter, not worth keeping.
constexpr double kKeptStallMs = 20;
constexpr size_t kKeptStalls = 256;

} // namespace

StallMonitor::StallMonitor(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMonitor::tick);
    m_clock.start();
    m_lastTickNs = m_secondStartNs = m_clock.nsecsElapsed();
    m_timer.start();
}

double StallMonitor::TakeLongestMs()
{
    // A stall still under way counts up to now.
    tick();
    const double longest = m_longestMs;
    m_longestMs = 0;
    m_stalls.clear();
    return longest;
}

double StallMonitor::LastEndOfStallOver(double ms) const
{
    for (auto it = m_stalls.rbegin(); it != m_stalls.rend(); ++it)
        if (it->lengthMs >= ms)
            return it->endMs;
    return -1;
}

void StallMonitor::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    // A gap of 37 ms gives a stall of 32 and is kept in the list; 24 ms gives 19, which counts for
    // the maximum only; 3 ms gives 0.
    const double stall = std::max(0.0, double(now - m_lastTickNs) / 1e6 - kIntervalMs);
    m_lastTickNs = now;
    m_longestMs = std::max(m_longestMs, stall);
    if (stall >= kKeptStallMs) {
        if (m_stalls.size() == kKeptStalls)
            m_stalls.erase(m_stalls.begin());
        m_stalls.push_back({double(now) / 1e6, stall});
    }
    if (!m_log.isOpen())
        return;
    m_secondLongestMs = std::max(m_secondLongestMs, stall);
    // Checked only when a tick runs, so a stall of three seconds yields one line covering all of
    // it, not three.
    if (now - m_secondStartNs >= 1'000'000'000) {
        const QByteArray line = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' +
                                QByteArray::number(m_secondLongestMs, 'f', 1) + '\n';
        m_log.write(line);
        m_log.flush();
        m_secondLongestMs = 0;
        m_secondStartNs = now;
    }
}

bool StallMonitor::LogTo(const QString &path)
{
    // QFile needs to be closed before its name changes; this also lets a second call switch the
    // log to another file.
    m_log.close();
    m_log.setFileName(path);
    m_secondLongestMs = 0;
    m_secondStartNs = m_clock.nsecsElapsed();
    return m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void StallMonitor::StartFromEnvironment(QObject *parent)
{
    const QString path = qEnvironmentVariable("KESTRIX_STALL_LOG");
    if (path.isEmpty())
        return;
    auto *monitor = new StallMonitor(parent);
    if (!monitor->LogTo(path)) {
        qWarning("KESTRIX_STALL_LOG: cannot write %s", qPrintable(path));
        delete monitor;
    }
}
