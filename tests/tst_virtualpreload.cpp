// SPDX-License-Identifier: MIT
// lcd1602-virtual's preload library as the program on it gets it: found
// beside the display or where it is installed, first in the program's
// LD_PRELOAD with umockdev's after it (added unless there already), with
// the testbed in UMOCKDEV_DIR; and a node of a line that has gone refused.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// A program's LD_PRELOAD, the display's own library first, with that
// library as its path: where the path holds a blank or a colon, which
// LD_PRELOAD would split at, the display names it by a descriptor of its
// own, /proc/PID/fd/N.
QByteArray withPreloadPath(QByteArray seen)
{
    static const QRegularExpression descriptor(QStringLiteral("^/proc/[0-9]+/fd/[0-9]+"));
    const QString path = QStringLiteral(PRELOAD_LIBRARY);
    if (path.contains(' ') || path.contains(':'))
        seen = QString::fromLocal8Bit(seen).replace(descriptor, path).toLocal8Bit();
    return seen;
}

}  // namespace

class tst_VirtualPreload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void childGetsTheTestbedAndPreload();
    void preloadLibraryIsFoundBesideOrInstalled_data();
    void preloadLibraryIsFoundBesideOrInstalled();
    void preloadAddedUnlessAlreadyThere_data();
    void preloadAddedUnlessAlreadyThere();
    void nodeOfAVanishedLineIsNotOpened();
};

void tst_VirtualPreload::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_VirtualPreload::childGetsTheTestbedAndPreload()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("UMOCKDEV_DIR");
    env.remove("LD_PRELOAD");
    Result r = run(VIRTUAL_PROGRAM, {"--", "sh", "-c", "echo \"$LD_PRELOAD\"; test -d \"$UMOCKDEV_DIR/sys\""}, env);
    QCOMPARE(withPreloadPath(r.out), QByteArray(PRELOAD_LIBRARY ":libumockdev-preload.so.0\n"));
    QCOMPARE(r.status, 0);
}

void tst_VirtualPreload::preloadLibraryIsFoundBesideOrInstalled_data()
{
    QTest::addColumn<QString>("place");     // where the library lies, from the program's directory; empty: nowhere
    QTest::newRow("beside the program, as in the build tree") << ".";
    QTest::newRow("installed in the library directory") << PRELOAD_INSTALLED_DIR;
    QTest::newRow("in neither place") << "";
}

// A copy of the program with its library where the build tree or an
// installation puts it: the program it runs gets that one first.
void tst_VirtualPreload::preloadLibraryIsFoundBesideOrInstalled()
{
    QFETCH(QString, place);
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkpath("bin"));
    const QString program = top.filePath("bin/lcd1602-virtual");
    QVERIFY(QFile::copy(VIRTUAL_PROGRAM, program));
    const QString name = QFileInfo(PRELOAD_LIBRARY).fileName();
    const QString library = QDir::cleanPath(top.filePath("bin/" + place + "/" + name));
    if (!place.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(library).path()));
        QVERIFY(QFile::copy(PRELOAD_LIBRARY, library));
    }

    Result r = run(program, {"--", "sh", "-c", "echo \"${LD_PRELOAD%%:*}\""});
    if (place.isEmpty()) {
        const QString installed = QDir::cleanPath(top.filePath("bin/" PRELOAD_INSTALLED_DIR));
        QCOMPARE(r.err, QString("lcd1602-virtual: cannot find its preload library %1 beside it or in %2\n")
                            .arg(name, installed).toLocal8Bit());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.status, 1);
    } else {
        QCOMPARE(r.out, library.toLocal8Bit() + "\n");
        QCOMPARE(r.status, 0);
    }
}

void tst_VirtualPreload::preloadAddedUnlessAlreadyThere_data()
{
    QTest::addColumn<QString>("given");     // LD_PRELOAD of the display
    QTest::addColumn<QString>("seen");      // the program's
    // By name, found on LD_LIBRARY_PATH: its path may hold a blank.
    const QString decoy = QFileInfo(DECOY_PRELOAD).fileName();
    QTest::newRow("a library whose name holds umockdev-preload")
        << decoy << "libumockdev-preload.so.0:" + decoy;
    QTest::newRow("umockdev's preload library by name, after a space")
        << decoy + " libumockdev-preload.so.0" << decoy + " libumockdev-preload.so.0";
    QTest::newRow("umockdev's preload library by its path")
        << UMOCKDEV_PRELOAD ":" + decoy << UMOCKDEV_PRELOAD ":" + decoy;
}

// The program finds the virtual line whatever the display's LD_PRELOAD
// held: umockdev's library is added unless it is there itself, and the
// display's own goes first.
void tst_VirtualPreload::preloadAddedUnlessAlreadyThere()
{
    QFETCH(QString, given);
    QFETCH(QString, seen);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QFileInfo(DECOY_PRELOAD).path());
    env.insert("LD_PRELOAD", given);
    Result r = run(VIRTUAL_PROGRAM, {"--headless", "--", "sh", "-c", "echo \"$LD_PRELOAD\"; cat /sys/class/i2c-dev/i2c-1/name"},
                   env);
    QCOMPARE(withPreloadPath(r.out), (PRELOAD_LIBRARY ":" + seen + "\nVirtual I2C adapter").toLocal8Bit());
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

// A process of the program that outlives a display killed outright (no
// signal reaches it, so nothing ends the tree) keeps the testbed's name in
// UMOCKDEV_DIR after the testbed has gone. umockdev's preload would then
// open the real node; the display's own refuses, as for a line that is gone.
void tst_VirtualPreload::nodeOfAVanishedLineIsNotOpened()
{
    QTemporaryDir gone;
    const QString testbed = gone.path();
    QVERIFY(gone.remove());
    Result r = run(I2C_CALLS, {"select:0x27"}, onTestbed(testbed, PRELOAD_LIBRARY));
    QCOMPARE(r.err, QByteArray("i2c-calls: ") + QByteArray(strerror(ENODEV)) + "\n");
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 1);
}

QTEST_GUILESS_MAIN(tst_VirtualPreload)
#include "tst_virtualpreload.moc"
