// SPDX-License-Identifier: MIT
// The calls of a program on the virtual display, on either road (the
// preload's, for a dynamic program; the seccomp filter's, for a static
// one), wherever they come from at once: threads, signal handlers in the
// middle of a program's calls, a forked child and its parent, each call
// answered with its own answer, a program
// that closed every descriptor behind the libraries' backs. Every call is
// answered, each character lands once on the glass, and a thread that has
// ended leaves no descriptor behind.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <algorithm>

namespace {

// The report's first row, its blanks taken off and its characters sorted:
// what landed there whatever the order the calls came in.
QString landed(const QByteArray &report)
{
    QString row = QString::fromUtf8(report).section('\n', 0, 0).mid(6).trimmed();
    std::sort(row.begin(), row.end());
    return row;
}

}  // namespace

class tst_CallChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callsFromEverywhereAreEachAnswered_data();
    void callsFromEverywhereAreEachAnswered();
};

void tst_CallChannels::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_CallChannels::callsFromEverywhereAreEachAnswered_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("glass");
    struct Road {
        const char *name;
        QString program;
    };
    for (const Road &road : {Road{"dynamic", FILE_TRICKS}, Road{"static", FILE_TRICKS_STATIC}}) {
        auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QString("%1, %2").arg(road.name, what)));
        };
        row("four threads on one file, none of their descriptors left")
            << road.program << QStringList{"init", "threads:4"} << QByteArray("init 0\nthreads 0\n")
            << "AAAABBBBCCCCDDDD";
        row("a forked child reading while its parent writes")
            << road.program << QStringList{"init", "fork-race:16"} << QByteArray("init 0\nfork-race 0\n")
            << "AAAAAAAAAAAAAAAA";
        row("a child forked past the C library reading while its parent writes")
            << road.program << QStringList{"init", "raw-fork-race:16"} << QByteArray("init 0\nraw-fork-race 0\n")
            << "AAAAAAAAAAAAAAAA";
        row("a signal every 100 us during the calls")
            << road.program << QStringList{"init", "storm:16"} << QByteArray("init 0\nstorm 0\n")
            << "ABCDEFGHIJKLMNOP";
        row("every descriptor closed behind the libraries' backs, the line opened again")
            << road.program << QStringList{"init", "char:A", "reopen-all-closed", "char:B"}
            << QByteArray("init 0\nchar 0\nreopen-all-closed 0\nchar 0\n") << "AB";
    }
}

void tst_CallChannels::callsFromEverywhereAreEachAnswered()
{
    QFETCH(QString, program);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, out);
    QFETCH(QString, glass);
    Result r;
    const QByteArray shown = headlessReport({}, QStringList{program} + steps, &r);
    QCOMPARE(r.out, out);
    QCOMPARE(r.status, 0);
    QCOMPARE(landed(shown), glass);
}

QTEST_GUILESS_MAIN(tst_CallChannels)
#include "tst_callchannels.moc"
