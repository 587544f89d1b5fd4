// kestrix-cli list SOURCE [view options]: the list as the window shows it.

#include "cli/command.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "list/view.h"

#include <QFile>
#include <QStringEncoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

int runList(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList args = arguments;
    ViewOptions options;
    QString error;
    if (!ParseViewOptions(args, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliUsage;
    }
    for (const QString &arg : args) {
        if (arg.startsWith(u"--"_s)) {
            err << "kestrix-cli list: unknown option " << arg << '\n';
            return CliUsage;
        }
    }
    if (args.size() != 1) {
        err << "kestrix-cli list: give exactly one SOURCE (.kxd or .csv)\n";
        return CliUsage;
    }
    const QString source = args[0];

    CKestrixDoc doc;
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli list: " << source << ": " << error << '\n';
        return CliFailed;
    }
    CKestrixView view(doc);
    if (!ApplyViewOptions(view, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliFailed;
    }

    // Encoded straight into large UTF-8 blocks: a million rows stay quick.
    QFile stdoutFile;
    if (!stdoutFile.open(stdout, QIODevice::WriteOnly)) {
        err << "kestrix-cli list: cannot write to standard output\n";
        return CliFailed;
    }
    out.flush();
    const int columns = int(view.Columns().size());
    QByteArray block;
    qsizetype used = 0;
    QStringEncoder utf8(QStringEncoder::Utf8);
    auto append = [&](QStringView text) {
        const qsizetype need = utf8.requiredSpace(text.size());
        if (used + need > block.size())
            block.resize(std::max<qsizetype>(2 * block.size(), used + need + (1 << 20)));
        used = utf8.appendToBuffer(block.data() + used, text) - block.data();
    };
    auto endLine = [&] {
        append(u"\n");
        if (used >= (1 << 20)) {
            stdoutFile.write(block.constData(), used);
            used = 0;
        }
    };
    for (int c = 0; c < columns; ++c) {
        if (c)
            append(u"\t");
        append(view.Columns()[size_t(c)].title);
    }
    endLine();
    const int rows = view.RowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                append(u"\t");
            append(view.CellText(r, c));
        }
        endLine();
    }
    const bool written = stdoutFile.write(block.constData(), used) == used && stdoutFile.flush();
    if (!written) {
        err << "kestrix-cli list: cannot write to standard output\n";
        return CliFailed;
    }
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(list, "list", "list SOURCE [--preset NAME] [--mode 0..5] [--sort 0..7] [--race 0..3] "
                             "[--group 0..14] [--hide-empty 0|1] [--expand 0|1] [--text TEXT] "
                             "[--complex-from N] [--complex-to N] [--rating-from N] [--rating-to N] "
                             "[--combat-from N] [--combat-to N]",
               runList);
