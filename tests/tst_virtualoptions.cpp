// SPDX-License-Identifier: MIT
// lcd1602-virtual's command line read in-process: the display's address and
// the other devices' by the bus module's one rule, and the display's
// address given once.
#include "options.h"

#include <QtTest>

Q_DECLARE_METATYPE(sim::Backpack)

class tst_VirtualOptions : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void backpack_data();
    void backpack();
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
    QTest::newRow("second --address: refused, naming both")
        << QStringList{"--address", "0x3f", "--address=0x27"} << 0x3F << none
        << "--address given twice, 0x3F and 0x27: the virtual line has one display module";
    QTest::newRow("second --address of the same value")
        << QStringList{"--address", "0x27", "--address", "0x27"} << 0x27 << none
        << "--address given twice, 0x27 and 0x27: the virtual line has one display module";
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

void tst_VirtualOptions::backpack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<sim::Backpack>("board");
    QTest::addColumn<QString>("error");

    const sim::Backpack common;
    sim::Backpack dataLow;
    dataLow.wiring = backpack::DATA_LOW_WIRING;
    QTest::newRow("default: the common wiring, no fault") << QStringList() << common << "";
    QTest::newRow("the data-low wiring, in another order, with blanks")
        << QStringList{"--wiring", "d4=0, d5=1,d6=2,d7=3,EN=4,rw=5,rs=6,bl=7"} << dataLow << "";
    QTest::newRow("a line missing") << QStringList{"--wiring=rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6"} << common
                                    << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6': d7 is missing; give every one "
                                       "of rs, rw, en, bl, d4, d5, d6, d7 once with its pin 0 to 7, as "
                                       "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("two lines on one pin") << QStringList{"--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=0"}
                                          << common
                                          << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=0': rs and d7 are "
                                             "both on pin 0";
    QTest::newRow("a line twice") << QStringList{"--wiring", "rs=0,rs=1"} << common
                                  << "bad wiring 'rs=0,rs=1': rs is given more than once";
    QTest::newRow("a pin beyond P7") << QStringList{"--wiring", "rs=8"} << common
                                     << "bad wiring 'rs=8': pin 8 of rs is not one of 0 to 7";
    QTest::newRow("an unknown line")
        << QStringList{"--wiring", "e=2"} << common
        << "bad wiring 'e=2' at 'e=2': give every one of rs, rw, en, bl, d4, d5, d6, d7 once with its pin 0 to 7, "
           "as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";

    sim::Backpack faults;
    faults.rwGrounded = true;
    faults.moduleFitted = false;
    faults.stuckLow = 0x20;
    faults.stuckHigh = 0x10 | 0x80;
    QTest::newRow("every fault") << QStringList{"--rw-grounded", "--no-module", "--stuck-data", "DB5=0,db4=1",
                                                "--stuck-data=DB7=1"}
                                 << faults << "";
    QTest::newRow("a line stuck both ways") << QStringList{"--stuck-data", "DB5=0", "--stuck-data", "DB5=1"}
                                            << common << "data line DB5 is stuck both low and high";
    QTest::newRow("DB0 to DB3 are not wired")
        << QStringList{"--stuck-data", "DB3=0"} << common
        << "bad stuck data line 'DB3=0' for --stuck-data: give DB4 to DB7 and its level, 0 or 1, as DB5=0";
    QTest::newRow("a level other than 0 or 1")
        << QStringList{"--stuck-data", "DB5=low"} << common
        << "bad stuck data line 'DB5=low' for --stuck-data: give DB4 to DB7 and its level, 0 or 1, as DB5=0";
}

void tst_VirtualOptions::backpack()
{
    QFETCH(QStringList, arguments);
    QFETCH(sim::Backpack, board);
    QFETCH(QString, error);

    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(QString::fromStdString(backpack::notation(o.backpack.wiring)),
             QString::fromStdString(backpack::notation(board.wiring)));
    QCOMPARE(o.backpack.rwGrounded, board.rwGrounded);
    QCOMPARE(o.backpack.moduleFitted, board.moduleFitted);
    QCOMPARE(o.backpack.stuckLow, board.stuckLow);
    QCOMPARE(o.backpack.stuckHigh, board.stuckHigh);
}

QTEST_GUILESS_MAIN(tst_VirtualOptions)
#include "tst_virtualoptions.moc"
