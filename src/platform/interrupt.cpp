/*
 * Decides in one signal handler whether SIGINT or SIGTERM ends the process or only sets a flag.
 * The handler and the normal code share the globals below: the line of an EndOnInterrupt is looked
 * at first, then the scope, the hold and the count of saves. The flag is never cleared, so
 * Interrupted() stays true once a signal was held back. On Unix watches can nest and must go in
 * reverse order, since each puts back what it found.
 */
#include "platform/interrupt.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_everything = 0;
volatile std::sig_atomic_t g_held = 0;
std::atomic<int> g_saves = 0; // lock-free: read in the handler
static_assert(std::atomic<int>::is_always_lock_free);
// The last words of an EndOnInterrupt, or null.
std::atomic<const char *> g_endLine = nullptr;
std::atomic<std::size_t> g_endLineSize = 0;
static_assert(std::atomic<const char *>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

[[noreturn]] void endWithLine(const char *line, std::size_t size)
{
#ifdef Q_OS_UNIX
    // A write may take only part of the line or be stopped by another signal, so the loop goes on
    // with the rest.
    while (size > 0) {
        const ssize_t n = ::write(2, line, size);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0) {
            line += n;
            size -= std::size_t(n);
        }
    }
    ::_exit(1);
#else
    std::fwrite(line, 1, size, stderr);
    std::_Exit(1);
#endif
}

extern "C" void onInterrupt(int signal)
{
    if (const char *line = g_endLine.load())
        endWithLine(line, g_endLineSize.load());
    if (!g_everything && !g_held && g_saves.load() == 0) {
        // No save running: end as without a watch.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so on Unix the raised one ends the process
        // as this returns.
        std::raise(signal);
        return;
    }
    g_interrupted = 1;
}

} // namespace

#ifdef Q_OS_UNIX

struct InterruptWatch::Previous
{
    struct sigaction onInt;
    struct sigaction onTerm;
    std::sig_atomic_t everything;
};

InterruptWatch::InterruptWatch(Scope scope) : m_previous(new Previous{})
{
    Previous *previous = m_previous;
    previous->everything = g_everything;
    g_everything = scope == Scope::Everything;
    // No SA_RESTART: a write blocked on a pipe or a slow disk returns EINTR
    // and sees the flag, instead of waiting on.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &previous->onInt);
    ::sigaction(SIGTERM, &action, &previous->onTerm);
}

InterruptWatch::~InterruptWatch()
{
    Previous *previous = m_previous;
    ::sigaction(SIGINT, &previous->onInt, nullptr);
    ::sigaction(SIGTERM, &previous->onTerm, nullptr);
    g_everything = previous->everything;
    delete previous;
}

#else

InterruptWatch::InterruptWatch(Scope scope)
{
    g_everything = scope == Scope::Everything;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

InterruptWatch::~InterruptWatch()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

#endif

bool InterruptWatch::Interrupted() { return g_interrupted != 0; }

void InterruptWatch::SaveBegins() { g_saves.fetch_add(1); }

void InterruptWatch::SaveEnds() { g_saves.fetch_sub(1); }

EndOnInterrupt::EndOnInterrupt(const QByteArray &line) : m_line(line)
{
    g_held = 0;
    // Size before pointer: the handler tests the pointer, so a line it sees already has its size.
    g_endLineSize.store(std::size_t(m_line.size()));
    g_endLine.store(m_line.constData());
}

EndOnInterrupt::~EndOnInterrupt()
{
    g_endLine.store(nullptr);
    g_held = 0;
}

void EndOnInterrupt::Hold()
{
    // Held before the line goes: in the other order a signal between the two could find neither
    // and end the process without the line.
    g_held = 1;
    g_endLine.store(nullptr);
}

const char *InterruptedMessage() { return "interrupted, nothing written"; }
