#pragma once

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

// "interrupted, nothing written": what a save stopped by it says.
const char *InterruptedMessage();
