#pragma once

#include <QByteArray>

// Ctrl+C (SIGINT) and SIGTERM for the command-line tool. While a watch
// lives, a signal that comes during a save only sets a flag: every file the
// program saves polls it (SafeFile), so the save ends with the old file kept
// and the temporary one removed, and the command says "interrupted, nothing
// written". Outside a save the signal ends the process as usual: nothing
// is half written then. With Scope::Everything (a map update, which polls
// the flag while it downloads) every signal only sets the flag. The window
// installs none.
class InterruptWatch
{
public:
    enum class Scope { Saves, Everything };

    explicit InterruptWatch(Scope scope = Scope::Saves);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // A signal came and was held back.
    static bool Interrupted();

    // Kept by SafeFile: a save runs from open() to commit() or cancel.
    static void SaveBegins();
    static void SaveEnds();

private:
    struct Previous; // the handlers and scope before this watch
    Previous *m_previous = nullptr;
};

// Work that ends consistent however the process ends, as a kill would end
// it (a history recording before its commit: SQLite drops it), but that may
// take long: while an EndOnInterrupt lives under a watch, Ctrl+C or SIGTERM
// ends the process at once with exit status 1, after writing `line` (one
// whole line) to standard error. From Hold() on, a signal is held back like
// one during a save, for the part that must run to its end.
class EndOnInterrupt
{
public:
    explicit EndOnInterrupt(const QByteArray &line);
    ~EndOnInterrupt();
    EndOnInterrupt(const EndOnInterrupt &) = delete;
    EndOnInterrupt &operator=(const EndOnInterrupt &) = delete;

    static void Hold();

private:
    QByteArray m_line;
};

// "interrupted, nothing written": what a save stopped by it says.
const char *InterruptedMessage();
