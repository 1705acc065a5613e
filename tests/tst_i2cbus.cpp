// SPDX-License-Identifier: MIT
// The bus access module's one rule for an address or a range of them, as
// both programs' command lines take it: what is an address, what is out of
// range and what is no address at all.
#include "i2c/i2cbus.h"

#include <QtTest>

// Runs parseAddress() and parseRange() over tables of texts. Each _data slot fills the rows, and
// QtTest then calls the slot it is named after once per row, which fetches the columns by name.
// Both parsers answer with one of three verdicts: Valid, OutOfRange for a number that the given
// limits exclude, and Malformed for a text that is no address or no range. The verdict is itself a
// column, so its type has to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(i2cbus::Parse)

using i2cbus::Parse;

class tst_I2cBus : public QObject
{
    Q_OBJECT

private slots:
    void address_data();
    void address();
    void range_data();
    void range();
};

// The limits are part of the row because they decide the verdict: "0" is Valid within 0 to 0x7F
// but OutOfRange within a device's 0x03 to 0x77. In rows that are not Valid the value is a filler.
void tst_I2cBus::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<Parse>("verdict");
    QTest::addColumn<int>("value");         // for Valid

    const int devLow = i2cbus::FIRST_DEVICE_ADDRESS;
    const int devHigh = i2cbus::LAST_DEVICE_ADDRESS;
    const int all = i2cbus::LAST_ADDRESS;

    QTest::newRow("hexadecimal") << "0x3f" << devLow << devHigh << Parse::Valid << 0x3F;
    QTest::newRow("upper-case hexadecimal") << "0X3F" << devLow << devHigh << Parse::Valid << 0x3F;
    QTest::newRow("decimal") << "63" << devLow << devHigh << Parse::Valid << 63;
    // A lone 0 is exempt from the rule below that turns away leading zeros.
    QTest::newRow("zero is decimal zero") << "0" << 0 << all << Parse::Valid << 0;
    QTest::newRow("hexadecimal zero") << "0x0" << 0 << all << Parse::Valid << 0;
    QTest::newRow("leading zeros after 0x") << "0x003f" << devLow << devHigh << Parse::Valid << 0x3F;
    QTest::newRow("blank before") << " 0x3f" << devLow << devHigh << Parse::Valid << 0x3F;
    QTest::newRow("blank after") << "0x3f " << devLow << devHigh << Parse::Valid << 0x3F;
    QTest::newRow("tabs around") << "\t63\t" << devLow << devHigh << Parse::Valid << 63;
    QTest::newRow("plus sign") << "+63" << devLow << devHigh << Parse::Valid << 63;
    QTest::newRow("first and last allowed") << "0x03" << devLow << devHigh << Parse::Valid << 3;
    QTest::newRow("last allowed") << "0x77" << devLow << devHigh << Parse::Valid << 0x77;
    QTest::newRow("highest 7-bit address") << "127" << 0 << all << Parse::Valid << 0x7F;

    QTest::newRow("zero below a device's addresses") << "0" << devLow << devHigh << Parse::OutOfRange << 0;
    QTest::newRow("reserved below 0x03") << "0x02" << devLow << devHigh << Parse::OutOfRange << 0;
    // 120 is 0x78, one past the last device address.
    QTest::newRow("reserved above 0x77") << "120" << devLow << devHigh << Parse::OutOfRange << 0;
    QTest::newRow("beyond 7 bits") << "0x80" << 0 << all << Parse::OutOfRange << 0;
    QTest::newRow("negative") << "-1" << 0 << all << Parse::OutOfRange << 0;
    // This is 2 to the power of 32. Cut to 32 bits it would be 0, which these limits allow, so a
    // parser that narrows before it checks the range would call it Valid.
    QTest::newRow("beyond any int") << "0x100000000" << 0 << all << Parse::OutOfRange << 0;
    // Too large for 64 bits as well, so the conversion itself overflows; the text is still a
    // well-formed number and must not come out as Malformed.
    QTest::newRow("decimal beyond any int") << "99999999999999999999" << 0 << all << Parse::OutOfRange << 0;

    QTest::newRow("empty") << "" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("blanks only") << "  " << 0 << all << Parse::Malformed << 0;
    // As octal this would be 51, as decimal 63. Both lie within the limits, so a guess could
    // quietly address another device.
    QTest::newRow("leading zero might be octal") << "063" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("leading zero with a digit octal lacks") << "089" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("0x without digits") << "0x" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("hexadecimal digits without 0x, as i2cdetect shows them") << "3f" << 0 << all
                                                                            << Parse::Malformed << 0;
    QTest::newRow("word") << "twenty" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("blank inside") << "0x3 f" << 0 << all << Parse::Malformed << 0;
    // A sign counts only directly before the digits: "-1" above is a number out of range, this is
    // no number.
    QTest::newRow("blank after the sign") << "- 1" << 0 << all << Parse::Malformed << 0;
    QTest::newRow("trailing letter") << "39h" << 0 << all << Parse::Malformed << 0;
}

void tst_I2cBus::address()
{
    QFETCH(QString, text);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(Parse, verdict);
    QFETCH(int, value);

    // No row expects this value, so finding it again shows that the parser left the output alone
    // when the verdict was not Valid.
    int parsed = -12345;
    QCOMPARE(i2cbus::parseAddress(text.toStdString(), low, high, &parsed), verdict);
    QCOMPARE(parsed, verdict == Parse::Valid ? value : -12345);
}

// The first and last of a row count only when it is Valid. The wrong end is expected as it was
// typed, "0x00" and not "0", so that a message can quote it.
void tst_I2cBus::range_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Parse>("verdict");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("wrong");     // the end that is out of range

    QTest::newRow("PCF8574A range") << "0x38-0x3f" << Parse::Valid << 0x38 << 0x3F << "";
    QTest::newRow("decimal and hexadecimal mixed") << "32-0x27" << Parse::Valid << 0x20 << 0x27 << "";
    QTest::newRow("one address") << "0x3f-0x3f" << Parse::Valid << 0x3F << 0x3F << "";
    QTest::newRow("backwards is for the caller to judge") << "0x3f-0x38" << Parse::Valid << 0x3F << 0x38 << "";
    QTest::newRow("blank before the range") << " 0x38-0x3f" << Parse::Valid << 0x38 << 0x3F << "";
    QTest::newRow("blank after the range") << "0x38-0x3f " << Parse::Valid << 0x38 << 0x3F << "";
    QTest::newRow("blanks around the dash") << "0x38 - 0x3f" << Parse::Valid << 0x38 << 0x3F << "";

    QTest::newRow("zero is out of range, not bad") << "0-0x27" << Parse::OutOfRange << 0 << 0 << "0";
    QTest::newRow("last end out of range") << "56-120" << Parse::OutOfRange << 0 << 0 << "120";
    QTest::newRow("both out of range: the first named") << "0x00-0x7f" << Parse::OutOfRange << 0 << 0 << "0x00";

    QTest::newRow("one address, no range") << "0x3f" << Parse::Malformed << 0 << 0 << "";
    QTest::newRow("three ends") << "0x38-0x3c-0x3f" << Parse::Malformed << 0 << 0 << "";
    QTest::newRow("no first end") << "-0x3f" << Parse::Malformed << 0 << 0 << "";
    QTest::newRow("no last end") << "0x38-" << Parse::Malformed << 0 << 0 << "";
    // The 0 alone would be out of range, so the verdict has to wait until the last end has been
    // looked at too.
    QTest::newRow("malformed end wins over one out of range") << "0-zz" << Parse::Malformed << 0 << 0 << "";
    QTest::newRow("leading zeros") << "056-063" << Parse::Malformed << 0 << 0 << "";
}

// The limits are a device's, 0x03 to 0x77, in each row here; only the text varies.
void tst_I2cBus::range()
{
    QFETCH(QString, text);
    QFETCH(Parse, verdict);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, wrong);

    int parsedFirst = -1;
    int parsedLast = -1;
    std::string parsedWrong;
    QCOMPARE(i2cbus::parseRange(text.toStdString(), i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS,
                                &parsedFirst, &parsedLast, &parsedWrong),
             verdict);
    QCOMPARE(QString::fromStdString(parsedWrong), wrong);
    // Unlike address(), this does not check that the outputs stay untouched after a failed parse,
    // so a caller should not rely on it from here.
    if (verdict == Parse::Valid) {
        QCOMPARE(parsedFirst, first);
        QCOMPARE(parsedLast, last);
    }
}

// Needs no widgets, so a QCoreApplication is enough. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_I2cBus)
#include "tst_i2cbus.moc"
