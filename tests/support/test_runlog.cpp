#include "harness/testutil.h"
#include "support/runlog.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

using namespace tobra;
using namespace tobra::test;

namespace {

constexpr int kLimit = 1048576;

// The lines of a log without their time and pid; a line without that prefix
// comes back marked so comparisons fail.
QStringList bodies(const QByteArray &bytes)
{
    static const QRegularExpression prefix(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(\\d+)\\] (.*)$"));
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (lines.takeLast() != QString())
        lines << QStringLiteral("<no final newline>");
    for (QString &line : lines) {
        const auto m = prefix.match(line);
        line = m.hasMatch() && m.captured(1).toLongLong() == QCoreApplication::applicationPid()
                   ? m.captured(2)
                   : QStringLiteral("<bad> ") + line;
    }
    return lines;
}

}  // namespace

class TestRunLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QByteArray home_ = qgetenv("HOME"), state_ = qgetenv("XDG_STATE_HOME");
    bool hadState_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    int fresh_ = 0;

    // One call into a log file of its own; the bodies of what reached it.
    QStringList writeFresh(const QString &kind, const QString &text)
    {
        const QString file = dir_.filePath(QStringLiteral("fresh%1.log").arg(++fresh_));
        if (!RunLog::instance().open(file, false))
            return {QStringLiteral("<not opened>")};
        logLine(kind, text);
        RunLog::instance().close();
        return bodies(readBytes(file));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(writeBytes(dir_.filePath("plainfile"), "x"));
    }
    void cleanup()
    {
        RunLog::instance().close();
        qputenv("HOME", home_);
        if (hadState_)
            qputenv("XDG_STATE_HOME", state_);
        else
            qunsetenv("XDG_STATE_HOME");
    }

    void defaultLocation_data()
    {
        QTest::addColumn<QString>("state");  // null: unset
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("opens");
        const QString d = dir_.path();
        QTest::newRow("state home") << d + "/s1" << d + "/h1" << d + "/s1/tobra/tobra.log" << true;
        QTest::newRow("trailing slash") << d + "/s2/" << d + "/h2" << d + "/s2/tobra/tobra.log" << true;
        QTest::newRow("unset") << QString() << d + "/h3" << d + "/h3/.local/state/tobra/tobra.log" << true;
        QTest::newRow("empty") << "" << d + "/h4" << d + "/h4/.local/state/tobra/tobra.log" << true;
        QTest::newRow("relative ignored") << "rel/s" << d + "/h5" << d + "/h5/.local/state/tobra/tobra.log" << true;
        QTest::newRow("folder blocked by a file") << d + "/plainfile" << d + "/h6" << d + "/plainfile/tobra/tobra.log" << false;
    }
    void defaultLocation()
    {
#ifdef Q_OS_WIN
        QSKIP("The XDG rules are for Unix systems");
#endif
        QFETCH(QString, state);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QFETCH(bool, opens);
        qputenv("HOME", home.toLocal8Bit());
        if (state.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", state.toLocal8Bit());
        QCOMPARE(RunLog::defaultPath(), expected);
        QCOMPARE(RunLog::instance().openDefault(), opens);
        QCOMPARE(RunLog::instance().path(), opens ? expected : QString());
        logLine(QStringLiteral("start"), QStringLiteral("run"));
        RunLog::instance().close();
        if (opens)
            QCOMPARE(bodies(readBytes(expected)), QStringList{"start run"});
        // Closed, nothing more may arrive.
        logLine(QStringLiteral("end"), QStringLiteral("late"));
        if (opens)
            QCOMPARE(bodies(readBytes(expected)).size(), 1);
    }

    void rotation_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<bool>("hadOlder");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<int>("rotatedBefore");  // 0 never, else the line that starts the new file
        QTest::newRow("small file appended") << 100 << false << true << 0;
        QTest::newRow("one byte under, rotated once past") << kLimit - 1 << true << true << 2;
        QTest::newRow("at the limit") << kLimit << false << true << 1;
        QTest::newRow("over, older file replaced") << kLimit + 999 << true << true << 1;
        QTest::newRow("given file never rotated") << kLimit + 999 << true << false << 0;
    }
    void rotation()
    {
        QFETCH(int, initial);
        QFETCH(bool, hadOlder);
        QFETCH(bool, rotate);
        QFETCH(int, rotatedBefore);
        QTemporaryDir d;
        const QString log = d.filePath("tobra.log"), older = log + ".1";
        QByteArray orig(initial, 'x');
        orig.back() = '\n';
        QVERIFY(writeBytes(log, orig));
        if (hadOlder)
            QVERIFY(writeBytes(older, "older\n"));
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
        const QStringList files = QDir(d.path()).entryList(QDir::Files, QDir::Name);
        const QStringList kept = {"tobra.log", "tobra.log.1"};
        QCOMPARE(files, kept.mid(0, (rotatedBefore || hadOlder) ? 2 : 1));
    }

    void masking_data()
    {
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("after PASS") << QStringList{"vintor"} << "PASS vintor" << "cmd PASS *****";
        QTest::newRow("in a URL") << QStringList{"vintor"} << "ftp://ftpuser:vintor@127.0.0.1/x"
                                  << "cmd ftp://ftpuser:*****@127.0.0.1/x";
        QTest::newRow("two, side by side and again") << QStringList{"Xq9zK", "Lm2pW"}
                                                     << "Xq9zKLm2pW or Xq9zK" << "cmd ********** or *****";
        QTest::newRow("one inside another") << QStringList{"hunt", "hunter2"} << "USER hunter2 hunt"
                                            << "cmd USER ***** *****";
        QTest::newRow("percent-encoded in a URL") << QStringList{"p@ss:w/rd"} << "ftp://u:p%40ss%3Aw%2Frd@h/"
                                                  << "cmd ftp://u:*****@h/";
        QTest::newRow("cut by a line break") << QStringList{"top secret"} << "x top\nsecret y" << "cmd x ***** y";
        QTest::newRow("empty secret ignored") << QStringList{""} << "PASS  " << "cmd PASS  ";
    }
    void masking()
    {
        QFETCH(QStringList, secrets);
        QFETCH(QString, text);
        for (const QString &s : secrets)
            RunLog::instance().addSecret(s);
        const QStringList got = writeFresh("cmd", text);
        QTEST(got.value(0), "expected");
        QCOMPARE(got.size(), 1);
    }

    void oneCallOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CR LF") << "550 a\r\nb" << "reply 550 a  b";
        QTest::newRow("LF, CR") << "a\nb\rc" << "reply a b c";
        QTest::newRow("U+2028, U+2029") << QString("a%1b%2c").arg(QChar(0x2028)).arg(QChar(0x2029)) << "reply a b c";
        QTest::newRow("NEL, tab, escape") << QString("a%1b\tc\x1b" "d").arg(QChar(0x85)) << "reply a b c d";
    }
    void oneCallOneLine()
    {
        QFETCH(QString, text);
        QTEST(writeFresh("reply", text).join('|'), "expected");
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
        const QRegularExpression whole(QStringLiteral("^transfer t([0-3]) n(\\d+) ") + pad + '$');
        QList<int> next(4, 0);  // each thread's lines arrive in its own order
        for (const QString &line : lines) {
            const auto m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2).toInt(), next[m.captured(1).toInt()]++);
        }
        QCOMPARE(next, QList<int>(4, 500));
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "test_runlog.moc"
