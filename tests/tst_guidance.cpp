// SPDX-License-Identifier: MIT
// What the windows tell a user who would otherwise be left guessing: a
// machine without an I2C line, the keyboard alone through the selection
// dialog, and whether the typing window drives a module.
#include "inprocessuser.h"
#include "setupfixture.h"
#include "stdoutcapture.h"

#include "sim/bus.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTextEdit>

using namespace inprocess;

namespace {

constexpr int LINE = 1;

// Presses a key where the keyboard's focus is, as a user's key press lands.
void press(QWidget *window, Qt::Key key)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

// The program's own lines on standard error, without Qt's warnings.
QList<QByteArray> said(const QByteArray &err)
{
    QList<QByteArray> own;
    for (const QByteArray &line : err.split('\n'))
        if (line.startsWith("lcd1602-typing: "))
            own << line;
    return own;
}

}  // namespace

class tst_Guidance : public QObject
{
    Q_OBJECT

private slots:
    void noBusLineSaysHowToEnableIt();
    void keyboardAlonePicksTheDevice_data();
    void keyboardAlonePicksTheDevice();
    void windowWithoutDisplaySaysSo_data();
    void windowWithoutDisplaySaysSo();
};

// With I2C not enabled the line list holds its placeholder alone; its tool
// tip and one line on standard error name the fix and the check.
void tst_Guidance::noBusLineSaysHowToEnableIt()
{
    auto bus = sim::BusBuilder().build();
    StdoutCapture err(stderr);
    StdoutCapture out;
    QStringList listed;
    QString tip;
    int status = run({
        inSetup([&](I2CSetup *s) {
            listed = texts(child<QListWidget>(s, "LineList"));
            tip = child<QListWidget>(s, "LineList")->item(0)->toolTip();
            QTest::keyClick(s, Qt::Key_Escape);
        }),
        exitButton(),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(listed, QStringList{linePlaceholder});
    for (const char *fix : {"raspi-config", "dtparam=i2c_arm=on", "sudo modprobe i2c-dev", "lcd1602-check"})
        QVERIFY2(tip.contains(QLatin1String(fix)), qPrintable(tip));

    // One line from the dialog; the typing window's follows it.
    const QList<QByteArray> lines = said(err.text());
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("lcd1602-typing: no I2C bus line is listed: "), lines[0].constData());
    for (const char *fix : {"raspi-config", "dtparam=i2c_arm=on", "modprobe i2c-dev", "lcd1602-check"})
        QVERIFY2(lines[0].contains(fix), lines[0].constData());
}

// Down, Enter, Down, Enter: the first line, its probe, the first device
// found, confirmed; the typing window then says which module it drives.
void tst_Guidance::keyboardAlonePicksTheDevice_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("PCF8574 at 0x27") << 0x27 << QList<QByteArray>{} << QByteArray("typing onto 0x27 on /dev/i2c-1");
    QTest::newRow("PCF8574A at 0x3F") << 0x3F << QList<QByteArray>{"--addresses", "0x38-0x3f"}
                                      << QByteArray("typing onto 0x3F on /dev/i2c-1");
}

void tst_Guidance::keyboardAlonePicksTheDevice()
{
    QFETCH(int, module);
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, target);
    auto bus = sim::BusBuilder().line(LINE).display(LINE, module).build();
    StdoutCapture err(stderr);
    QString tip;
    sim::Lcd1602Module shown;
    int status = run(
        {
            inSetup([](I2CSetup *s) {
                press(s, Qt::Key_Down);
                press(s, Qt::Key_Return);
            }),
            inSetup([](I2CSetup *s) {
                press(s, Qt::Key_Down);
                press(s, Qt::Key_Return);
            }),
            inTyping([&](LCD1602Dialog *w) {
                tip = w->toolTip();
                QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "ok");
                shown = bus->display(LINE, module);
                click(w, "ExitButton");
            }),
        },
        arguments);
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(shown.row(0), std::string("OK              "));
    QCOMPARE(tip, QString::fromLatin1(target));
    QCOMPARE(said(err.text()), QList<QByteArray>{"lcd1602-typing: " + target});
}

// Escape in the selection dialog, or a placeholder confirmed: the window
// mirrors into its label alone and says so.
void tst_Guidance::windowWithoutDisplaySaysSo_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape in the selection dialog") << true;
    QTest::newRow("device placeholder confirmed") << false;
}

void tst_Guidance::windowWithoutDisplaySaysSo()
{
    QFETCH(bool, escape);
    auto bus = sim::BusBuilder().line(LINE).build();
    StdoutCapture err(stderr);
    QString tip, label;
    QList<Step> steps;
    if (escape) {
        steps << inSetup([](I2CSetup *s) { QTest::keyClick(s, Qt::Key_Escape); });
    } else {
        steps << selectLine(LINE) << inSetup([](I2CSetup *s) { click(s, "SelectButton"); });
    }
    steps << inTyping([&](LCD1602Dialog *w) {
        tip = w->toolTip();
        QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "x");
        label = child<QLabel>(w, "LCDlabel")->text();
        click(w, "ExitButton");
    });
    QCOMPARE(run(steps), 0);
    QVERIFY(scriptDone);
    QCOMPARE(label, QString("X"));
    const QByteArray mirrorsOnly("no display in use: what is typed is mirrored into the window's label only");
    QCOMPARE(tip, QString::fromLatin1(mirrorsOnly));
    QCOMPARE(said(err.text()), QList<QByteArray>{"lcd1602-typing: " + mirrorsOnly});
}

QTEST_APPLESS_MAIN(tst_Guidance)
#include "tst_guidance.moc"
