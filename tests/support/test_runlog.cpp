#include "harness/testutil.h"
#include "support/runlog.h"

#include <QtTest>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace tobra;
using namespace tobra::test;

namespace {

// The lines of a log without their time and pid; a line without that prefix
// comes back marked so comparisons fail.
QStringList bodies(const QByteArray &bytes)
{
    static const QRegularExpression prefix("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(\\d+)\\] (.*)$");
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    if (lines.takeLast() != QString())
        lines << "<no final newline>";
    for (QString &line : lines) {
        const auto m = prefix.match(line);
        line = m.hasMatch() && m.captured(1).toLongLong() == QCoreApplication::applicationPid() ? m.captured(2)
                                                                                                : "<bad> " + line;
    }
    return lines;
}

// The permission bits of path, -1 when it is missing.
int mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class TestRunLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    int fresh_ = 0;

    // One call into a log file of its own; the bodies of what reached it.
    QStringList writeFresh(const QString &kind, const QString &text)
    {
        const QString file = dir_.filePath(QStringLiteral("fresh%1.log").arg(++fresh_));
        if (!RunLog::instance().open(file, false))
            return {"<not opened>"};
        logLine(kind, text);
        RunLog::instance().close();
        return bodies(readBytes(file));
    }

private slots:
    void defaultLocation()
    {
        const QByteArray home = qgetenv("HOME");
        const QString d = dir_.path(), local = "/.local/state/tobra/tobra.log";
        QVERIFY(writeBytes(d + "/plainfile", "x"));
        // XDG_STATE_HOME (null: unset), HOME, the log, whether it opens.
        const struct { QString state, home, log; bool opens; } rows[] = {
            {d + "/s1", d + "/h1", d + "/s1/tobra/tobra.log", true},
            {d + "/s2/", d + "/h2", d + "/s2/tobra/tobra.log", true},
            {QString(), d + "/h3", d + "/h3" + local, true},
            {"", d + "/h4", d + "/h4" + local, true},
            {"rel/s", d + "/h5", d + "/h5" + local, true},   // relative: ignored
            {d + "/plainfile", d + "/h6", d + "/plainfile/tobra/tobra.log", false},
        };
        for (const auto &r : rows) {
            qputenv("HOME", r.home.toLocal8Bit());
            if (r.state.isNull())
                qunsetenv("XDG_STATE_HOME");
            else
                qputenv("XDG_STATE_HOME", r.state.toLocal8Bit());
            QCOMPARE(RunLog::defaultPath(), r.log);
            QCOMPARE(RunLog::instance().openDefault(), r.opens);
            QCOMPARE(RunLog::instance().path(), r.opens ? r.log : QString());
            logLine("start", "run");
            RunLog::instance().close();
            logLine("end", "late");   // closed: must not arrive
            if (r.opens)
                QCOMPARE(bodies(readBytes(r.log)), QStringList{"start run"});
        }
        qputenv("HOME", home);
        qunsetenv("XDG_STATE_HOME");
    }

    void rotation()
    {
        constexpr int kLimit = 1048576;
        // Size before, an older file there, rotated by size, the line that
        // starts the new file (0: none).
        const struct { int initial; bool hadOlder, rotate; int rotatedBefore; } rows[] = {
            {100, false, true, 0}, {kLimit - 1, true, true, 2},   // one byte under: rotated once past
            {kLimit, false, true, 1}, {kLimit + 999, true, true, 1},
            {kLimit + 999, true, false, 0},   // a file given on the command line is never rotated
        };
        for (const auto &[initial, hadOlder, rotate, rotatedBefore] : rows) {
            QTemporaryDir d;
            const QString log = d.filePath("tobra.log"), older = log + ".1";
            QByteArray orig(initial, 'x');
            orig.back() = '\n';
            QVERIFY(writeBytes(log, orig) && (!hadOlder || writeBytes(older, "older\n")));
            QVERIFY(RunLog::instance().open(log, rotate));
            logLine("transfer", "first");
            logLine("transfer", "second");
            RunLog::instance().close();
            const QByteArray now = readBytes(log), old = readBytes(older);
            const QStringList both{"transfer first", "transfer second"};
            if (rotatedBefore == 0) {
                QVERIFY(now.startsWith(orig));
                QCOMPARE(bodies(now.mid(orig.size())), both);
                QCOMPARE(old, hadOlder ? QByteArray("older\n") : QByteArray());
            } else {
                QVERIFY(old.startsWith(orig));
                QCOMPARE(bodies(old.mid(orig.size())), both.mid(0, rotatedBefore - 1));
                QCOMPARE(bodies(now), both.mid(rotatedBefore - 1));
            }
            QCOMPARE(QDir(d.path()).entryList(QDir::Files).size(), (rotatedBefore || hadOlder) ? 2 : 1);
        }
    }

    // Under umask 022 the state folder is 0700 and every log the program
    // makes is 0600: the default one, a --log file, the file a rotation
    // starts. A file the user made keeps its permissions.
    void logsArePrivate()
    {
        const mode_t umaskWas = ::umask(022);
        QTemporaryDir d;
        qputenv("XDG_STATE_HOME", d.path().toLocal8Bit());
        const QString given = d.filePath("given.log"), full = d.filePath("full/tobra.log"), own = d.filePath("own.log");
        QVERIFY(writeBytes(full, QByteArray(1048576, 'x')) && QFile::setPermissions(full, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeBytes(own, "mine\n") && ::chmod(QFile::encodeName(own).constData(), 0640) == 0);
        for (const auto &[path, rotate] : {std::pair{QString(), true}, {given, false}, {full, true}, {own, false}}) {
            QVERIFY(path.isEmpty() ? RunLog::instance().openDefault() : RunLog::instance().open(path, rotate));
            logLine("start", "run");
            RunLog::instance().close();
        }
        ::umask(umaskWas);
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(mode(d.filePath("tobra")), 0700);
        for (const QString &path : {d.filePath("tobra/tobra.log"), given, full, full + ".1"})
            QVERIFY2(mode(path) == 0600, qPrintable(path + QString::number(mode(path), 8)));
        QCOMPARE(mode(own), 0640);
    }

    // Secrets masked, and one call is one line whatever breaks it holds.
    void maskingAndOneLine()
    {
        const struct { QStringList secrets; QString text, logged; } rows[] = {
            {{"vintor"}, "PASS vintor", "PASS *****"},
            {{"vintor"}, "ftp://ftpuser:vintor@127.0.0.1/x", "ftp://ftpuser:*****@127.0.0.1/x"},
            {{"Xq9zK", "Lm2pW"}, "Xq9zKLm2pW or Xq9zK", "********** or *****"},
            {{"hunt", "hunter2"}, "USER hunter2 hunt", "USER ***** *****"},
            {{"p@ss:w/rd"}, "ftp://u:p%40ss%3Aw%2Frd@h/", "ftp://u:*****@h/"},   // percent-encoded
            {{"top secret"}, "x top\nsecret y", "x ***** y"},                    // cut by a line break
            {{""}, "PASS  ", "PASS  "},
            {{}, "550 a\r\nb", "550 a  b"},
            {{}, "a\nb\rc", "a b c"},
            {{}, QString("a%1b%2c").arg(QChar(0x2028)).arg(QChar(0x2029)), "a b c"},
            {{}, QString("a%1b\tc\x1b" "d").arg(QChar(0x85)), "a b c d"},
        };
        for (const auto &r : rows) {
            for (const QString &s : r.secrets)
                RunLog::instance().addSecret(s);
            QCOMPARE(writeFresh("cmd", r.text), QStringList{"cmd " + r.logged});
        }
    }

    void concurrentWritesStayWhole()
    {
        const QString file = dir_.filePath("threads.log");
        QVERIFY(RunLog::instance().open(file, true));
        // Long enough that the file is rotated while the threads write.
        const QString pad(600, QLatin1Char('p'));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t, pad] {
                for (int n = 0; n < 500; ++n)
                    logLine("transfer", QStringLiteral("t%1 n%2 ").arg(t).arg(n) + pad);
            });
        for (auto &th : threads)
            th.join();
        RunLog::instance().close();
        const QStringList lines = bodies(readBytes(file + ".1")) + bodies(readBytes(file));
        QCOMPARE(lines.size(), 2000);
        const QRegularExpression whole("^transfer t([0-3]) n(\\d+) " + pad + '$');
        QList<int> next(4, 0);  // each thread's lines arrive in its own order
        for (const QString &line : lines) {
            const auto m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2).toInt(), next[m.captured(1).toInt()]++);
        }
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "test_runlog.moc"
