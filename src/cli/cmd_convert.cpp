#include "cli/command.h"
#include "cli/inputoutput.h"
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
    if (ParseInputAndOutput(args, input, output, error) && output.isEmpty())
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
