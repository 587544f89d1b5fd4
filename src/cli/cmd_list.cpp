// kestrix-cli list SOURCE [view options]: the list as the window shows it.

#include "cli/command.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "list/view.h"

#include <QFile>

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
    view.OnInitialUpdate();
    if (!ApplyViewOptions(view, options, &error)) {
        err << "kestrix-cli list: " << error << '\n';
        return CliFailed;
    }

    // Written as UTF-8 bytes in large blocks: a million rows stay quick.
    QFile stdoutFile;
    if (!stdoutFile.open(stdout, QIODevice::WriteOnly)) {
        err << "kestrix-cli list: cannot write to standard output\n";
        return CliFailed;
    }
    out.flush();
    const int columns = int(view.Columns().size());
    QString line;
    QByteArray block;
    auto writeLine = [&] {
        line += u'\n';
        block += line.toUtf8();
        line.clear();
        if (block.size() >= (1 << 20)) {
            stdoutFile.write(block);
            block.clear();
        }
    };
    for (int c = 0; c < columns; ++c) {
        if (c)
            line += u'\t';
        line += view.Columns()[size_t(c)].title;
    }
    writeLine();
    const int rows = view.RowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                line += u'\t';
            line += view.CellText(r, c);
        }
        writeLine();
    }
    const bool written = stdoutFile.write(block) == block.size() && stdoutFile.flush();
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
