// SPDX-License-Identifier: MIT
// lcd1602-virtual's command line read in-process: the display's address and
// the other devices' by the bus module's one rule, and the display's
// address given once.
#include "options.h"

#include <QtTest>

class tst_VirtualOptions : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
};

void tst_VirtualOptions::addresses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("devices");
    QTest::addColumn<QString>("error");

    const QList<int> none;
    QTest::newRow("default") << QStringList() << 0x27 << none << "";
    QTest::newRow("hexadecimal and decimal") << QStringList{"--address", "0x3f", "--device=32"} << 0x3F
                                             << QList<int>{0x20} << "";
    QTest::newRow("blanks around, as for --addresses") << QStringList{"--address", " 0x3f ", "--device", "\t33"}
                                                       << 0x3F << QList<int>{0x21} << "";
    QTest::newRow("any 7-bit address, reserved ones too") << QStringList{"--address", "0", "--device", "0x7f"}
                                                          << 0x00 << QList<int>{0x7F} << "";
    QTest::newRow("leading zero is refused, as it might be octal")
        << QStringList{"--address", "047"} << 0x27 << none
        << "bad address '047' for --address: give a 7-bit address, 0x00 to 0x7F";
    QTest::newRow("hexadecimal digits without 0x") << QStringList{"--device", "3f"} << 0x27 << none
                                                   << "bad address '3f' for --device: give a 7-bit address, 0x00 to 0x7F";
    QTest::newRow("second --address") << QStringList{"--address", "0x3f", "--address=0x27"} << 0x3F << none
                                      << "option '--address' is given more than once";
    QTest::newRow("second --address of the same value") << QStringList{"--address", "0x27", "--address", "0x27"}
                                                         << 0x27 << none
                                                         << "option '--address' is given more than once";
}

void tst_VirtualOptions::addresses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, address);
    QFETCH(QList<int>, devices);
    QFETCH(QString, error);

    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(o.address, address);
    QCOMPARE(QList<int>(o.devices.begin(), o.devices.end()), devices);
}

QTEST_GUILESS_MAIN(tst_VirtualOptions)
#include "tst_virtualoptions.moc"
