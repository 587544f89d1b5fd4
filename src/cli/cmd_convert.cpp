#include "cli/command.h"
#include "document/docfile.h"
#include "document/document.h"

using namespace Qt::StringLiterals;

// kestrix-cli convert: any readable document file written again as the
// current version, byte for byte what "Открыть..." then "Сохранить" writes.

namespace {

int runConvert(const QStringList &args, QTextStream &, QTextStream &err)
{
    QString input;
    QString output;
    QString error;
    for (qsizetype i = 0; i < args.size() && error.isEmpty(); ++i) {
        const QString &arg = args[i];
        if (arg == u"-o") {
            if (i + 1 < args.size())
                output = args[++i];
            else
                error = u"-o needs a value"_s;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            error = u"unknown option %1"_s.arg(arg);
        } else if (input.isEmpty()) {
            input = arg;
        } else {
            error = u"more than one input: %1"_s.arg(arg);
        }
    }
    if (error.isEmpty() && input.isEmpty())
        error = u"no input document given"_s;
    if (error.isEmpty() && output.isEmpty())
        error = u"-o OUT.kxd is required"_s;
    if (!error.isEmpty()) {
        err << "kestrix-cli convert: " << error << '\n';
        return CliUsage;
    }

    CKestrixDoc doc;
    if (!OpenDocumentFile(doc, input, &error) || !SaveDocumentFile(doc, output, &error)) {
        err << "kestrix-cli convert: " << error << '\n';
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(convert, "convert", "convert IN.kxd -o OUT.kxd", runConvert);
