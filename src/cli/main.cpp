#include "cli/command.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Commands run by a helper program beside this one (see CMakeLists.txt).
struct HelperCommand
{
    const char *name;
    const char *usage;
    const char *program;
};
constexpr HelperCommand kHelperCommands[] = {
    {"update", "update DOC.kxd [-o OUT.kxd]", "kestrix-cli-update"},
};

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        printHelp(out);
        return args.isEmpty() ? CliUsage : CliOk;
    }
    QString name = args.takeFirst();
    if (const CliCommand *c = findCommand(name)) {
        int status = c->run(args, out, err);
        out.flush();
        err.flush();
        return status;
    }
    for (const HelperCommand &h : kHelperCommands) {
        if (name != QLatin1StringView(h.name))
            continue;
        const QByteArray program =
            QFile::encodeName(QCoreApplication::applicationDirPath() + u'/' + QLatin1StringView(h.program));
        execv(program.constData(), argv);
        err << "kestrix-cli: cannot start " << QFile::decodeName(program) << '\n';
        return CliFailed;
    }
    err << "kestrix-cli: unknown command '" << name << "' (see --help)\n";
    return CliUsage;
}
