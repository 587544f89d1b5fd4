#include "cli/inputoutput.h"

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
