// kestrix-cli groups SOURCE [--format tsv|html] [-o FILE]: what each colour group holds.

#include "cli/command.h"
#include "cli/inputoutput.h"
#include "cli/viewoptions.h"

#include "document/document.h"
#include "list/grouptotals.h"

using namespace Qt::StringLiterals;

namespace {

int runGroups(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList args = arguments;
    QString source, output, error;
    bool html = false;
    const bool rawText = args.removeAll(u"--raw-text"_s) > 0;
    if (!TakeOutputOption(args, output, error)) {
        err << "kestrix-cli groups: " << error << '\n';
        return CliUsage;
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--format") {
            if (i + 1 >= args.size()) {
                err << "kestrix-cli groups: --format needs a value\n";
                return CliUsage;
            }
            const QString &value = args[++i];
            if (value != u"tsv" && value != u"html") {
                err << "kestrix-cli groups: --format must be tsv or html, not '" << value << "'\n";
                return CliUsage;
            }
            html = value == u"html";
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            err << "kestrix-cli groups: unknown option " << arg << '\n';
            return CliUsage;
        } else if (source.isEmpty()) {
            source = arg;
        } else {
            err << "kestrix-cli groups: give exactly one SOURCE (.kxd or .csv)\n";
            return CliUsage;
        }
    }
    if (source.isEmpty()) {
        err << "kestrix-cli groups: give exactly one SOURCE (.kxd or .csv)\n";
        return CliUsage;
    }
    CKestrixDoc doc;
    if (!LoadViewSource(doc, source, &error)) {
        err << "kestrix-cli groups: " << source << ": " << error << '\n';
        return CliFailed;
    }
    const auto totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    const QByteArray text = (html ? TotalsHtml(totals) : TotalsTsv(totals, rawText)).toUtf8();
    return WriteCommandOutput("groups", output, out, err,
                              [&](QIODevice &device) { return device.write(text) == text.size(); });
}

} // namespace

KX_CLI_COMMAND(groups, "groups", "groups SOURCE [--format tsv|html] [--raw-text] [-o FILE]", runGroups);
