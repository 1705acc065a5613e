// SPDX-License-Identifier: MIT
// The virtual line's node as a Raspberry Pi's root:i2c node of mode 0660
// (--node-group GROUP): a process of a user outside the group is refused
// with EACCES, through the preload and past it alike, unless it may
// override file modes, as root may; a member opens it. lcd1602-check's
// permission verdict can so be tried on the virtual line.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <unistd.h>

namespace {

// A program run without root's override of file modes, as a user's is.
const QStringList asUser{"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                         "--inh-caps=-dac_override,-dac_read_search"};

const QByteArray deniedVerdict = "Verdict: /dev/i2c-1 cannot be opened (Permission denied).\n"
                                 "Next: the device file belongs to the group i2c: join it with sudo usermod -aG i2c "
                                 "\"$USER\", then log out and in again.\n";

// The check's verdict and the next thing to try: its first line, and the
// one after the lines of the devices.
QByteArray verdictOf(const QByteArray &out)
{
    QByteArray verdict;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("Verdict: ") || line.startsWith("Next: "))
            verdict += line + "\n";
    return verdict;
}

// A group that the test's user is not in: no group has this number here.
QString foreignGroup()
{
    return QStringLiteral("4242");
}

}  // namespace

class tst_NodeGroup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkSaysPermissionDenied();
    void memberOpensTheNode();
    void overrideOfFileModesOpensTheNode();
    void refusedPastThePreloadToo_data();
    void refusedPastThePreloadToo();
    void unknownGroupRefused();
};

void tst_NodeGroup::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

// The check's verdict for a user outside the group, and its status.
void tst_NodeGroup::checkSaysPermissionDenied()
{
    const Result r = runVirtual(QStringList{"--headless", "--node-group", foreignGroup(), "--"} + asUser
                                + QStringList{CHECK_PROGRAM});
    QCOMPARE(r.status, 3);
    QVERIFY2(r.out.contains("\n  cannot open /dev/i2c-1: Permission denied\n"), r.out.constData());
    QCOMPARE(verdictOf(r.out), deniedVerdict);
}

// The user's own group, by its number: the check finds the module.
void tst_NodeGroup::memberOpensTheNode()
{
    const QString own = QString::number(getegid());
    const Result r = runVirtual(QStringList{"--headless", "--node-group", own, "--"} + asUser
                                + QStringList{CHECK_PROGRAM});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring"),
             r.out.constData());
}

// Root, with its override of file modes, opens a node of any group.
void tst_NodeGroup::overrideOfFileModesOpensTheNode()
{
    if (geteuid() != 0)
        QSKIP("needs root, whose override of file modes is tried");
    const Result r = runVirtual({"--headless", "--node-group", foreignGroup(), "--", CHECK_PROGRAM});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring"),
             r.out.constData());
}

void tst_NodeGroup::refusedPastThePreloadToo_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("through the preload: C with write()") << QString(HELLO_WRITE);
    QTest::newRow("past it: the same, statically linked") << QString(HELLO_STATIC);
}

// Outside the group: the open fails with EACCES and nothing reaches the
// glass; a member's run of the same program shows HELLO.
void tst_NodeGroup::refusedPastThePreloadToo()
{
    QFETCH(QString, program);
    Result refused;
    const QByteArray shown = headlessReport({"--node-group", foreignGroup()}, asUser + QStringList{program}, &refused);
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.err, QByteArray("/dev/i2c-1: Permission denied\n"));
    QCOMPARE(shown, report("", 0x00, false, 0));

    Result member;
    const QByteArray hello =
        headlessReport({"--node-group", QString::number(getegid())}, asUser + QStringList{program}, &member);
    QCOMPARE(member.status, 0);
    QCOMPARE(hello, report("HELLO", 0x05, true, 0));
}

void tst_NodeGroup::unknownGroupRefused()
{
    const Result r = runVirtual({"--headless", "--node-group", "no-such-group-here", "--", "true"});
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.startsWith("lcd1602-virtual: no group 'no-such-group-here' on this machine for --node-group\n"),
             r.err.constData());
}

QTEST_GUILESS_MAIN(tst_NodeGroup)
#include "tst_nodegroup.moc"
