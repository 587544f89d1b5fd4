/*
 * Runs the command-line program as a separate process to schedule, list, remove and carry out
 * document updates. makeDocument() writes a document whose update address points at a local HTTP
 * server; environment() sends units, history and systemctl calls into a temporary folder. The
 * program then writes systemd units or prints a crontab line, and the helpers split that text by
 * the rules of systemd or cron, so that the resulting command can really be run. Success is read
 * from the updated document and the run log. Where systemd's own tools are installed, they give a
 * second opinion on names, calendar expressions and units.
 */
#include "archivefixture.h"
#include "httpfixture.h"
#include "programrun.h"

#include "cli/timerunits.h"
#include "document/docfile.h"
#include "document/document.h"
#include "history/backgroundupdates.h"
#include "model/ansi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Run = ProgramRun;

// An unreadable file gives an empty string, so callers that need the file check for emptiness.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// An ExecStart= or Environment= value split into words as systemd reads
// it (systemd.service(5), "Command lines"; systemd.unit(5), "Specifiers"):
// double quotes group, backslash escapes, "%%" is "%", and in ExecStart
// "$$" is "$". Anything else the test does not expect fails it.
bool SystemdWords(const QString &value, bool execLine, QStringList &words)
{
    // On failure the list may hold the words read so far; only a true result makes it usable. For
    // example, "a b" 100%% gives the two words a b and 100%.
    words.clear();
    QString word;
    bool quoted = false;
    // Kept apart from word.isEmpty() so that a pair of quotes with nothing between them still
    // counts as a word.
    bool inWord = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == u'\\') {
            // The index moves on to the escaped character, so that an escaped quote does not
            // toggle the quoting. A backslash at the very end has nothing to escape and fails.
            if (++i == value.size())
                return false;
            const QChar e = value[i];
            if (e == u'\\' || e == u'"')
                word += e;
            else
                return false;
            inWord = true;
        } else if (c == u'%') {
            if (++i == value.size() || value[i] != u'%')
                return false; // a specifier: the path would be changed
            word += u'%';
            inWord = true;
        } else if (c == u'$' && execLine) {
            // Only in a command line: $$HOME gives $HOME there, while in an Environment value a $
            // falls through to the last branch and is kept as it is.
            if (++i == value.size() || value[i] != u'$')
                return false; // a variable: the path would be changed
            word += u'$';
            inWord = true;
        } else if (c == u' ' && !quoted) {
            // Several spaces in a row end one word only and add no empty ones.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An open quote at the end means that the value was cut short or escaped wrongly.
    if (quoted)
        return false;
    if (inWord)
        words << word;
    return true;
}

QString ValueOf(const QString &unit, const QString &key)
{
    // The first matching line wins. The key is compared together with its "=", so a longer key
    // with the same beginning does not match, and the value may itself contain "=".
    for (const QString &line : unit.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return {};
}

// The command part of a crontab line, run as cron runs it: "\%" becomes
// "%", then /bin/sh -c.
QString CronCommand(const QString &line)
{
    // Splitting at each single space keeps empty parts, so joining the rest again restores runs of
    // spaces inside a file name.
    const QStringList fields = line.split(u' ');
    // Five time fields plus at least one word of command.
    if (fields.size() < 6)
        return {};
    QString command = fields.mid(5).join(u' ');
    return command.replace(u"\\%"_s, u"%"_s);
}

// The map that the server hands out. Петя is at index 1 here and missing from the map
// makeDocument() stores, so finding that index proves that the update took place.
const QString kCsv = u"1;Вася;a;1.5.2;[Союз];x;12345;1.5\r\n2;Петя;b;2.1.1;;x;7;0\r\n"_s;

} // namespace

class TestCliSchedule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unitNamesAsSystemdEscapes_data();
    void unitNamesAsSystemdEscapes();
    void calendar_data();
    void calendar();
    void installVerifyRunRemove_data();
    void installVerifyRunRemove();
    void withoutUserManagerTheCrontabLine_data();
    void withoutUserManagerTheCrontabLine();
    void notADocumentIsRefused();
    void controlCharactersAreRefused();
    void badUsage_data();
    void badUsage();
    void runsNeverOverlap();

private:
    QString makeDocument(const QString &name, const QByteArray &route);
    QProcessEnvironment environment(bool managerAvailable) const;

    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    // Path of the file in which the systemctl scripts note each call, one line of arguments per
    // call.
    QString m_calls;
    // Empty when the tool is not installed; the tests check this before they use it.
    QString m_systemdAnalyze;
};

void TestCliSchedule::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.Start());
    m_server.Serve("/map.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", ToAnsi(kCsv), {}}}));
    // systemctl's stand-ins: one that does what it is told, one with no manager to talk to.
    m_calls = m_dir.filePath(u"systemctl-calls"_s);
    for (const auto &[name, status] : {std::pair{"systemctl-ok", 0}, std::pair{"systemctl-away", 1}}) {
        QFile script(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // "$*" joins the arguments with spaces into a single line, and >> adds it to those of
        // earlier calls. A test that compares the calls therefore deletes the file first.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(m_calls) + "'\nexit "
                     + QByteArray::number(status) + "\n");
        // Flushes the script before another process runs it.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    m_systemdAnalyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
}

QProcessEnvironment TestCliSchedule::environment(bool managerAvailable) const
{
    // Starts from the real environment so that the child still finds its libraries and tools; the
    // three entries below keep it away from the user's own units and history.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
    env.insert(u"KESTRIX_SYSTEMCTL"_s, m_dir.filePath(managerAvailable ? u"systemctl-ok"_s : u"systemctl-away"_s));
    // One history serves all tests in this class, so log checks count from the end of the list.
    env.insert(u"KESTRIX_HISTORY"_s, m_dir.filePath(u"state/history.sqlite"_s));
    return env;
}

QString TestCliSchedule::makeDocument(const QString &name, const QByteArray &route)
{
    const QString folder = m_dir.filePath(u"docs"_s);
    QDir().mkpath(folder);
    CKestrixDoc doc;
    // The starting map holds one other player, which tells an updated document from an untouched
    // one.
    doc.m_map.ImportCsvText(u"1;Старый;a;1.1.1;[Old];x;10;1\n"_s);
    doc.m_strUpdateUrl = m_server.Url(QString::fromLatin1(route));
    const QString path = folder + u'/' + name;
    QString error;
    // Only warns, because a function with a return value cannot use QVERIFY; the path comes back
    // all the same, and the caller's checks then fail on it.
    if (!SaveDocumentFile(doc, path, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestCliSchedule::unitNamesAsSystemdEscapes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << u"/home/anna/map.kxd"_s;
    QTest::newRow("space and dash") << u"/home/a b/x-1.kxd"_s;
    QTest::newRow("hidden folder, Cyrillic") << u"/tmp/.hidden/карта.kxd"_s;
    QTest::newRow("doubled and trailing slashes") << u"//a//b/./c.kxd/"_s;
    QTest::newRow("shell and unit characters") << u"/tmp/$HOME/%h/\"q\"/'s'/\\x;y=z[1].kxd"_s;
    // The root is a special case: with its slashes stripped nothing would be left, and systemd
    // writes it as a single dash.
    QTest::newRow("root") << u"/"_s;
}

void TestCliSchedule::unitNamesAsSystemdEscapes()
{
    QFETCH(QString, path);
    const QString escape = QStandardPaths::findExecutable(u"systemd-escape"_s);
    if (escape.isEmpty())
        QSKIP("systemd-escape is not installed (tools/install-deps.sh installs systemd)");
    QProcess process;
    process.start(escape, {u"--path"_s, path});
    QVERIFY(process.waitForFinished());
    // systemd's own tool is the reference. It turns /home/a b/x-1.kxd into home-a\x20b-x\x2d1.kxd:
    // slashes become dashes, so real dashes have to be escaped. trimmed() takes off the newline it
    // prints.
    QCOMPARE(SystemdEscapePath(path), QString::fromUtf8(process.readAllStandardOutput()).trimmed());
    // A path too long for a unit name still gets a short, fixed one.
    const QString longPath = u"/tmp/"_s + QString(300, u'я') + u".kxd"_s;
    QVERIFY(UnitBaseName(longPath).size() < 80);
    // The name must depend on the path alone, or a later --remove could not find the units again.
    QCOMPARE(UnitBaseName(longPath), UnitBaseName(longPath));
    // One letter more gives another name, so that two long paths do not share their units.
    QVERIFY(UnitBaseName(longPath) != UnitBaseName(longPath + u'x'));
}

void TestCliSchedule::calendar_data()
{
    QTest::addColumn<QString>("every");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("day, default") << u"day"_s << QString() << QStringList{u"06:00"_s};
    QTest::newRow("day at 23:59") << u"day"_s << u"23:59"_s << QStringList{u"23:59"_s};
    // The start time fixes the phase, not the first run of the day: 07:15 less six hours gives
    // 01:15.
    QTest::newRow("6 hours from 07:15") << u"6"_s << u"07:15"_s
                                        << QStringList{u"01:15"_s, u"07:15"_s, u"13:15"_s, u"19:15"_s};
    QTest::newRow("8 hours") << u"8"_s << QString() << QStringList{u"00:00"_s, u"08:00"_s, u"16:00"_s};
    // 24 is not a multiple of 5, so the series starts afresh each day: after 23:30 comes 03:30,
    // four hours later.
    QTest::newRow("5 hours from 3:30") << u"5"_s << u"3:30"_s
                                       << QStringList{u"03:30"_s, u"08:30"_s, u"13:30"_s, u"18:30"_s, u"23:30"_s};
}

void TestCliSchedule::calendar()
{
    QFETCH(QString, every);
    QFETCH(QString, at);
    QFETCH(QStringList, times);
    TimerSchedule when;
    QString error;
    // The third argument says whether a start time was given. Without one, the rows expect 06:00
    // for a daily run and midnight for runs by the hour.
    QVERIFY2(ParseSchedule(every, at, !at.isEmpty(), when, error), qPrintable(error));
    if (m_systemdAnalyze.isEmpty())
        QSKIP("systemd-analyze is not installed (tools/install-deps.sh installs systemd)");
    // systemd's own reading of the expression: the times of a whole day.
    QProcess process;
    // Asks for two days' worth, eight runs for four times a day, so each time turns up whatever
    // the hour at which the test runs. The set below drops the repeats.
    process.start(m_systemdAnalyze, {u"calendar"_s, u"--iterations=%1"_s.arg(times.size() * 2), OnCalendarOf(when)});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    // The tool labels the first run "Next elapse" and the others "Iter. #2" and so on; a weekday
    // and a date precede the time. Only times on the full minute match.
    static const QRegularExpression elapse(u"(?:Next elapse|Iter\\. #\\d+): \\S+ \\S+ (\\d\\d:\\d\\d):00"_s);
    QSet<QString> seen;
    for (auto it = elapse.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); it.hasNext();)
        seen.insert(it.next().captured(1));
    // Comparing whole sets catches a surplus time as well as a missing one.
    QCOMPARE(seen, QSet<QString>(times.begin(), times.end()));
}

void TestCliSchedule::installVerifyRunRemove_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"map.kxd"_s;
    QTest::newRow("spaces, dash, Cyrillic") << u"моя карта - день.kxd"_s;
    // Left unescaped, %h would be replaced by systemd and $HOME by the environment's value, and
    // the unit would name another file.
    QTest::newRow("specifiers and variables") << u"%h $HOME ${USER} %%.kxd"_s;
    QTest::newRow("quotes and backslashes") << u"a \"b\" 'c' \\d\\.kxd"_s;
    QTest::newRow("unit syntax") << u"x;ExecStartPre=rm -rf ~ [Install] #.kxd"_s;
    // A backslash at the end of a unit line joins it to the next one, and before a closing quote
    // it would escape the quote.
    QTest::newRow("ends in a backslash") << u"trail\\"_s;
}

void TestCliSchedule::installVerifyRunRemove()
{
    QFETCH(QString, name);
    // The identifier stands for the document everywhere below: as argument, in the unit names, in
    // the log and in the list.
    const QString doc = BackgroundUpdates::DocumentId(makeDocument(name, "/map.zip"));
    QFile::remove(m_calls);
    const QProcessEnvironment env = environment(true);
    const Run scheduled = RunProgram(QStringLiteral(KX_CLI_PATH),
                                     {u"schedule"_s, doc, u"--every"_s, u"day"_s, u"--at"_s, u"06:30"_s}, env);
    QVERIFY2(scheduled.status == 0, qPrintable(scheduled.err));

    const QString base = u"kestrix-update-"_s + SystemdEscapePath(doc);
    const QString units = m_dir.filePath(u"config/systemd/user/"_s);
    const QString service = ReadText(units + base + u".service"_s);
    const QString timer = ReadText(units + base + u".timer"_s);
    QVERIFY(!service.isEmpty() && !timer.isEmpty());
    // The whole text is compared, so the order counts: first a check that the manager answers,
    // then a reload so that it sees the new files, and only then the timer is enabled. No further
    // call is allowed.
    QCOMPARE(ReadText(m_calls), u"--user show-environment\n--user daemon-reload\n--user enable --now %1.timer\n"_s.arg(base));
    // With this setting systemd makes up for a run that was missed while the machine was off.
    QCOMPARE(ValueOf(timer, u"Persistent"_s), u"true"_s);
    QVERIFY(!ValueOf(timer, u"RandomizedDelaySec"_s).isEmpty());
    QCOMPARE(ValueOf(timer, u"OnCalendar"_s), u"*-*-* 06:30:00"_s);
    // One directive per line, whatever the name: nothing from it got loose.
    for (const QString &text : {service, timer})
        for (const QString &line : text.split(u'\n'))
            QVERIFY2(line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'[')
                         || QRegularExpression(u"^(Description|Type|Environment|ExecStart|TimeoutStartSec|Nice|"
                                               u"OnCalendar|Persistent|RandomizedDelaySec|AccuracySec|WantedBy)="_s)
                                .match(line)
                                .hasMatch(),
                     qPrintable(line));

    // Unlike calendar(), a missing tool does not end the test here, because the checks further
    // down do not need it.
    if (m_systemdAnalyze.isEmpty()) {
        qWarning("systemd-analyze is not installed: the units are not verified");
    } else {
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(m_systemdAnalyze, {u"--user"_s, u"verify"_s, units + base + u".timer"_s, units + base + u".service"_s});
        QVERIFY(verify.waitForFinished(60 * 1000));
        const QString said = QString::fromUtf8(verify.readAll());
        // systemd-analyze needs a working manager environment, which a container may lack; that
        // says nothing about the units.
        if (verify.exitCode() != 0 && said.contains(u"Failed to initialize manager"_s))
            QSKIP("systemd-analyze cannot start a user manager here");
        // Any output counts as a failure, since systemd can warn about a line it ignores and still
        // exit with 0.
        QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said));
    }

    // The service's command, run by hand as the timer would: its words as
    // systemd splits them, its environment and nothing of ours.
    QStringList exec;
    QVERIFY(SystemdWords(ValueOf(service, u"ExecStart"_s), true, exec));
    // The document has to arrive as one single word, equal to the original down to its spaces,
    // quotes and dollar signs.
    QCOMPARE(exec.mid(1), (QStringList{u"update"_s, u"--unattended"_s, doc}));
    QStringList assignment;
    QVERIFY(SystemdWords(ValueOf(service, u"Environment"_s), false, assignment));
    QCOMPARE(assignment, QStringList{u"KESTRIX_HISTORY="_s + env.value(u"KESTRIX_HISTORY"_s)});
    // Built from the system environment and not from env, so that the history path can only come
    // from the unit itself.
    QProcessEnvironment serviceEnv = QProcessEnvironment::systemEnvironment();
    serviceEnv.remove(u"KESTRIX_HISTORY"_s);
    // Skips the 16 characters of "KESTRIX_HISTORY=" and leaves the path.
    serviceEnv.insert(u"KESTRIX_HISTORY"_s, assignment[0].mid(16));
    const Run ran = RunProgram(exec[0], exec.mid(1), serviceEnv);
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    CKestrixDoc updated;
    QString error;
    QVERIFY2(OpenDocumentFile(updated, doc, &error), qPrintable(error));
    QCOMPARE(updated.m_map.FindUser(u"Петя"_s), 1);
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(env.value(u"KESTRIX_HISTORY"_s));
    QVERIFY(!log.empty());
    QCOMPARE(log.back().outcome, RunOutcome::Updated);
    QCOMPARE(log.back().document, doc);

    const Run listed = RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, u"--list"_s}, env);
    QCOMPARE(listed.status, 0);
    // Looks for a complete line: schedule, tab, document. A name cut short or altered would not
    // match.
    QVERIFY2(listed.out.split(u'\n').contains(u"every day at 06:30\t"_s + doc), qPrintable(listed.out));

    // Starts the record afresh, so that it holds only the calls of the removal.
    QFile::remove(m_calls);
    const Run removed = RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, u"--remove"_s, doc}, env);
    QVERIFY2(removed.status == 0, qPrintable(removed.err));
    QVERIFY(!QFile::exists(units + base + u".service"_s));
    QVERIFY(!QFile::exists(units + base + u".timer"_s));
    // The timer is disabled before the reload. Only the beginning is compared, so further calls
    // may follow.
    QVERIFY(ReadText(m_calls).startsWith(
        u"--user show-environment\n--user disable --now %1.timer\n--user daemon-reload\n"_s.arg(base)));
    // Nothing is left to remove the second time, which is an error with status 1.
    QCOMPARE(RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, u"--remove"_s, doc}, env).status, 1);
}

void TestCliSchedule::withoutUserManagerTheCrontabLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"cron.kxd"_s;
    // In a crontab a bare % ends the command and passes the rest to it as input, so each one has
    // to be written as \%.
    QTest::newRow("percent signs") << u"100% cron %s.kxd"_s;
    // Without proper quoting the shell would run the touch command, and its file would turn up in
    // the working directory checked below.
    QTest::newRow("shell words") << u"it's $(touch pwned) `id` \"q\" \\ ; & | > x.kxd"_s;
}

void TestCliSchedule::withoutUserManagerTheCrontabLine()
{
    QFETCH(QString, name);
    const QString doc = BackgroundUpdates::DocumentId(makeDocument(name, "/map.zip"));
    // Here the systemctl script exits with 1, as if no manager could be reached.
    const QProcessEnvironment env = environment(false);
    const Run scheduled =
        RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, doc, u"--every"_s, u"4"_s, u"--at"_s, u"02:05"_s}, env);
    // The schedule was not set up, so the status is an error, although a usable crontab line goes
    // to standard output.
    QCOMPARE(scheduled.status, 1);
    QVERIFY2(scheduled.err.contains(u"systemd's user manager is not available"_s), qPrintable(scheduled.err));
    QVERIFY(!QFile::exists(m_dir.filePath(u"config/systemd/user/kestrix-update-"_s + SystemdEscapePath(doc)
                                          + u".timer"_s)));
    const QString line = scheduled.out.trimmed();
    QVERIFY2(line.startsWith(u"5 2-23/4 * * * "_s), qPrintable(line));

    // cron would run this through sh: it updates the document and nothing else.
    QDir work(m_dir.filePath(u"cronwork"_s));
    QVERIFY(work.mkpath(u"."_s));
    QProcess shell;
    // A new, empty folder, so that any file created by a stray piece of the name can be seen.
    shell.setWorkingDirectory(work.path());
    QSignalSpy finished(&shell, &QProcess::finished);
    shell.start(u"/bin/sh"_s, {u"-c"_s, CronCommand(line)});
    // Waiting on the signal keeps this thread's event loop running, which waitForFinished() would
    // not do.
    QVERIFY(finished.wait(60 * 1000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(work.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    CKestrixDoc updated;
    QString error;
    QVERIFY2(OpenDocumentFile(updated, doc, &error), qPrintable(error));
    QCOMPARE(updated.m_map.FindUser(u"Петя"_s), 1);
}

void TestCliSchedule::notADocumentIsRefused()
{
    const QString notADocument = m_dir.filePath(u"map.csv"_s);
    QFile file(notADocument);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A well-formed map, but not a document: the content has to be checked, not just that the file
    // exists.
    file.write("1;A;;1.1.1;[X];;5;1\n");
    file.close();
    for (const QString &path : {notADocument, m_dir.filePath(u"missing.kxd"_s)}) {
        const Run run = RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, path, u"--every"_s, u"day"_s},
                                   environment(true));
        // Status 1 stands for a request that was understood but refused; wrong usage gives 2, as
        // badUsage() checks.
        QCOMPARE(run.status, 1);
        QVERIFY(!run.err.isEmpty());
    }
    QCOMPARE(QDir(m_dir.filePath(u"config/systemd/user"_s)).entryList({u"*map.csv*"_s, u"*missing*"_s}),
             QStringList());
}

void TestCliSchedule::controlCharactersAreRefused()
{
    // A line break in the name would start a new line in a unit or a crontab, and what follows it
    // would be read as a directive or an entry of its own.
    const QString doc = makeDocument(u"two\nlines.kxd"_s, "/map.zip");
    // Makes sure that the refusal below is not about a missing file.
    QVERIFY(QFile::exists(doc));
    for (bool manager : {true, false}) {
        const Run run =
            RunProgram(QStringLiteral(KX_CLI_PATH), {u"schedule"_s, doc, u"--every"_s, u"day"_s}, environment(manager));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(u"control character"_s), qPrintable(run.err));
        // Empty output matters most without a manager, where the crontab line would otherwise be
        // printed.
        QCOMPARE(run.out, QString());
    }
    QCOMPARE(QDir(m_dir.filePath(u"config/systemd/user"_s)).entryList({u"*two*"_s}), QStringList());
}

void TestCliSchedule::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no --every") << QStringList{u"x.kxd"_s};
    // 0 and 24 lie just outside the hours that make sense within a day; a daily run is asked for
    // with "day".
    QTest::newRow("0 hours") << QStringList{u"x.kxd"_s, u"--every"_s, u"0"_s};
    QTest::newRow("24 hours") << QStringList{u"x.kxd"_s, u"--every"_s, u"24"_s};
    QTest::newRow("a week") << QStringList{u"x.kxd"_s, u"--every"_s, u"week"_s};
    QTest::newRow("25:00") << QStringList{u"x.kxd"_s, u"--every"_s, u"day"_s, u"--at"_s, u"25:00"_s};
    QTest::newRow("6 am") << QStringList{u"x.kxd"_s, u"--every"_s, u"day"_s, u"--at"_s, u"6am"_s};
    QTest::newRow("--at without value") << QStringList{u"x.kxd"_s, u"--every"_s, u"day"_s, u"--at"_s};
    QTest::newRow("--list with a document") << QStringList{u"--list"_s, u"x.kxd"_s};
    QTest::newRow("--remove with --every") << QStringList{u"--remove"_s, u"x.kxd"_s, u"--every"_s, u"day"_s};
    QTest::newRow("two documents") << QStringList{u"x.kxd"_s, u"y.kxd"_s, u"--every"_s, u"day"_s};
    QTest::newRow("unknown option") << QStringList{u"x.kxd"_s, u"--every"_s, u"day"_s, u"--now"_s};
}

void TestCliSchedule::badUsage()
{
    QFETCH(QStringList, args);
    const Run run = RunProgram(QStringLiteral(KX_CLI_PATH), QStringList{u"schedule"_s} + args, environment(true));
    // Status 2 is for wrong arguments. No row depends on x.kxd being there, as the arguments alone
    // have to settle it.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(u"kestrix-cli help schedule"_s), qPrintable(run.err));
}

void TestCliSchedule::runsNeverOverlap()
{
    // The first run spends three seconds on a trickling answer (no map:
    // a final failure); a second run meanwhile gives way at once.
    m_server.SetRoute("/slow.zip", LocalHttpServer::Route{200, QByteArray(30, 'x'), {}, LocalHttpServer::Mode::Trickle});
    const QString doc = makeDocument(u"busy.kxd"_s, "/slow.zip");
    const QProcessEnvironment env = environment(true);
    QProcess first;
    first.setProcessEnvironment(env);
    QSignalSpy firstDone(&first, &QProcess::finished);
    first.start(QStringLiteral(KX_CLI_PATH), {u"update"_s, u"--unattended"_s, doc});
    QVERIFY(first.waitForStarted());
    // Once the server has seen the request, the first run is certain to be in the middle of its
    // update. Started any earlier, the second run might get ahead and swap the roles.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.RequestLines().size() > 0
                                 && m_server.RequestLines().last().contains("/slow.zip"),
                             10 * 1000);
    const Run second = RunProgram(QStringLiteral(KX_CLI_PATH), {u"update"_s, u"--unattended"_s, doc}, env);
    // Giving way is no failure, so a timer that meets a manual update does not leave a failed
    // service behind.
    QCOMPARE(second.status, 0);
    QVERIFY2(second.err.contains(u"another update of this document is running"_s), qPrintable(second.err));
    QVERIFY(firstDone.wait(30 * 1000));
    // The 30 bytes are no archive, so the first run ends in an error once they have all arrived.
    QCOMPARE(first.exitCode(), 1);
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(env.value(u"KESTRIX_HISTORY"_s));
    QVERIFY(log.size() >= 2);
    // The second run is logged while the first is still busy, so Busy comes before Failed although
    // it started later.
    QCOMPARE(log[log.size() - 2].outcome, RunOutcome::Busy);
    QCOMPARE(log.back().outcome, RunOutcome::Failed);
}

// Processes, files and sockets need an event loop but no display.
QTEST_GUILESS_MAIN(TestCliSchedule)
#include "test_cli_schedule.moc"
