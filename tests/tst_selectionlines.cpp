// SPDX-License-Identifier: MIT
// The bus lines that the selection dialog lists as it opens: the kernel's
// class directory in its order, each line's name as its name file gives
// it, and what is no line.
#include "setupfixture.h"

#include <QtTest>
#include <QListWidget>

#include <dirent.h>
#include <map>

// Opens the dialog over differently built class directories and compares the line list with what
// each directory holds. The bus is built first and kept in a local variable, because the dialog
// reads the directory in its constructor. Expected lists begin with the placeholder, which also
// stays selected until a line is chosen.
class tst_SelectionLines : public QObject
{
    Q_OBJECT

private slots:
    void newDialog();
    void linesInDirectoryOrder();
    void lineNames_data();
    void lineNames();
    void lineWithoutNameFileIsNotListed();
    void noClassDirectoryLeavesPlaceholder();
    void strayEntriesAreSkipped();
};

void tst_SelectionLines::newDialog()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    QCOMPARE(dialog.getState(), 11);
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: Simulated I2C adapter"}));
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QVERIFY(list(dialog, "LineList")->isEnabled());
    // The device list is hidden in the line stage, yet it already holds its selected placeholder,
    // which is why getDevAddress() gives -1 here.
    QVERIFY(list(dialog, "DevList")->isHidden());
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getI2CLine(), -1);
    QCOMPARE(dialog.getDevAddress(), -1);
    // Listing the lines touches no device file.
    QVERIFY(bus->journal().empty());
    QCOMPARE(openedByDialog(*bus, 1), 0);
}

void tst_SelectionLines::linesInDirectoryOrder()
{
    const std::map<int, std::string> names = {
        {0, "SMBus I801 adapter at efa0"}, {1, "i915 gmbus dpc"}, {2, "bcm2835 (i2c@7e804000)"},
        {10, "ten"}, {12, "twelve"}, {3, "three"},
    };
    sim::BusBuilder builder;
    // The map hands the lines over in ascending order, 0, 1, 2, 3, 10, 12, which need not be the
    // order in which the directory returns them.
    for (const auto &[number, name] : names)
        builder.line(number, name);
    auto bus = builder.build();

    QStringList expected{linePlaceholder};
    // The expected order is read from the same directory that the dialog lists, since readdir()
    // promises no particular order.
    DIR *dir = opendir("/sys/class/i2c-dev/");
    QVERIFY(dir);
    while (const dirent *entry = readdir(dir)) {
        int number = 0;
        // "." and ".." do not match the pattern and are passed over. A number missing from the map
        // would make names.at() throw.
        if (sscanf(entry->d_name, "i2c-%d", &number) == 1)
            expected << QString(" %1: %2").arg(number).arg(QString::fromStdString(names.at(number)));
    }
    closedir(dir);
    // Makes sure that the loop met every line, with one more entry for the placeholder, before the
    // list serves as the expectation.
    QCOMPARE(expected.size(), int(names.size()) + 1);

    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), expected);
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
}

void tst_SelectionLines::lineNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("entry");

    QTest::newRow("plain name") << QByteArray("Simulated I2C adapter") << " 3: Simulated I2C adapter";
    // An empty name still makes an entry: the number, the colon and the blank after it.
    QTest::newRow("empty name") << QByteArray() << " 3: ";
    QTest::newRow("trailing newline dropped") << QByteArray("adapter\n") << " 3: adapter";
    QTest::newRow("first line only") << QByteArray("first\nsecond\n") << " 3: first";
    QTest::newRow("300 bytes cut to 255") << QByteArray(300, 'n') << " 3: " + QString(255, 'n');
    // The file holds 256 bytes here, but the newline does not count towards the limit, so all 255
    // bytes of the name remain.
    QTest::newRow("255 bytes kept whole") << QByteArray(255, 'n') + "\n" << " 3: " + QString(255, 'n');
    // The name has to be treated as plain data: as a printf format its directives would be acted
    // on, and a later QString::arg() would replace its %1.
    QTest::newRow("format directives shown literally") << QByteArray("%s%n%d %1 %%") << " 3: %s%n%d %1 %%";
    QTest::newRow("UTF-8 name") << QByteArray("Bus \xc3\xa4 \xe2\x82\xac") << QString::fromUtf8(" 3: Bus ä €");
}

void tst_SelectionLines::lineNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, entry);
    auto bus = sim::BusBuilder().line(3, name.toStdString()).build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, entry}));
    chooseLine(dialog, 3);
    QCOMPARE(dialog.getI2CLine(), 3);
}

void tst_SelectionLines::lineWithoutNameFileIsNotListed()
{
    auto bus = sim::BusBuilder().line(1, "one").line(2, "two").noNameFile(2).build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: one"}));
}

void tst_SelectionLines::noClassDirectoryLeavesPlaceholder()
{
    // A bus without lines has no class directory at all, rather than an empty one.
    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QCOMPARE(dialog.getI2CLine(), -1);
}

// Entries that hold "i2c-" without being named i2c-N are not bus lines.
void tst_SelectionLines::strayEntriesAreSkipped()
{
    sim::BusBuilder builder;
    builder.line(1, "one");
    for (const char *stray : {"xi2c-5", "i2c-abc", "i2c-", "i2c-7x", "i2c--2"})
        builder.classEntry(stray, "stray\n");
    auto bus = builder.build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: one"}));
}

QTEST_MAIN(tst_SelectionLines)
#include "tst_selectionlines.moc"
