#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <span>
#include <vector>

class QCoreApplication;

// The subcommands of kestrix-cli. Each lives in its own file, is described
// there once (CliSpec: usage, help, options, example) and registers itself
// with KX_CLI_COMMAND; main() dispatches on the first argument. The help,
// the manual page, the bash completion and the test that walks every
// command are all made from the descriptions.

// Exit codes: 0 done, 1 failed (one line on stderr), 2 bad usage.
enum CliStatus { CliOk = 0, CliFailed = 1, CliUsage = 2 };

// What follows an option on the command line.
enum class OptionValue {
    Required, // --format tsv
    None,     // --raw-text
    OptionalBit, // --expand, or --expand 0|1
};

struct CliOption
{
    const char *name;   // "--format", "-o"
    const char *value;  // what the help shows after the name ("FILE"); "" for a switch
    const char *help;   // lines separated by '\n'
    // What the completion offers as the value: words separated by spaces,
    // "<file>" any file, "<kxd>" a document; "" nothing.
    const char *words = "";
    OptionValue takes = OptionValue::Required;
    bool emptyValue = false; // an empty value means something (--text "")
};

// Options that several commands take alike, shown under their own title.
struct CliOptionGroup
{
    const char *title;
    std::span<const CliOption *const> options;
};

struct CliSpec
{
    const char *name;
    const char *usage;   // one line, shown by --help
    const char *about;   // what it does; lines that start with two spaces are a table
    std::span<const CliOption *const> options; // its own options
    const CliOptionGroup *shared;              // null, or the options it shares with others
    // One command line per line, each starting with "kestrix-cli NAME". The
    // test that walks every command runs them in order, in a folder that
    // holds MAP.csv, NEXT.csv (a day later) and DOC.kxd; any other file they
    // name is one an earlier example writes, or an output.
    const char *example;
    // Why the example cannot run in a test (the network, systemd); null: it runs.
    const char *notRunnable = nullptr;
    const char *program = nullptr; // a helper program runs it (see CMakeLists.txt); null: kestrix-cli
    const char *words = "";        // what the completion offers as the first argument (history's actions)
};

// A command described without its usage, help text or example does not build.
consteval bool IsDescribed(const CliSpec &spec)
{
    auto filled = [](const char *text) { return text != nullptr && text[0] != '\0'; };
    return filled(spec.name) && filled(spec.usage) && filled(spec.about) && filled(spec.example);
}

// The command line after the command's name, as its description reads it.
struct CliArgs
{
    struct Given
    {
        const CliOption *option;
        QString value; // "1" for a switch given alone
    };
    std::vector<Given> given; // in the order given
    QStringList positional;

    bool Has(const char *name) const;
    // The last value given to the option; empty when not given.
    QString Value(const char *name) const;
};

// The one reading of a command line: every option must be one the command
// takes (its own or shared), and one that takes a value needs one. False
// with `error` set ("unknown option --x", "-o needs a value"): exit status 2.
bool ParseCommandLine(const CliSpec &spec, const QStringList &args, CliArgs &out, QString &error);

// The option of that name the command takes, or null.
const CliOption *FindOption(const CliSpec &spec, QStringView name);

// Runs a command on its command line, read by ParseCommandLine.
using CliRun = int (*)(const CliArgs &args, QTextStream &out, QTextStream &err);

struct CliCommand
{
    const CliSpec *spec;
    CliRun run;
    // The application object the command needs; null: a QCoreApplication.
    QCoreApplication *(*makeApp)(int &argc, char **argv) = nullptr;
};

struct CliRegistrar
{
    explicit CliRegistrar(const CliCommand &command);
};

// The commands this program runs itself.
const std::vector<CliCommand> &CliCommands();

#define KX_CLI_COMMAND(spec, ...)                                                                                     \
    static_assert(IsDescribed(spec), "a command needs its usage, help text and example");                           \
    static const CliRegistrar kxCliRegistrar_##spec({&spec, __VA_ARGS__})
