/*
 * Holds what commands that read one document and write one result share. OneInput checks the
 * arguments first; WriteCommandOutput then runs the command's own writer on a file or on standard
 * output and turns a failure into one message and an exit code.
 */
#include "cli/inputoutput.h"

#include "cli/command.h"
#include "platform/safefile.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

bool OneInput(const CliArgs &args, QString &input, QString &error)
{
    if (args.positional.isEmpty()) {
        error = u"no input document given"_s;
        return false;
    }
    if (args.positional.size() > 1) {
        error = u"more than one input: %1"_s.arg(args.positional[1]);
        return false;
    }
    input = args.positional[0];
    return true;
}

int WriteCommandOutput(const char *command, const QString &output, QTextStream &out, QTextStream &err,
                       const std::function<bool(QIODevice &device)> &write)
{
    if (output.isEmpty()) {
        // Text still held in `out` goes first, or it would land after the bytes the device writes.
        out.flush();
        QFile stdoutFile;
        // The flush is part of the test because a full disk may show only then.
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
