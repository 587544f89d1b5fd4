// Every command kestrix-cli knows, as its own descriptions list them: each
// has help, its example runs, it refuses the options of the others, and the
// manual page and the bash completion show exactly its options.

#include "document/docfile.h"
#include "document/document.h"
#include "tools/mapgen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    // Stays -1 for a run that crashed, did not start or timed out, so it equals none of the exit
    // codes the tests expect.
    int status = -1;
    QByteArray out, err;
};

// Runs a program to its end and collects status and both output streams. A folder, when given,
// becomes the working directory and KESTRIX_HISTORY points to a file inside it; otherwise the
// child inherits both from the test.
Run run(const QString &program, const QStringList &args, const QString &folder = QString(),
        const QByteArray &input = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!folder.isEmpty()) {
        p.setWorkingDirectory(folder);
        env.insert(u"KESTRIX_HISTORY"_s, folder + u"/history.sqlite"_s);
    }
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    // Ends the child's standard input. A program that reads it to the end, as groff does, would
    // otherwise wait until the timeout.
    p.closeWriteChannel();
    Run r;
    // Two minutes. On a timeout the Run goes back as it was made, with no output, and the QProcess
    // destructor kills the child.
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run cli(const QStringList &args, const QString &folder = QString())
{
    return run(QStringLiteral(KESTRIX_CLI), args, folder);
}

// One command as the program's own listing describes it. A text in notRunnable is the reason given
// when its examples are skipped.
struct Command
{
    QString name;
    std::map<QString, bool> options; // name -> takes a value
    QStringList examples;
    QString notRunnable;
};

} // namespace

// The expectations come from the program's --commands listing. Qt Test runs initTestCase first,
// which fills m_commands; the data functions then make a row for each command, and the tests
// compare help, examples, refusals, manual page and completion with that listing.
class TestCliCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachCommandHasHelp_data() { commandRows(); }
    void eachCommandHasHelp();
    void eachExampleRuns_data() { commandRows(); }
    void eachExampleRuns();
    void eachCommandRefusesOthersOptions_data() { commandRows(); }
    void eachCommandRefusesOthersOptions();
    void manualPageShowsEveryOption();
    void completionOffersOnlyTheCommandsOptions();

private:
    void commandRows();
    // The folder of MAP.csv, NEXT.csv and DOC.kxd the examples run in.
    QString fixtures();

    // Filled in initTestCase and left alone afterwards, because the test rows refer to its entries
    // by index.
    std::vector<Command> m_commands;
    // The options of the commands taken together; the refusal test picks from it those that a
    // command does not list.
    std::set<QString> m_allOptions;
    QTemporaryDir m_dir;
    // Counts the fixture folders made so far and so gives each its name.
    int m_folders = 0;
};

void TestCliCommands::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const Run list = cli({u"--commands"_s});
    QCOMPARE(list.status, 0);
    // A line is a kind, a blank and the rest, and belongs to the last command line above it. For
    // example "option -o value" stores -o with true, and "option -x" stores -x with false.
    for (const QByteArray &line : list.out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QString kind = text.section(u' ', 0, 0), rest = text.section(u' ', 1);
        if (kind == u"command") {
            m_commands.push_back({rest, {}, {}, {}});
            continue;
        }
        if (text.isEmpty())
            continue;
        // An attribute before the first command line has no owner, and back() on an empty vector
        // would be undefined.
        QVERIFY2(!m_commands.empty(), qPrintable(text));
        Command &c = m_commands.back();
        if (kind == u"option") {
            c.options[rest.section(u' ', 0, 0)] = rest.section(u' ', 1) == u"value";
            m_allOptions.insert(rest.section(u' ', 0, 0));
        } else if (kind == u"example") {
            c.examples.append(rest);
        } else if (kind == u"not-runnable") {
            c.notRunnable = rest;
        } else {
            QFAIL(qPrintable(u"unexpected line: "_s + text));
        }
    }
    // Those of kestrix-cli and those of its helpers.
    QVERIFY(m_commands.size() > 5);
    // The general help has to list each name after a line break and two blanks. The blank after
    // the name keeps it from matching a longer name with the same beginning.
    const QByteArray overview = cli({u"--help"_s}).out;
    for (const Command &c : m_commands)
        QVERIFY2(overview.contains("\n  " + c.name.toUtf8() + ' '), qPrintable(c.name));
}

// Shared by three tests. The row carries an index rather than the Command, which would have to be
// registered as a metatype to stand in a test column.
void TestCliCommands::commandRows()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < m_commands.size(); ++i)
        QTest::newRow(qPrintable(m_commands[i].name)) << int(i);
}

// Makes a new numbered folder on each call, so that files left by one test row cannot satisfy the
// checks of another. An empty result means that a step failed, and the callers check for it before
// they run anything.
QString TestCliCommands::fixtures()
{
    const QString folder = m_dir.filePath(QString::number(++m_folders));
    if (!QDir().mkpath(folder))
        return {};
    const QByteArray map = GenerateMapCsv(300, 5), next = GenerateMapCsv(300, 6);
    for (const auto &[name, bytes] : {std::pair{u"MAP.csv"_s, map}, std::pair{u"NEXT.csv"_s, next}}) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    CKestrixDoc doc;
    if (!doc.LoadMapFromCsvFile(folder + u"/MAP.csv"_s))
        return {};
    // Fills the first group with the name of the map's first alliance in brackets, so that the
    // saved document has a group with a member.
    doc.m_strGroupMembers[0] = u'[' + doc.m_map.m_vecAlliances.at(0).m_strName + u']';
    QString error;
    if (!SaveDocumentFile(doc, folder + u"/DOC.kxd"_s, &error))
        return {};
    return folder;
}

void TestCliCommands::eachCommandHasHelp()
{
    QFETCH(int, index);
    const Command &c = m_commands[size_t(index)];
    const Run help = cli({u"help"_s, c.name});
    QCOMPARE(help.status, 0);
    // The blank after the name makes sure that the help is for this command and not for one whose
    // name only begins the same way.
    QVERIFY2(help.out.startsWith("Usage: kestrix-cli " + c.name.toUtf8() + ' '), help.out.constData());
    QVERIFY2(help.out.contains("\nOptions:\n") && help.out.contains("\nExample:\n  kestrix-cli " + c.name.toUtf8()),
             help.out.constData());
    // Every option the command takes is explained.
    for (const auto &[option, takesValue] : c.options)
        QVERIFY2(help.out.contains("\n  " + option.toUtf8() + (takesValue ? " " : "")), qPrintable(option));
    // The same text from the command itself, wherever it runs.
    QCOMPARE(cli({c.name, u"--help"_s}).out, help.out);
}

void TestCliCommands::eachExampleRuns()
{
    QFETCH(int, index);
    const Command &c = m_commands[size_t(index)];
    QVERIFY(!c.examples.isEmpty());
    // An example has to be listed even for such a command; only running it is skipped, with the
    // listed reason in the test's output.
    if (!c.notRunnable.isEmpty())
        QSKIP(qPrintable(u"the example of %1 does not run here: %2"_s.arg(c.name, c.notRunnable)));
    const QString folder = fixtures();
    QVERIFY(!folder.isEmpty());
    for (const QString &example : c.examples) {
        // Double quotes are honoured, but no shell is involved: a pipe or a redirection in an
        // example would reach the program as plain arguments.
        QStringList args = QProcess::splitCommand(example);
        QCOMPARE(args.value(0), u"kestrix-cli"_s);
        QCOMPARE(args.value(1), c.name);
        // cli() supplies the path of the program, so only the command and its arguments remain.
        args.removeFirst();
        // The examples of one command run in order in the same folder, so a later one can read
        // what an earlier one wrote.
        const Run r = cli(args, folder);
        QVERIFY2(r.status == 0, qPrintable(example + u": "_s + QString::fromUtf8(r.err)));
        // What it writes is there and not empty.
        if (const qsizetype o = args.indexOf(u"-o"_s); o >= 0)
            QVERIFY2(QFileInfo(folder + u'/' + args.value(o + 1)).size() > 0, qPrintable(example));
        else
            QVERIFY2(!r.out.isEmpty(), qPrintable(example));
    }
}

void TestCliCommands::eachCommandRefusesOthersOptions()
{
    QFETCH(int, index);
    const Command &c = m_commands[size_t(index)];
    // The invented option keeps the list from being empty for a command that takes all the options
    // of the others.
    QStringList foreign{u"--no-such-option"_s};
    for (const QString &option : m_allOptions)
        // --history is kestrix-cli's own, for every command.
        if (!c.options.count(option) && option != u"--history")
            foreign.append(option);
    const QString folder = fixtures();
    QVERIFY(!folder.isEmpty());
    for (const QString &option : foreign) {
        // With a value and an argument, so that only the option is wrong.
        const Run r = cli({c.name, option, u"1"_s, u"DOC.kxd"_s}, folder);
        // A refused option gives status 2, an error that names both the option and the command's
        // help, and nothing on standard output.
        QVERIFY2(r.status == 2, qPrintable(c.name + u' ' + option + u": "_s + QString::fromUtf8(r.err)));
        QVERIFY2(r.err.contains("unknown option " + option.toUtf8()) && r.err.contains("kestrix-cli help " + c.name.toUtf8()),
                 r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
}

void TestCliCommands::manualPageShowsEveryOption()
{
    const Run page = cli({u"--man-page"_s});
    QCOMPARE(page.status, 0);
    // -ww turns on all of groff's warnings. The letters after -P go to its terminal driver and
    // switch off escape sequences, overstriking and underlining, so that the patterns below meet
    // plain text.
    const Run rendered = run(u"groff"_s, {u"-ww"_s, u"-Tutf8"_s, u"-man"_s, u"-P-cbou"_s}, QString(), page.out);
    QCOMPARE(rendered.status, 0);
    QVERIFY2(rendered.err.isEmpty(), rendered.err.constData()); // no warning about the page
    const QString text = QString::fromUtf8(rendered.out);
    QVERIFY(!text.contains(u"???"_s)); // what a character the page cannot hold becomes
    // Each command has its own heading; its options are in its part, or
    // (the shared ones) in the part that lists them once.
    const QRegularExpression heading(u"^   (\\S+)$"_s, QRegularExpression::MultilineOption);
    std::map<QString, QString> parts;
    QString current;
    qsizetype from = 0;
    // A heading closes the part before it: that part runs from the end of its own heading to the
    // start of the next one. At the first match current is still empty and nothing is stored.
    for (auto it = heading.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!current.isEmpty())
            parts[current] = text.mid(from, m.capturedStart() - from);
        current = m.captured(1);
        from = m.capturedEnd();
    }
    const qsizetype sections = text.indexOf(u"\nVIEW OPTIONS\n"_s);
    QVERIFY(sections > 0);
    // No further heading closes the last part, so it ends where the shared options begin.
    parts[current] = text.mid(from, sections - from);
    const QString viewOptions = text.mid(sections);
    for (const Command &c : m_commands) {
        QVERIFY2(parts.count(c.name), qPrintable(c.name));
        const QString &part = parts[c.name];
        QVERIFY2(part.contains(u"kestrix-cli "_s + c.name), qPrintable(c.name));
        for (const auto &[option, takesValue] : c.options) {
            // The option has to start a line after exactly seven blanks and be followed by a blank
            // or the line's end. An entry for --format-x would therefore not count as one for
            // --format.
            const QRegularExpression line(u"^       "_s + QRegularExpression::escape(option) + u"( |$)"_s,
                                          QRegularExpression::MultilineOption);
            QVERIFY2(line.match(part).hasMatch() || line.match(viewOptions).hasMatch(),
                     qPrintable(c.name + u' ' + option));
        }
    }
    // The report's columns are readable, not question marks.
    QVERIFY(parts[u"report"_s].contains(u"[--number 0|1 …]"_s));
}

void TestCliCommands::completionOffersOnlyTheCommandsOptions()
{
    const Run script = cli({u"--bash-completion"_s});
    QCOMPARE(script.status, 0);
    const QString path = m_dir.filePath(u"completion.bash"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.out);
    // Closing writes out the buffered bytes, which have to be on disk before bash sources the
    // file.
    file.close();
    // bash-completion's helpers, as far as the script uses them.
    const QString driver = uR"(
_init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
_filedir() { COMPREPLY=(FILES); }
source "$1"; shift
COMP_WORDS=(kestrix-cli "$@"); COMP_CWORD=$#
_kestrix_cli
printf '%s\n' "${COMPREPLY[@]}"
)"_s;
    // After -c and the driver, the word bash becomes $0 and the path $1, which the driver sources
    // and shifts away. For list, --format and an empty word, $# is then 3 and COMP_WORDS[3], the
    // empty word, is the one completed. FAILED stands for a bash that ended with an error.
    auto complete = [&](const QStringList &words) {
        const Run r = run(u"bash"_s, QStringList{u"-c"_s, driver, u"bash"_s, path} + words);
        return r.status == 0 ? QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts) : QStringList{u"FAILED"_s};
    };
    QStringList names;
    for (const Command &c : m_commands)
        names.append(c.name);
    for (const QString &name : names)
        QVERIFY2(complete({u""_s}).contains(name), qPrintable(name));
    for (const Command &c : m_commands) {
        QStringList offered = complete({c.name, u"-"_s});
        // The listing is compared without --help, which a command may offer in addition to its own
        // options.
        offered.removeAll(u"--help"_s);
        QStringList expected;
        for (const auto &[option, takesValue] : c.options)
            expected.append(option);
        // Sorting both sides makes the order in the script irrelevant, while a missing, extra or
        // doubled option still fails.
        offered.sort();
        expected.sort();
        QCOMPARE(offered, expected);
    }
    // A value from the command's own list, a file where a file goes.
    QCOMPARE(complete({u"list"_s, u"--format"_s, u""_s}), (QStringList{u"tsv"_s, u"csv"_s, u"xlsx"_s}));
    QCOMPARE(complete({u"report"_s, u"--format"_s, u"b"_s}), QStringList{u"bbcode"_s});
    // FILES is what the driver's _filedir puts out, so it shows that the script asked for file
    // names here.
    QCOMPARE(complete({u"list"_s, u"-o"_s, u""_s}), QStringList{u"FILES"_s});
    QCOMPARE(complete({u"history"_s, u"conq"_s}), QStringList{u"conquests"_s});
}

QTEST_GUILESS_MAIN(TestCliCommands)
#include "test_cli_commands.moc"
