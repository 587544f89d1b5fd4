/*
 * Loads one document into memory and saves it under the name given with -o. Bad arguments end with
 * CliUsage before the document is loaded; a failed load or save ends with CliFailed and its reason
 * on the error stream.
 */
#include "cli/command.h"
#include "cli/inputoutput.h"
#include "document/docfile.h"
#include "document/document.h"

using namespace Qt::StringLiterals;

// kestrix-cli convert: any readable document file written again as the
// current version, byte for byte what "Открыть..." then "Сохранить" writes.

namespace {

constexpr CliOption kOutput{"-o", "OUT.kxd", "the document to write; required", "<kxd>"};
constexpr const CliOption *kOptions[] = {&kOutput};
constexpr CliSpec kConvert{"convert", "convert IN.kxd -o OUT.kxd",
                           "Reads a document of any version and writes it in the current one.", kOptions, nullptr,
                           "kestrix-cli convert DOC.kxd -o new.kxd"};

int runConvert(const CliArgs &args, QTextStream &, QTextStream &err)
{
    QString input;
    const QString output = args.Value("-o");
    QString error;
    // A complaint from OneInput about the input goes first; the missing -o is reported when the
    // input is in order.
    if (OneInput(args, input, error) && output.isEmpty())
        error = u"-o OUT.kxd is required"_s;
    if (!error.isEmpty()) {
        err << "kestrix-cli convert: " << error << '\n';
        return CliUsage;
    }

    CKestrixDoc doc;
    // The order matters: when reading fails, || stops here and the output file is not touched.
    if (!OpenDocumentFile(doc, input, &error) || !SaveDocumentFile(doc, output, &error)) {
        err << "kestrix-cli convert: " << error << '\n';
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(kConvert, runConvert);
