/*
 * Installs, lists and removes a pair of systemd user units, a service and a timer, for a document.
 * runSchedule checks which options go together, turns the path into a document id and hands over
 * to list, remove or add. The unit files are the only record of what is scheduled: list reads the
 * timers back, and remove finds its files by deriving the same base name from the id that add
 * used. add needs a user manager that answers, whereas remove also cleans up the files without
 * one.
 */
#include "cli/command.h"
#include "cli/timerunits.h"
#include "document/docfile.h"
#include "document/document.h"
#include "history/backgroundupdates.h"
#include "platform/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

// kestrix-cli schedule: a per-user systemd timer that runs
// `kestrix-cli update --unattended DOC.kxd`, one per document.

namespace {

constexpr const char *kName = "schedule";

// systemctl, or the program KESTRIX_SYSTEMCTL names (the tests' stand-in).
QString systemctlProgram()
{
    const QString named = qEnvironmentVariable("KESTRIX_SYSTEMCTL");
    return named.isEmpty() ? u"systemctl"_s : named;
}

// Runs one "systemctl --user" command and waits for it. Error output is merged into output, so a
// caller can show why systemd refused; on a timeout or a failed start output stays as it was.
bool systemctl(const QStringList &args, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(systemctlProgram(), QStringList{u"--user"_s} + args);
    // False both when the program could not be started and when 30 seconds have passed. The second
    // wait lets the killed process end before the QProcess is destroyed.
    if (!process.waitForFinished(30 * 1000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // The exit code means something only after a normal exit, so a crashed systemctl counts as a
    // failure whatever its code.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The user's service manager answers (not so in a container, over ssh
// without a session, or on a system without systemd).
bool userManagerAvailable() { return systemctl({u"show-environment"_s}); }

// The program the timer runs: this kestrix-cli, by its full path.
QString thisProgram() { return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath(); }

// The history to pass on: only one named for this run (KESTRIX_HISTORY or --history).
QString historyToPass() { return qEnvironmentVariable("KESTRIX_HISTORY"); }

bool writeWhole(const QString &path, const QString &text, QTextStream &err)
{
    SafeFile file(path);
    // The count is compared in UTF-8 bytes, not characters: a Cyrillic letter in a path takes two.
    // commit runs only after a full write.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size() || !file.commit()) {
        err << "kestrix-cli schedule: cannot write " << path << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

// Prints one line per timer, the schedule, a tab and the document, in file name order. With no
// timers it prints nothing and still succeeds.
int list(QTextStream &out)
{
    const QDir folder(UserUnitFolder());
    for (const QString &name : folder.entryList({u"kestrix-update-*.timer"_s}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString document;
        QString schedule;
        // A timer file without readable marks is passed over silently, as is one that cannot be
        // opened; neither stops the listing.
        if (ReadTimerMarks(QString::fromUtf8(file.read(64 * 1024)), document, schedule))
            out << schedule << '\t' << document << '\n';
    }
    return CliOk;
}

int remove(const QString &documentId, QTextStream &out, QTextStream &err)
{
    const QString base = UnitBaseName(documentId);
    const QDir folder(UserUnitFolder());
    const QString timer = folder.filePath(base + u".timer"_s);
    if (!QFileInfo::exists(timer)) {
        err << "kestrix-cli schedule: " << documentId << " has no scheduled update\n";
        return CliFailed;
    }
    // Asked once and used twice, for the disable before the files go and the reload after.
    const bool manager = userManagerAvailable();
    // Must come before the files are deleted, since systemctl disable works from the installed
    // unit. Its result is ignored, so the files are removed even if it fails.
    if (manager)
        systemctl({u"disable"_s, u"--now"_s, base + u".timer"_s});
    // Left by hand or by a manager that was away: the wants link goes too.
    QFile::remove(folder.filePath(u"timers.target.wants/"_s + base + u".timer"_s));
    // The timer is known to exist and has to go, but a service file that is already missing is no
    // error.
    if (!QFile::remove(timer) || (QFileInfo::exists(folder.filePath(base + u".service"_s))
                                  && !QFile::remove(folder.filePath(base + u".service"_s)))) {
        err << "kestrix-cli schedule: cannot remove the units " << base << " in " << folder.path() << '\n';
        return CliFailed;
    }
    // Only now are the files gone, so this reload makes the manager forget the units.
    if (manager)
        systemctl({u"daemon-reload"_s});
    out << "removed the scheduled update of " << documentId << '\n';
    return CliOk;
}

// Writes the two units and starts the timer. The manager is asked first, so that where none
// answers no file or folder has been made.
int add(const QString &documentId, const TimerSchedule &when, QTextStream &out, QTextStream &err)
{
    const QString program = thisProgram();
    const QString history = historyToPass();
    if (!userManagerAvailable()) {
        err << "kestrix-cli schedule: systemd's user manager is not available here; nothing is installed. "
               "This crontab line (crontab -e) runs the same update, without catching up a missed run:\n";
        // The crontab line goes to out and the explanation to err, so the line can be captured
        // alone; the exit code is still CliFailed because nothing was installed.
        out << CrontabLine(program, documentId, when, history) << '\n';
        return CliFailed;
    }
    const QString base = UnitBaseName(documentId);
    const QString folder = UserUnitFolder();
    if (!QDir().mkpath(folder)) {
        err << "kestrix-cli schedule: cannot make " << folder << '\n';
        return CliFailed;
    }
    const UnitTexts units = MakeUnits(program, documentId, when, history);
    // Both texts are checked before either is written, so an empty one cannot leave half a pair
    // behind.
    if (units.service.isEmpty() || units.timer.isEmpty()) {
        err << "kestrix-cli schedule: the unit templates are missing\n";
        return CliFailed;
    }
    // The service goes first: if its write fails, no timer is written that would have nothing to
    // start. writeWhole has already printed the reason.
    if (!writeWhole(folder + u'/' + base + u".service"_s, units.service, err)
        || !writeWhole(folder + u'/' + base + u".timer"_s, units.timer, err))
        return CliFailed;
    QString said;
    // The reload has to precede enable, or the manager may not know the new files. The second
    // command runs only if the first succeeded, so said holds the answer of the one that failed.
    if (!systemctl({u"daemon-reload"_s}, &said)
        || !systemctl({u"enable"_s, u"--now"_s, base + u".timer"_s}, &said)) {
        err << "kestrix-cli schedule: the units are written to " << folder << ", but systemd refused them: "
            << said << '\n';
        return CliFailed;
    }
    out << "scheduled " << ScheduleText(when) << ": " << documentId << " (" << base << ".timer)\n";
    return CliOk;
}

// The listed hours are only what completion offers; ParseSchedule decides what is accepted.
constexpr CliOption kEvery{"--every", "day|HOURS", "once a day, or every 1 to 23 hours", "day 1 2 3 4 6 8 12"};
constexpr CliOption kAt{"--at", "HH:MM",
                        "the time of a day's run (default 06:00), or of the first\n"
                        "run of the day for HOURS (default 00:00)"};
// Neither --list nor --remove takes a value, so in "--remove DOC.kxd" the path stays a positional
// argument and passes the same one-document check as for --every.
constexpr CliOption kList{"--list", "", "the scheduled documents", "", OptionValue::None};
constexpr CliOption kRemove{"--remove", "", "stop and remove the document's timer", "", OptionValue::None};
constexpr const CliOption *kOptions[] = {&kEvery, &kAt, &kList, &kRemove};
constexpr CliSpec kSchedule{
    kName, "schedule DOC.kxd --every day|HOURS [--at HH:MM] | schedule --list | schedule --remove DOC.kxd",
    "Updates a document's map on its own, through a per-user systemd timer: the timer\n"
    "runs \"kestrix-cli update --unattended DOC.kxd\", which tries a network failure or a\n"
    "5xx answer 3 times within the hour, never overlaps another run of the document,\n"
    "leaves a document that the window holds modified alone (the map waits in the\n"
    "history and the window offers it) and logs each run beside the history\n"
    "(scheduled-updates.log). A run missed while the computer was off comes at the\n"
    "next start. The units go to $XDG_CONFIG_HOME/systemd/user (default\n"
    "~/.config/systemd/user). Without systemd's user manager nothing is installed and\n"
    "the crontab line that does the same is printed.",
    kOptions, nullptr,
    "kestrix-cli schedule DOC.kxd --every day --at 06:30\n"
    "kestrix-cli schedule --remove DOC.kxd",
    "it installs a systemd timer of the user"};

int runSchedule(const CliArgs &given, QTextStream &out, QTextStream &err)
{
    const QString every = given.Value("--every");
    const QString at = given.Value("--at");
    const bool everyGiven = given.Has("--every");
    // Kept apart from the value so that ParseSchedule can tell a missing --at, which gets a
    // default time, from a given one.
    const bool atGiven = given.Has("--at");
    const bool listing = given.Has("--list");
    const bool removing = given.Has("--remove");
    const QStringList &args = given.positional;
    // Handled first because it is the only form without a document; the check below would refuse
    // it.
    if (listing) {
        if (!args.isEmpty() || removing || everyGiven || atGiven) {
            err << "kestrix-cli schedule: --list takes nothing else\n";
            return CliUsage;
        }
        return list(out);
    }
    if (args.size() != 1) {
        err << "kestrix-cli schedule: one document is needed\n";
        return CliUsage;
    }
    // From here on the id replaces the typed path; add and remove both build their unit names from
    // it.
    const QString documentId = BackgroundUpdates::DocumentId(args[0]);
    if (const QString why = UnschedulableReason(documentId); !why.isEmpty()) {
        err << "kestrix-cli schedule: " << why << '\n';
        return CliFailed;
    }
    // Returns before the document is opened below and before --every is demanded, as removal needs
    // neither.
    if (removing) {
        if (everyGiven || atGiven) {
            err << "kestrix-cli schedule: --remove takes no --every or --at\n";
            return CliUsage;
        }
        return remove(documentId, out, err);
    }
    if (!everyGiven) {
        err << "kestrix-cli schedule: --every day|HOURS is needed\n";
        return CliUsage;
    }
    TimerSchedule when;
    QString error;
    if (!ParseSchedule(every, at, atGiven, when, error)) {
        err << "kestrix-cli schedule: " << error << '\n';
        return CliUsage;
    }
    CKestrixDoc doc;
    // Opened to find out now, rather than at the first timed run, that the document cannot be
    // read, and to look at its update URL. It is not saved.
    if (!OpenDocumentFile(doc, documentId, &error)) {
        err << "kestrix-cli schedule: " << error << '\n';
        return CliFailed;
    }
    // Only a note: the timer is installed all the same, and the URL can be set later.
    if (doc.m_strUpdateUrl.isEmpty())
        err << "kestrix-cli schedule: note: the document has no update URL yet (settings, \"URL обновления\");"
               " every run fails until it has one\n";
    return add(documentId, when, out, err);
}

} // namespace

KX_CLI_COMMAND(kSchedule, runSchedule);
