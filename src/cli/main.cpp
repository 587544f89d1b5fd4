#include "cli/command.h"
#include "platform/allocator.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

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
}

} // namespace

CliRegistrar::CliRegistrar(const CliCommand &command) { registry().push_back(command); }

const std::vector<CliCommand> &CliCommands() { return registry(); }

int main(int argc, char **argv)
{
    TuneAllocatorForBigMaps(argv);
    // A command may need more than Qt Core (the map picture draws text).
    QCoreApplication *(*makeApp)(int &, char **) = nullptr;
    for (const CliCommand &c : CliCommands())
        if (argc > 1 && qstrcmp(argv[1], c.name) == 0)
            makeApp = c.makeApp;
    const std::unique_ptr<QCoreApplication> app(makeApp ? makeApp(argc, argv) : new QCoreApplication(argc, argv));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        printHelp(out);
        return args.isEmpty() ? CliUsage : CliOk;
    }
    QString name = args.takeFirst();
    for (const CliCommand &c : CliCommands()) {
        if (name == QLatin1StringView(c.name)) {
            int status = c.run(args, out, err);
            out.flush();
            err.flush();
            return status;
        }
    }
    err << "kestrix-cli: unknown command '" << name << "' (see --help)\n";
    return CliUsage;
}
