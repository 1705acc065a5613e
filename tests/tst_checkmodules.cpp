// SPDX-License-Identifier: MIT
// lcd1602-check as a user runs it on each module family beside the PCF8574
// backpack, on the virtual display: the family named in the verdict and in
// --json, what each can show (the plate read back, the MCP23008 and the
// native controllers written for the eye), the glass left with the
// address, and no read cycle that fought the expander.
#include "checkrun.h"
#include "emulation.h"

#include <QtTest>

class tst_CheckModules : public QObject
{
    Q_OBJECT

private slots:
    void eachFamilyNamed_data();
    void eachFamilyNamed();
    void twoFamiliesOnOneLine();
};

void tst_CheckModules::eachFamilyNamed_data()
{
    QTest::addColumn<QStringList>("options");       // the virtual display's
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("writeonly");
    QTest::newRow("MCP23017 plate, read back")
        << QStringList{"--module", "mcp23017"} << "0x20"
        << "Verdict: the LCD1602 at 0x20 on /dev/i2c-1: an MCP23017 RGB plate works: the text written reads back."
        << "MCP23017" << true << false;
    QTest::newRow("MCP23008 backpack at 0x24, R/W tied to ground")
        << QStringList{"--module", "mcp23008@0x24"} << "0x24"
        << "Verdict: the device at 0x24 on /dev/i2c-1: an MCP23008 backpack: text written, look at the glass."
        << "MCP23008" << false << true;
    QTest::newRow("AiP31068, write-only")
        << QStringList{"--module", "aip31068"} << "0x3E"
        << "Verdict: the device at 0x3E on /dev/i2c-1: a native I2C controller (AiP31068 or ST7032): text written, "
           "look at the glass."
        << "AiP31068 or ST7032" << false << true;
    QTest::newRow("ST7032, write-only")
        << QStringList{"--module", "st7032"} << "0x3E"
        << "Verdict: the device at 0x3E on /dev/i2c-1: a native I2C controller (AiP31068 or ST7032): text written, "
           "look at the glass."
        << "AiP31068 or ST7032" << false << true;
}

void tst_CheckModules::eachFamilyNamed()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, options);
    QFETCH(QString, address);
    QFETCH(QString, verdict);
    QFETCH(QString, family);
    QFETCH(bool, works);
    QFETCH(bool, writeonly);

    const CheckRun text = checkOnVirtualDisplay(options, {});
    QCOMPARE(text.status, 0);
    QVERIFY2(!text.out.isEmpty(), text.err.constData());
    QCOMPARE(text.out.first(), verdict);
    QCOMPARE(text.report.value("row0"), address + " OK         ");
    QCOMPARE(text.report.value("display"), QString("on"));
    QCOMPARE(text.report.value("busy-violations"), QString("0"));
    QCOMPARE(text.report.value("strobe-violations"), QString("0"));
    QCOMPARE(text.report.value("pin-conflicts"), QString("0"));

    const CheckRun json = checkOnVirtualDisplay(options, {"--json"});
    const QJsonObject object = jsonOf(json);
    QCOMPARE(object.value("status").toInt(-1), json.status);
    QCOMPARE(json.status, 0);
    const QJsonObject device = CheckRun::device(object, address);
    QCOMPARE(device.value("family").toString(), family);
    QCOMPARE(device.value("works").toBool(), works);
    QCOMPARE(device.value("writeonly").toBool(), writeonly);
    QVERIFY(device.value("faults").toArray().isEmpty());
    QCOMPARE(json.report.value("pin-conflicts"), QString("0"));
}

// A PCF8574 board at 0x27 beside an RGB plate at 0x20: each checked as its
// family, each glass showing its own address.
void tst_CheckModules::twoFamiliesOnOneLine()
{
    SKIP_UNDER_EMULATION();
    const CheckRun r = checkOnVirtualDisplay({"--module", "mcp23017@0x20", "--module", "pcf8574@0x27"}, {"--json"});
    QCOMPARE(r.status, 0);
    const QJsonObject object = jsonOf(r);
    QCOMPARE(CheckRun::device(object, "0x20").value("family").toString(), QString("MCP23017"));
    QCOMPARE(CheckRun::device(object, "0x20").value("works").toBool(), true);
    QCOMPARE(CheckRun::device(object, "0x27").value("family").toString(), QString("PCF8574"));
    QCOMPARE(CheckRun::device(object, "0x27").value("works").toBool(), true);
    QCOMPARE(r.report.value("0x20/row0"), QString("0x20 OK         "));
    QCOMPARE(r.report.value("0x27/row0"), QString("0x27 OK         "));
    QCOMPARE(r.report.value("0x20/pin-conflicts"), QString("0"));
    QCOMPARE(r.report.value("0x27/pin-conflicts"), QString("0"));
}

QTEST_GUILESS_MAIN(tst_CheckModules)
#include "tst_checkmodules.moc"
