#include "cli/command.h"
#include "cli/commandline.h"
#include "cli/helpercommands.h"
#include "cli/hugeheap.h"
#include "cli/viewoptions.h"
#include "export/tableexport.h"
#include "model/maplimits.h"
#include "platform/helperprogram.h"
#include "platform/interrupt.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const CliCommand *findCommand(const QString &name)
{
    for (const CliCommand &c : CliCommands())
        if (name == QLatin1StringView(c.spec->name))
            return &c;
    return nullptr;
}

// Every command there is: this program's own and those of the helpers.
std::vector<const CliSpec *> allCommands()
{
    std::vector<const CliSpec *> specs;
    for (const CliCommand &c : CliCommands())
        specs.push_back(c.spec);
    for (const CliSpec *h : kHelperCommands)
        if (!findCommand(QLatin1StringView(h->name)))
            specs.push_back(h);
    // By name: the order the files are linked in means nothing.
    std::sort(specs.begin(), specs.end(), [](const CliSpec *a, const CliSpec *b) { return qstrcmp(a->name, b->name) < 0; });
    return specs;
}

std::vector<CliCommand> &registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

void printHelp(QTextStream &out)
{
    out << "Usage: kestrix-cli COMMAND [ARGS...]\n\nCommands:\n";
    for (const CliSpec *spec : allCommands())
        out << "  " << QString::fromUtf8(spec->usage) << '\n';
    out << "\n  kestrix-cli help COMMAND    what a command does, every option and its values, an example\n"
           "  kestrix-cli --version       the program's version\n"
           "\nExit status: 0 done, 1 failed, 2 bad usage.\n";
}

// The description of a command, built in or run by a helper program.
const CliSpec *specOf(const QString &name)
{
    for (const CliSpec *spec : allCommands())
        if (name == QLatin1StringView(spec->name))
            return spec;
    return nullptr;
}

// `kestrix-cli help [COMMAND]`.
int printCommandHelp(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.isEmpty()) {
        printHelp(out);
        return CliOk;
    }
    const CliSpec *spec = specOf(args[0]);
    if (!spec) {
        err << "kestrix-cli help: no command '" << args[0] << "' (see kestrix-cli --help)\n";
        return CliUsage;
    }
    out << CommandHelp(*spec);
    return CliOk;
}

} // namespace

CliRegistrar::CliRegistrar(const CliCommand &command) { registry().push_back(command); }

const std::vector<CliCommand> &CliCommands() { return registry(); }

namespace {

// The application object the named command needs: a command may need more
// than Qt Core (the map picture draws text).
QCoreApplication *makeApplication(int &argc, char **argv)
{
    QCoreApplication *(*makeApp)(int &, char **) = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--history") == 0) {
            ++i;
            continue;
        }
        for (const CliCommand &c : CliCommands())
            if (qstrcmp(argv[i], c.spec->name) == 0)
                makeApp = c.makeApp;
        break;
    }
    return makeApp ? makeApp(argc, argv) : new QCoreApplication(argc, argv);
}

// --history FILE, for every command: the history the commands record in.
bool takeHistoryOption(QStringList &args, QTextStream &err)
{
    if (const qsizetype at = args.indexOf(QStringLiteral("--history")); at >= 0) {
        if (at + 1 >= args.size() || args[at + 1].isEmpty()) {
            err << "kestrix-cli: --history needs a file\n";
            return false;
        }
        qputenv("KESTRIX_HISTORY", args[at + 1].toLocal8Bit());
        args.remove(at, 2);
    }
    return true;
}

// A usage error's one line names the help that explains it. The command's
// messages are held until it ends so that the hint joins that line; only
// `update`, which reports progress as it goes, writes straight through.
void passMessages(const QString &held, int status, const QString &name, QTextStream &err)
{
    QString text = held;
    if (status == CliUsage && text.endsWith(u'\n'))
        text.insert(text.size() - 1, u" (see kestrix-cli help %1)"_s.arg(name));
    err << text;
}

// The status once standard output is flushed. Output that never reached its
// file (a full disk) is a failure, not a result; a command that failed has
// said so already, and once is enough.
int afterOutput(int status, const QString &name, QTextStream &out, QTextStream &err)
{
    out.flush();
    const bool lost = out.status() != QTextStream::Ok || fflush(stdout) != 0 || ferror(stdout);
    if (lost && status == CliOk) {
        err << "kestrix-cli" << (name.isEmpty() ? QString() : u' ' + name)
            << ": cannot write the standard output: " << QString::fromLocal8Bit(strerror(errno)) << '\n';
        status = CliFailed;
    }
    err.flush();
    return status;
}

int runCommand(const CliCommand &c, const QString &name, const QStringList &args, QTextStream &out,
               QTextStream &err)
{
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        out << CommandHelp(*c.spec);
        return afterOutput(CliOk, name, out, err);
    }
    const bool live = c.spec == &kUpdateSpec;
    QString held;
    QTextStream heldStream(&held);
    QTextStream &messages = live ? err : heldStream;
    int status;
    // Ctrl+C stops a save with the old file kept (see SafeFile).
    const InterruptWatch interrupts;
    try {
        CliArgs given;
        QString error;
        if (!ParseCommandLine(*c.spec, args, given, error)) {
            // Written straight through, the line gets its hint here.
            messages << "kestrix-cli " << name << ": " << error
                     << (live ? u" (see kestrix-cli help %1)"_s.arg(name) : QString()) << '\n';
            status = CliUsage;
        } else {
            status = c.run(given, out, messages);
        }
    } catch (const std::bad_alloc &) {
        // Outputs are written whole or not at all, so nothing is half done.
        out.flush();
        messages << "kestrix-cli " << name << ": " << OutOfMemoryMessage() << '\n';
        status = CliFailed;
    }
    messages.flush();
    passMessages(held, status, name, err);
    return afterOutput(status, name, out, err);
}

// Replaces this process with a helper program; returns only when it cannot
// be started.
int execHelper(const char *name, char **argv, QTextStream &err)
{
    const QByteArray program = QFile::encodeName(HelperProgramPath(QLatin1StringView(name)));
    execv(program.constData(), argv);
    err << "kestrix-cli: cannot start " << QFile::decodeName(program) << '\n';
    return CliFailed;
}

// The helper that runs the command; returns only when there is no such
// helper or it cannot be started.
int startHelper(const QString &name, char **argv, QTextStream &err)
{
    for (const CliSpec *h : kHelperCommands)
        if (name == QLatin1StringView(h->name))
            return execHelper(h->program, argv, err);
    err << "kestrix-cli: unknown command '" << name << "' (see kestrix-cli --help)\n";
    return CliUsage;
}

// An Excel workbook asked of a program that writes none: the helper that
// does takes the whole command.
bool asksForWorkbook(const QStringList &args)
{
    if (XlsxExportEnabled())
        return false;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args[i] == u"--format" && args[i + 1].compare(u"xlsx"_s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A recorded map named in place of a file: the helper that holds the
// history takes the whole command.
bool asksForHistory(const QString &name, const QStringList &args)
{
    return name == u"diff" && !HistorySource() && std::any_of(args.begin(), args.end(), IsHistorySource);
}

// Whether the command word (the first argument but "--history FILE") is "history".
bool isHistoryCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--history") == 0) {
            ++i;
            continue;
        }
        return std::strcmp(argv[i], "history") == 0;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The history's questions and recordings keep to their memory bounds
    // with the heap as glibc makes it; huge pages and a heap never trimmed
    // cost them more than they save.
    if (!isHistoryCommand(argc, argv))
        HeapOnHugePages();
#ifdef KX_CLI_XLSX
    EnableXlsxExport();
#endif
    const std::unique_ptr<QCoreApplication> app(makeApplication(argc, argv));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app->arguments().mid(1);
    if (!takeHistoryOption(args, err))
        return CliUsage;
    if (args.size() == 1 && args[0] == u"--version") {
        out << "kestrix-cli " << KX_VERSION << '\n';
        return afterOutput(CliOk, QString(), out, err);
    }
    // Made from the commands' descriptions when the package is built; not
    // in --help, as no user needs them.
    if (args.size() == 1 && args[0] == u"--man-page") {
        out << ManPage(allCommands(), QStringLiteral(KX_VERSION));
        return afterOutput(CliOk, QString(), out, err);
    }
    if (args.size() == 1 && args[0] == u"--bash-completion") {
        out << BashCompletion(allCommands());
        return afterOutput(CliOk, QString(), out, err);
    }
    if (args.size() == 1 && args[0] == u"--commands") {
        out << CommandList(allCommands());
        return afterOutput(CliOk, QString(), out, err);
    }
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        printHelp(out);
        return afterOutput(args.isEmpty() ? CliUsage : CliOk, QString(), out, err);
    }
    const QString name = args.takeFirst();
    if (name == u"help")
        return afterOutput(printCommandHelp(args, out, err), name, out, err);
    if (const CliCommand *c = findCommand(name)) {
        if (asksForWorkbook(args) || asksForHistory(name, args))
            return execHelper(kExtraProgram, argv, err);
        return runCommand(*c, name, args, out, err);
    }
    return startHelper(name, argv, err);
}
