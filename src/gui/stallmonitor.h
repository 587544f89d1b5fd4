#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

// Watches the event loop of the thread it lives in: a short timer that
// should fire every few milliseconds. Whatever keeps the loop from it (work
// on the GUI thread, a long paint) shows as a gap between two firings; that
// gap beyond the timer's own interval is a stall, what the user feels as a
// window that does not answer. It only observes.
class StallMonitor : public QObject
{
public:
    explicit StallMonitor(QObject *parent = nullptr);

    // The longest stall since the last Take (or the start), in ms; resets it.
    double TakeLongestMs();
    double LongestMs() const { return m_longestMs; }
    // When the last stall of at least `ms` ended, in ms on Clock(); -1 for none
    // since the last Take.
    double LastEndOfStallOver(double ms) const;
    // Counts the gap since the monitor last ran, as its timer would: for a
    // caller that runs in the same loop and must not miss a stall that just
    // ended because its own timer came first.
    void Observe() { tick(); }
    // The monitor's clock, in ms since it started.
    double ClockMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

    // Appends one line a second to `path` while the loop runs:
    // "<ms since the epoch at the end of the second> <longest stall in it, ms>",
    // so a run driven from outside can tell the longest stall of each action.
    bool LogTo(const QString &path);
    // KESTRIX_STALL_LOG=FILE starts a monitor logging there; nothing otherwise.
    static void StartFromEnvironment(QObject *parent);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    double m_longestMs = 0;
    // Ends of recent stalls (ms on the clock) with their length; few are kept.
    struct Stall
    {
        double endMs;
        double lengthMs;
    };
    std::vector<Stall> m_stalls;
    QFile m_log;
    double m_secondLongestMs = 0;
    qint64 m_secondStartNs = 0;
};
