// The README's recipes that need the BBS account, run as written by root on
// a machine of their own: the first run, the crontab as cron runs it, the
// log and the mail it shows, and the logrotate stanza.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "readme_text.h"
#include "test_support.h"

namespace {

// The machine of the recipes: its /etc and /usr/local/bin seen through
// overlays, fresh /home, /srv and /var/log as Debian makes them (root's,
// 0755), so that the README's account and directory are made as written
// and vanish after; velktag ("$2") as the source install puts it. Root's
// shell has root's PATH.
const std::string FreshMachine = R"(set -e
mount -t tmpfs tmpfs "$0"
mkdir "$0/etc" "$0/etc.work" "$0/bin"
mount -t overlay overlay -o lowerdir=/etc,upperdir="$0/etc",workdir="$0/etc.work" /etc
for d in /home /srv /var/log; do mount -t tmpfs -o mode=0755 tmpfs "$d"; done
cp "$2" "$0/bin/velktag"
mount -t overlay overlay -o lowerdir="$0/bin":/usr/local/bin /usr/local/bin
)";

// The README's account and BBS directory made as root, then its schedule
// file and master written as the account.
std::string TheAccountAndItsFiles()
{
    return ReadmeBlockStarting("useradd --system --create-home bbs") + "su - bbs <<'END'\n" +
           ReadmeBlockStarting("printf 'NET=") + "END\n";
}

// Runs the script as root on the machine, "$1" the results directory. The
// overlay's /etc shares its lock files with the machine's: another test's
// useradd may hold them for a moment, and the account is then made again
// on a fresh overlay.
RunResult OnTheMachine(const std::string& script, const TempDir& results)
{
    TempDir scratch;
    RunResult made;
    for (int attempt = 0; attempt < 50; ++attempt) {
        made = RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                           FreshMachine + script, scratch.path, results.path, VelktagBinary},
                          {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                           "LANG=C.UTF-8"});
        if (made.err.find("cannot lock") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return made;
}

// A report as the README's log shows it: no CR, and the day it was made
// taken out of the date and of the tag's .J and .E, as the night is the
// test's own.
std::string AsTheLogShowsIt(std::string report)
{
    std::erase(report, '\r');
    report = std::regex_replace(report, std::regex(R"(  -  \d{1,2}/\d\d/\d{4}\n)"), "  -  DAY\n");
    return std::regex_replace(report, std::regex(R"( \.J\d{5} \.E-?\d+ )"), " .J .E ");
}

// The README's first run as written, as root with a real account: the
// account and directory made as root, the files and the run as the
// account through su; the files are the account's and the run tags. The
// line that runs the tool as the account from root's shell tags the file
// again from its master, and a file that root wrote there instead fails
// the account's run with 75, as the README says.
TEST(Recipes, TheFirstRunAsWrittenWithARealAccount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the account is made as root";
    std::string asRoot = ReadmeBlockStarting("useradd --system --create-home bbs");
    std::string files = ReadmeBlockStarting("printf 'NET=");
    std::string run = ReadmeBlockStarting("QXPATH=/srv/bbs velktag /Z1");
    std::string su = ReadmeBlockStarting("su -s /bin/sh bbs -c");
    ASSERT_NE(asRoot.find("useradd "), std::string::npos) << asRoot;
    ASSERT_NE(files.find("printf "), std::string::npos) << files;
    ASSERT_EQ(run, "QXPATH=/srv/bbs velktag /Z1\n");
    ASSERT_NE(su, "");
    ASSERT_NE(ReadmeText().find("(`su - bbs` from root's shell)"), std::string::npos);
    std::string schedule = files.substr(0, files.find('\n'));

    TempDir results;
    std::string script = asRoot + "su - bbs >\"$1/first.out\" 2>&1 <<'END'\n" + files + run +
                         "END\n"
                         "stat -c '%U:%G %a' /srv/bbs/SCHEDULE.BBS /srv/bbs/SCHEDULE.MST >\"$1/owners\"\n"
                         "cp /srv/bbs/SCHEDULE.BBS \"$1/first.bbs\"\n"
                         + su.substr(0, su.size() - 1) + " >\"$1/su.out\" 2>&1\n"
                         "stat -c '%U:%G' /srv/bbs/SCHEDULE.BBS >>\"$1/owners\"\n"
                         "cp /srv/bbs/SCHEDULE.BBS \"$1/su.bbs\"\n"
                         "rm /srv/bbs/SCHEDULE.BBS\n" + schedule + "\n"
                         "su - bbs >\"$1/root.out\" 2>&1 <<'END'\n" + run + "END\n";
    RunResult made = OnTheMachine(script, results);
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    EXPECT_EQ(ReadBytes(results.path + "/owners"), "bbs:bbs 644\nbbs:bbs 644\nbbs:bbs\n");
    for (const char* run : {"first", "su"}) {
        SCOPED_TRACE(run);
        std::string out = ReadBytes(results.path + "/" + run + ".out");
        EXPECT_NE(out.find("123/45  -  Raleigh  -  "), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), Completed.size())), Completed) << out;
        EXPECT_NE(ReadBytes(results.path + "/" + run + ".bbs").find("NAME=My BBS" + std::string(55, ' ') + "~VELK "),
                  std::string::npos);
    }
    std::string refused = ReadBytes(results.path + "/root.out");
    EXPECT_NE(refused.find("Aborting with error 75\r\n"), std::string::npos) << refused;
}

// The crontab split as cron reads it: its settings (NAME=value) and the
// command of its one job, what follows the five time fields.
struct Crontab {
    std::vector<std::string> settings;
    std::string command;
};

Crontab ReadCrontab(const std::string& block)
{
    Crontab crontab;
    for (size_t at = 0; at < block.size();) {
        size_t end = block.find('\n', at);
        std::string line = block.substr(at, end - at);
        at = end + 1;
        size_t field = 0;
        for (int fields = 0; fields < 5 && field != std::string::npos; ++fields)
            field = line.find_first_not_of(' ', line.find(' ', field));
        if (line.find('=') < line.find(' '))
            crontab.settings.push_back(line);
        else if (field != std::string::npos)
            crontab.command = line.substr(field);
    }
    return crontab;
}

// The lines of a block joined for a file of the test's own, one a line.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs the job as cron would for the account: /bin/sh -c, cron's own
// environment (SHELL, PATH, HOME and LOGNAME from /etc/passwd), then the
// crontab's settings; nothing of root's. A night's mail (standard output
// and error) and its exit status go to "$1/NAME.mail" and "$1/NAME.status".
const std::string CronNight = R"sh(home=$(getent passwd bbs | cut -d: -f6)
night() {
    set -- "$1" SHELL=/bin/sh PATH=/usr/bin:/bin HOME="$home" LOGNAME=bbs
    while IFS= read -r setting; do set -- "$@" "$setting"; done <"$results/crontab.settings"
    name=$1
    shift
    $locked setpriv --reuid=bbs --regid=bbs --init-groups env -i "$@" /bin/sh -c "$(cat "$results/crontab.command")" \
        >"$results/$name.mail" 2>&1 && echo 0 >"$results/$name.status" || echo $? >"$results/$name.status"
}
results=$1
locked=
)sh";

// The crontab as written, run as cron runs it, on the README's account and
// files: the report goes to the log, which the README's iconv line shows as
// the README does but for the day, and no mail is sent; a night on which
// another program holds the file locked sends the mail the README shows,
// with the command as its subject.
TEST(Recipes, TheCrontabRunsAsCronRunsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the account is made as root";
    Crontab crontab = ReadCrontab(ReadmeBlockStarting("PATH=/usr/local/bin:/usr/bin:/bin"));
    ASSERT_NE(crontab.command, "");
    EXPECT_EQ(crontab.command.find('%'), std::string::npos) << "cron ends a command at a %";
    std::string logBlock = ReadmeBlockStarting("$ iconv -f CP437 -t UTF-8 \"$HOME/velktag.log\"");
    std::string mailBlock = ReadmeBlockStarting("Subject: Cron <bbs@bbshost> ");
    ASSERT_NE(logBlock, "");
    ASSERT_NE(mailBlock, "");
    std::string iconv = logBlock.substr(2, logBlock.find('\n') - 2);
    std::string subject = mailBlock.substr(0, mailBlock.find('\n'));

    TempDir results;
    WriteBytes(results.path + "/crontab.settings", Lines(crontab.settings));
    WriteBytes(results.path + "/crontab.command", crontab.command);
    WriteBytes(results.path + "/iconv", iconv);
    std::string script = TheAccountAndItsFiles() + CronNight +
                         "night first\n"
                         "setpriv --reuid=bbs --regid=bbs --init-groups env -i HOME=\"$home\" PATH=/usr/bin:/bin /bin/sh -c "
                         "\"$(cat \"$results/iconv\")\" >\"$results/log\"\n"
                         "locked='flock /srv/bbs/SCHEDULE.BBS'\n"
                         "night locked\n";
    RunResult made = OnTheMachine(script, results);
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    EXPECT_EQ(ReadBytes(results.path + "/first.status"), "0\n");
    EXPECT_EQ(ReadBytes(results.path + "/first.mail"), "") << "no mail on a night that tags";
    std::string shown = logBlock.substr(logBlock.find('\n') + 1);
    EXPECT_NE(AsTheLogShowsIt(shown), shown) << "the README's log shows a day";
    EXPECT_EQ(AsTheLogShowsIt(ReadBytes(results.path + "/log")), AsTheLogShowsIt(shown));
    EXPECT_EQ(ReadBytes(results.path + "/locked.status"), "2\n");
    EXPECT_EQ(subject, "Subject: Cron <bbs@bbshost> " + crontab.command);
    ASSERT_EQ(mailBlock.compare(subject.size(), 2, "\n\n"), 0) << "a blank line after the headers";
    EXPECT_EQ(ReadBytes(results.path + "/locked.mail"), mailBlock.substr(subject.size() + 2));
}

// The logrotate stanza, checked by logrotate -d and forced twice with a
// state file of the test's own: the account's log of the crontab, as
// written, rotated with the account's rights, and the service's log in
// /var/log, named in its place and without the su line, as the README
// says. Each run makes its log anew, so no night's report is lost.
TEST(Recipes, TheLogrotateStanzaRotatesBothLogs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the account is made as root";
    std::string stanza = ReadmeBlockStarting("/home/bbs/velktag.log {");
    ASSERT_NE(stanza.find("\n    su bbs bbs\n"), std::string::npos) << stanza;
    std::string service = "/var/log/velktag.log" + stanza.substr(stanza.find(' '));
    service.erase(service.find("    su bbs bbs\n"), 15);
    Crontab crontab = ReadCrontab(ReadmeBlockStarting("PATH=/usr/local/bin:/usr/bin:/bin"));

    struct Way {
        const char* what;
        std::string stanza;
        std::string log;
        std::string night;  // what writes a night's report to the log
        std::string owner;
    };
    const Way ways[] = {
        {"the crontab's log", stanza, "/home/bbs/velktag.log", "night cron\n", "bbs"},
        {"the service's log", service, "/var/log/velktag.log",
         "su bbs -s /bin/sh -c 'QXPATH=/srv/bbs VELKTAG_MASTER=SCHEDULE.MST velktag /Z1' >>/var/log/velktag.log\n",
         "root"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir results;
        WriteBytes(results.path + "/crontab.settings", Lines(crontab.settings));
        WriteBytes(results.path + "/crontab.command", crontab.command);
        WriteBytes(results.path + "/stanza", way.stanza);
        std::string rotate = "logrotate -f -s \"$results/state\" /etc/logrotate.d/velktag\n";
        std::string look = "(cd \"$(dirname " + way.log + ")\" && stat -c '%n %U' velktag.log*) >>\"$results/logs\"\n"
                           "echo >>\"$results/logs\"\n";
        std::string script = TheAccountAndItsFiles() + CronNight +
                             "cp \"$results/stanza\" /etc/logrotate.d/velktag\n"
                             "logrotate -d -s \"$results/state\" /etc/logrotate.d/velktag >\"$results/debug\" 2>&1\n" +
                             way.night + "cp " + way.log + " \"$results/first\"\n" + rotate + look + way.night +
                             rotate + look + "gzip -dc " + way.log + ".2.gz >\"$results/rotated\"\n";
        RunResult made = OnTheMachine(script, results);
        ASSERT_EQ(made.status, 0) << made.out << made.err << ReadBytes(results.path + "/debug");

        EXPECT_EQ(ReadBytes(results.path + "/debug").find("error"), std::string::npos)
            << ReadBytes(results.path + "/debug");
        const std::string& o = way.owner;
        EXPECT_EQ(ReadBytes(results.path + "/logs"),
                  "velktag.log.1 " + o + "\n\nvelktag.log.1 " + o + "\nvelktag.log.2.gz " + o + "\n\n");
        EXPECT_NE(ReadBytes(results.path + "/first").find(Completed), std::string::npos);
        EXPECT_EQ(ReadBytes(results.path + "/rotated"), ReadBytes(results.path + "/first"))
            << "the first night's report, whole, in the log rotated twice";
    }
}

}  // namespace
