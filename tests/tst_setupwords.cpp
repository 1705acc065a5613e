// SPDX-License-Identifier: MIT
// What a failure says. lcd1602-virtual in a temporary directory that takes
// no testbed (missing, not a directory, not writable) says so in one line
// naming the directory and ends with status 1, never with umockdev's
// abort; and the tests' own runner keeps what a program that crashed or
// hung printed, for the failure to show.
#include "programrun.h"

#include "emulation.h"
#include <QtTest>

#include <unistd.h>

class tst_SetupWords : public QObject
{
    Q_OBJECT

private slots:
    void unusableTemporaryDirectoryIsNamed_data();
    void unusableTemporaryDirectoryIsNamed();
    void crashedOrHungProgramKeepsItsWords_data();
    void crashedOrHungProgramKeepsItsWords();
};

void tst_SetupWords::unusableTemporaryDirectoryIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "No such file or directory";
    QTest::newRow("a file, not a directory") << "file" << "Not a directory";
    QTest::newRow("a directory the user may not write to") << "read-only" << "Permission denied";
}

void tst_SetupWords::unusableTemporaryDirectoryIsNamed()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    QString tmp = dir.filePath("tmp");
    if (kind == "file") {
        QFile f(tmp);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "read-only") {
        QVERIFY(QDir().mkdir(tmp));
        QVERIFY(QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
    }
    QStringList command{VIRTUAL_PROGRAM, "--headless", "--", "true"};
    // Root writes anywhere: the display runs as nobody then, from a copy in
    // the test's folder, since the build tree may lie where nobody may go.
    if (kind == "read-only" && geteuid() == 0) {
        const QString copy = dir.filePath(QFileInfo(VIRTUAL_PROGRAM).fileName());
        QVERIFY(QFile::copy(VIRTUAL_PROGRAM, copy));
        QVERIFY(QFile::copy(PRELOAD_LIBRARY, dir.filePath(QFileInfo(PRELOAD_LIBRARY).fileName())));
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy} + command.mid(1);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);
    const Result r = run(command.takeFirst(), command, env);
    QCOMPARE(r.err, ("lcd1602-virtual: cannot set up the virtual bus: cannot make the testbed in the temporary "
                     "directory " + tmp + " (TMPDIR): " + reason + "\n").toUtf8());
    QCOMPARE(r.status, 1);
}

void tst_SetupWords::crashedOrHungProgramKeepsItsWords_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a crash") << "echo 'why it crashed' >&2; kill -SEGV $$" << "crashed (signal 11)";
    QTest::newRow("a program that does not end") << "echo 'why it hung' >&2; exec sleep 600"
                                                   << "did not end within 2000 ms and was killed";
}

void tst_SetupWords::crashedOrHungProgramKeepsItsWords()
{
    QFETCH(QString, script);
    QFETCH(QString, failure);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^/bin/sh " + QRegularExpression::escape(failure)
                                                          + "; its standard error:\nwhy it (crashed|hung)\n$"));
    // The shell is the machine's own: a preload of the test's architecture
    // (under user emulation) is not for it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LD_PRELOAD");
    const Result r = run("/bin/sh", {"-c", "echo out; " + script}, environment, 2000);
    QCOMPARE(r.status, -1);
    QCOMPARE(r.failure, failure);
    QCOMPARE(r.out, QByteArray("out\n"));
    QVERIFY(r.err.startsWith("why it "));
}

QTEST_GUILESS_MAIN(tst_SetupWords)
#include "tst_setupwords.moc"
