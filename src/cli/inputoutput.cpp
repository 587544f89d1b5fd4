#include "cli/inputoutput.h"

#include "cli/command.h"
#include "platform/safefile.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

bool ParseInputAndOutput(const QStringList &args, QString &input, QString &output, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"-o") {
            if (i + 1 >= args.size()) {
                error = u"-o needs a value"_s;
                return false;
            }
            output = args[++i];
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            error = u"unknown option %1"_s.arg(arg);
            return false;
        } else if (input.isEmpty()) {
            input = arg;
        } else {
            error = u"more than one input: %1"_s.arg(arg);
            return false;
        }
    }
    if (input.isEmpty()) {
        error = u"no input document given"_s;
        return false;
    }
    return true;
}

bool TakeOutputOption(QStringList &args, QString &output, QString &error)
{
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] != u"-o") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
            error = u"-o needs a value"_s;
            return false;
        }
        output = args[i + 1];
        args.remove(i, 2);
    }
    return true;
}

int WriteCommandOutput(const char *command, const QString &output, QTextStream &out, QTextStream &err,
                       const std::function<bool(QIODevice &device)> &write)
{
    if (output.isEmpty()) {
        out.flush();
        QFile stdoutFile;
        if (!stdoutFile.open(stdout, QIODevice::WriteOnly) || !write(stdoutFile) || !stdoutFile.flush()) {
            err << "kestrix-cli " << command << ": cannot write to standard output: " << stdoutFile.errorString()
                << '\n';
            return CliFailed;
        }
        return CliOk;
    }
    // An existing file is replaced only by a complete one.
    SafeFile file(output);
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
        err << "kestrix-cli " << command << ": cannot write " << output << ": " << file.errorString() << '\n';
        file.cancelWriting();
        return CliFailed;
    }
    return CliOk;
}
