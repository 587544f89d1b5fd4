/*
 * Reads command lines against a CliSpec and makes the help, the manual page, the bash completion
 * and a plain listing from the same descriptions. ParseCommandLine looks each option up with
 * FindOption and records it in CliArgs, whose Has and Value then search that record by name. The
 * generators keep no state and return one string each. Lookup, completion and listing see a
 * command's own and shared options as one list through optionsOf, while the help and the manual
 * page keep them apart to give the shared group its title.
 */
#include "cli/commandline.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Every option a command takes: its own, then the shared ones.
std::vector<const CliOption *> optionsOf(const CliSpec &spec)
{
    // Own options come first, and FindOption takes the first match, so a command's own option wins
    // over a shared one of the same name.
    std::vector<const CliOption *> all(spec.options.begin(), spec.options.end());
    if (spec.shared)
        all.insert(all.end(), spec.shared->options.begin(), spec.shared->options.end());
    return all;
}

QString optionHead(const CliOption &o)
{
    QString head = text(o.name);
    // The value text must be a string, not null, as its first character is read. A required value
    // shows as "--format FORMAT", an optional bit as "--expand [0|1]".
    if (o.value[0] != '\0')
        head += (o.takes == OptionValue::OptionalBit ? u" [%1]"_s : u" %1"_s).arg(text(o.value));
    return head;
}

// "  --format FORMAT        what it does", the help column at 25.
void writeOptions(QString &out, std::span<const CliOption *const> options)
{
    constexpr qsizetype kColumn = 25;
    for (const CliOption *o : options) {
        QString line = u"  "_s + optionHead(*o);
        const QStringList lines = text(o->help).split(u'\n');
        // A head that would leave fewer than two spaces before the help gets a line to itself.
        // With the indent, 21 characters make 23 and still fit; 22 make 24, and 24 + 1 reaches 25.
        if (line.size() + 1 >= kColumn) {
            out += line + u'\n';
            line.clear();
        }
        // The head is printed with the first help line only; once line is cleared, later lines are
        // padded with 25 spaces.
        for (const QString &l : lines) {
            out += line.leftJustified(kColumn) + l + u'\n';
            line.clear();
        }
    }
}

// Makes plain text literal for roff: "-o" becomes "\-o" and "…" becomes "\[u2026]". Only the start
// of the string is tested for a request, so callers must pass one line at a time.
QString escapeRoff(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c == u'\\')
            out += u"\\e"_s;
        else if (c == u'-')
            out += u"\\-"_s;
        else if (c.unicode() > 127)
            out += u"\\[u"_s + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u']';
        else
            out += c;
    }
    // A line that starts with a dot or an apostrophe would be a request.
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(u"\\&"_s);
    return out;
}

void manOptions(QString &out, std::span<const CliOption *const> options)
{
    for (const CliOption *o : options) {
        out += u".TP\n\\fB"_s + escapeRoff(text(o->name)) + u"\\fR"_s;
        if (o->value[0] != '\0')
            out += (o->takes == OptionValue::OptionalBit ? u" [\\fI%1\\fR]"_s : u" \\fI%1\\fR"_s)
                       .arg(escapeRoff(text(o->value)));
        out += u'\n';
        // Newlines turn into spaces before escaping: roff fills the paragraph itself, and
        // escapeRoff gets the single line it needs.
        out += escapeRoff(text(o->help).replace(u'\n', u' ')) + u'\n';
    }
}

// What a command says about itself: plain lines are filled, a table (lines
// that start with two spaces) keeps its lines.
void manAbout(QString &out, const QString &about)
{
    bool table = false;
    for (const QString &line : about.split(u'\n')) {
        const bool row = line.startsWith(u"  "_s);
        // Requests are written only where text and table meet. For the lines "A", "  b", "  c",
        // "D" that is .PP and .nf before b, and .fi and .PP before D.
        if (row != table)
            out += row ? u".PP\n.nf\n"_s : u".fi\n.PP\n"_s;
        table = row;
        out += escapeRoff(row ? line.mid(2) : line) + u'\n';
    }
    // A table at the very end meets no plain line to close it; without this .fi the options that
    // follow would stay unfilled.
    if (table)
        out += u".fi\n"_s;
}

} // namespace

const CliOption *FindOption(const CliSpec &spec, QStringView name)
{
    // The vector is temporary, but its elements point to the spec's own options, so the returned
    // pointer outlives the loop.
    for (const CliOption *o : optionsOf(spec))
        if (name == QLatin1StringView(o->name))
            return o;
    return nullptr;
}

bool CliArgs::Has(const char *name) const
{
    // Names are compared as text, so callers can ask with a literal such as "-o".
    for (const Given &g : given)
        if (qstrcmp(g.option->name, name) == 0)
            return true;
    return false;
}

QString CliArgs::Value(const char *name) const
{
    // Searched from the back, so the last of several wins. An option given with an empty value
    // looks the same as one not given; Has tells them apart.
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (qstrcmp(it->option->name, name) == 0)
            return it->value;
    return {};
}

// Sorts the arguments into options and positionals, which may be mixed in any order. On false, out
// keeps what was read before the error, so callers should not use it.
bool ParseCommandLine(const CliSpec &spec, const QStringList &args, CliArgs &out, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A lone "-" and an empty argument count as positionals, not options.
        if (arg.size() < 2 || !arg.startsWith(u'-')) {
            out.positional.append(arg);
            continue;
        }
        // The whole argument is the name, so a value has to be the next argument: "--format=html"
        // is unknown.
        const CliOption *option = FindOption(spec, arg);
        if (!option) {
            error = u"unknown option %1"_s.arg(arg);
            return false;
        }
        switch (option->takes) {
        case OptionValue::None:
            out.given.push_back({option, u"1"_s});
            break;
        // In "--expand DOC.kxd" the path stays a positional and the value is "1"; in "--expand 0"
        // the 0 is consumed.
        case OptionValue::OptionalBit:
            // A value follows only if it is 0 or 1.
            if (i + 1 < args.size() && (args[i + 1] == u"0" || args[i + 1] == u"1"))
                out.given.push_back({option, args[++i]});
            else
                out.given.push_back({option, u"1"_s});
            break;
        case OptionValue::Required:
            // The next argument is taken whatever it starts with. An empty one counts as missing
            // unless the option declares that empty has a meaning.
            if (i + 1 >= args.size() || (args[i + 1].isEmpty() && !option->emptyValue)) {
                error = u"%1 needs a value"_s.arg(arg);
                return false;
            }
            out.given.push_back({option, args[++i]});
            break;
        }
    }
    return true;
}

QString CommandHelp(const CliSpec &spec)
{
    QString out = u"Usage: kestrix-cli "_s + text(spec.usage) + u"\n\n"_s + text(spec.about) + u"\n\nOptions:\n"_s;
    writeOptions(out, spec.options);
    if (spec.shared) {
        out += u'\n' + text(spec.shared->title) + u":\n"_s;
        writeOptions(out, spec.shared->options);
    }
    out += u"\nExample:\n"_s;
    for (const QString &line : text(spec.example).split(u'\n'))
        out += u"  "_s + line + u'\n';
    return out;
}

// Writes a section per command, in the order of specs, and describes each shared group once after
// them all. The fixed parts are already roff; text from the specs goes through escapeRoff.
QString ManPage(const std::vector<const CliSpec *> &specs, const QString &version)
{
    QString out = u".TH KESTRIX-CLI 1 \"\" \"kestrix-cli %1\" \"User Commands\"\n"_s.arg(version);
    out += uR"(.SH NAME
kestrix\-cli \- lists, reports and changes of a strategy game's world map
.SH SYNOPSIS
.B kestrix\-cli
[\fB\-\-history\fR \fIFILE\fR]
\fICOMMAND\fR [\fIARGS\fR...]
.br
.B kestrix\-cli help
\fICOMMAND\fR
.br
.B kestrix\-cli \-\-version
.SH DESCRIPTION
kestrix\-cli does without a window what the Kestrix window does with a map
export of the game (.csv) or a document (.kxd): it lists, reports, compares,
draws and records maps.
Every command takes \fB\-\-history\fR \fIFILE\fR, the history the maps are
recorded in (default \fB$KESTRIX_HISTORY\fR or the data folder).
.SH COMMANDS
)"_s;
    // Groups in the order first met. They are compared by address, so commands that share options
    // must point to the same CliOptionGroup to get one section.
    std::vector<const CliOptionGroup *> groups;
    for (const CliSpec *spec : specs) {
        out += u".SS "_s + escapeRoff(text(spec->name)) + u'\n';
        out += u".B kestrix\\-cli "_s + escapeRoff(text(spec->usage)) + u"\n.PP\n"_s;
        manAbout(out, text(spec->about));
        manOptions(out, spec->options);
        if (spec->shared) {
            // Uppercased before escaping, since toUpper would also change the letters inside roff
            // escapes. The group's heading further down is built the same way, so the reference
            // matches it.
            out += u".TP\n\\fI"_s + escapeRoff(text(spec->shared->title)) + u"\\fR\nsee \\fB"_s
                   + escapeRoff(text(spec->shared->title).toUpper()) + u"\\fR below\n"_s;
            if (std::find(groups.begin(), groups.end(), spec->shared) == groups.end())
                groups.push_back(spec->shared);
        }
        out += u".PP\nExample:\n.PP\n.nf\n"_s;
        for (const QString &line : text(spec->example).split(u'\n'))
            out += u"  "_s + escapeRoff(line) + u'\n';
        out += u".fi\n"_s;
    }
    for (const CliOptionGroup *group : groups) {
        out += u".SH "_s + escapeRoff(text(group->title).toUpper()) + u"\nThese options are taken by "_s;
        QStringList users;
        // Goes through all commands again to name those that take this group.
        for (const CliSpec *spec : specs)
            if (spec->shared == group)
                users.append(u"\\fB"_s + escapeRoff(text(spec->name)) + u"\\fR"_s);
        out += users.join(u", "_s) + u".\n"_s;
        manOptions(out, group->options);
    }
    out += uR"(.SH EXIT STATUS
0 done, 1 failed (one line on the standard error), 2 bad usage.
.SH ENVIRONMENT
.TP
.B KESTRIX_HISTORY
the history file, unless \fB\-\-history\fR names one
.SH FILES
.TP
.I ~/.config/systemd/user/kestrix\-update\-*.timer
the timers and services of \fBkestrix\-cli schedule\fR (under \fB$XDG_CONFIG_HOME\fR when set)
.TP
.I ~/.local/share/Kestrix/Kestrix/scheduled\-updates.log
what each unattended update did, beside the history (rotated at 128 KiB)
.SH SEE ALSO
.BR kestrix (1)
)"_s;
    return out;
}

// Builds the script in pieces: the fixed shell text, with case branches generated from the specs
// between them. The order matters to the shell: option values are tried first, then option names,
// then first arguments, and file names last.
QString BashCompletion(const std::vector<const CliSpec *> &specs)
{
    QStringList names;
    for (const CliSpec *spec : specs)
        names.append(text(spec->name));
    // Added by hand, because the names above come only from specs.
    names.append(u"help"_s);
    QString out = uR"(# bash completion for kestrix-cli                              -*- shell-script -*-
# Made by `kestrix-cli --bash-completion` from the commands' own descriptions.

_kestrix_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="%1"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}
    if [[ $command == help ]]; then
        [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    # The value of an option.
    case "$command $prev" in
)"_s.arg(names.join(u' '));
    for (const CliSpec *spec : specs) {
        for (const CliOption *o : optionsOf(*spec)) {
            // A switch gets no branch, so after it completion goes on as for any other word. An
            // optional bit does get one and offers its words.
            if (o->takes == OptionValue::None)
                continue;
            const QString words = text(o->words);
            // The shell command for one value. Even the do-nothing ":" matters, because the return
            // after it keeps the script from offering map files where a free value is expected.
            QString action;
            if (words == u"<file>")
                action = u"_filedir"_s;
            else if (words == u"<kxd>")
                action = u"_filedir kxd"_s;
            else if (!words.isEmpty())
                action = u"COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))"_s.arg(words);
            else
                action = u":"_s; // a value to type: nothing to offer
            // One branch per command and option, such as "report --format", matched against the
            // command and the previous word. The three texts are filled in by one arg call, so a
            // percent sign in one of them is not replaced again.
            out += u"        \"%1 %2\") %3; return ;;\n"_s.arg(text(spec->name), text(o->name), action);
        }
    }
    out += uR"(    esac

    if [[ $cur == -* ]]; then
        local opts="--help"
        case $command in
)"_s;
    for (const CliSpec *spec : specs) {
        QStringList opts;
        // A name found among both the own and the shared options is offered once.
        for (const CliOption *o : optionsOf(*spec))
            if (!opts.contains(text(o->name)))
                opts.append(text(o->name));
        out += u"            %1) opts+=\" %2\" ;;\n"_s.arg(text(spec->name), opts.join(u' '));
    }
    out += uR"(        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    case $command in
)"_s;
    // Only commands with words get a branch, and it holds for the second word alone; everything
    // else falls through to the file names.
    for (const CliSpec *spec : specs)
        if (spec->words[0] != '\0')
            out += u"        %1) [[ $cword -eq 2 ]] && { COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return; } ;;\n"_s.arg(
                text(spec->name), text(spec->words));
    out += uR"(    esac
    _filedir '@(csv|kxd)'
} &&
    complete -F _kestrix_cli kestrix-cli
)"_s;
    return out;
}

// One fact per line, led by its kind, as in "command report" and "option --format value", so a
// script can read it line by line.
QString CommandList(const std::vector<const CliSpec *> &specs)
{
    QString out;
    for (const CliSpec *spec : specs) {
        out += u"command "_s + text(spec->name) + u'\n';
        // An optional bit is listed as a switch, since it may stand without a value.
        for (const CliOption *o : optionsOf(*spec))
            out += u"option %1 %2\n"_s.arg(text(o->name), o->takes == OptionValue::Required ? u"value"_s : u"switch"_s);
        if (spec->notRunnable)
            out += u"not-runnable "_s + text(spec->notRunnable) + u'\n';
        for (const QString &line : text(spec->example).split(u'\n'))
            out += u"example "_s + line + u'\n';
    }
    return out;
}
