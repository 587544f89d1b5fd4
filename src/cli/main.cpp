#include "cli/command.h"
#include "model/maplimits.h"
#include "platform/helperprogram.h"
#include "platform/interrupt.h"

#include <QCoreApplication>
#include <QFile>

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
        if (name == QLatin1StringView(c.name))
            return &c;
    return nullptr;
}

std::vector<CliCommand> &registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

void printHelp(QTextStream &out)
{
    out << "Usage: kestrix-cli COMMAND [ARGS...]\n\nCommands:\n";
    for (const CliCommand &c : CliCommands())
        out << "  " << c.usage << '\n';
    for (const HelperCommand &h : kHelperCommands)
        if (!findCommand(QLatin1StringView(h.name)))
            out << "  " << h.usage << '\n';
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
            if (qstrcmp(argv[i], c.name) == 0)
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

int runCommand(const CliCommand &c, const QString &name, const QStringList &args, QTextStream &out,
               QTextStream &err)
{
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        out << "Usage: kestrix-cli " << c.usage << '\n';
        return CliOk;
    }
    int status;
    // Ctrl+C stops a save with the old file kept (see SafeFile).
    const InterruptWatch interrupts;
    try {
        status = c.run(args, out, err);
    } catch (const std::bad_alloc &) {
        // Outputs are written whole or not at all, so nothing is half done.
        out.flush();
        err << "kestrix-cli " << name << ": " << OutOfMemoryMessage() << '\n';
        status = CliFailed;
    }
    out.flush();
    // Output that never reached its file (a full disk) is a failure, not a result.
    if (out.status() != QTextStream::Ok || fflush(stdout) != 0 || ferror(stdout)) {
        err << "kestrix-cli " << name << ": cannot write the standard output: "
            << QString::fromLocal8Bit(strerror(errno)) << '\n';
        status = CliFailed;
    }
    err.flush();
    return status;
}

// Replaces this process with the helper that runs the command; returns only
// when there is no such helper or it cannot be started.
int startHelper(const QString &name, char **argv, QTextStream &err)
{
    for (const HelperCommand &h : kHelperCommands) {
        if (name != QLatin1StringView(h.name))
            continue;
        const QByteArray program = QFile::encodeName(HelperProgramPath(QLatin1StringView(h.program)));
        execv(program.constData(), argv);
        err << "kestrix-cli: cannot start " << QFile::decodeName(program) << '\n';
        return CliFailed;
    }
    err << "kestrix-cli: unknown command '" << name << "' (see --help)\n";
    return CliUsage;
}

} // namespace

int main(int argc, char **argv)
{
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
        return CliOk;
    }
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        printHelp(out);
        return args.isEmpty() ? CliUsage : CliOk;
    }
    const QString name = args.takeFirst();
    if (const CliCommand *c = findCommand(name))
        return runCommand(*c, name, args, out, err);
    return startHelper(name, argv, err);
}
