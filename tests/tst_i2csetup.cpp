// SPDX-License-Identifier: MIT
// The device selection dialog on a simulated bus: its form, the listed bus
// lines, the address probe and what the dialog gives back.
#include "buslog.h"
#include "descriptors.h"
#include "i2csetup.h"
#include "notation.h"
#include "setupfixture.h"
#include "stdoutcapture.h"
#include "withoutdacoverride.h"
// The form class, generated from i2csetup.ui for this test as well.
#include "ui_i2csetup.h"

#include <QtTest>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QPushButton *button(I2CSetup &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name));
}

QStringList selectedTexts(const QListWidget *l)
{
    QStringList out;
    for (const QListWidgetItem *item : l->selectedItems())
        out << item->text();
    return out;
}

void chooseDevice(I2CSetup &dialog, const QString &text)
{
    QListWidget *devices = list(dialog, "DevList");
    const QList<QListWidgetItem *> found = devices->findItems(text, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    devices->setCurrentItem(found.first());
}

// The times the dialog opened a line's device file. Opens are reported by
// umockdev's worker after the fact; one round trip on a descriptor of our
// own, opened after the dialog's, makes sure every earlier open is counted.
int openedByDialog(const sim::Bus &bus, int line)
{
    const int fd = open(("/dev/i2c-" + std::to_string(line)).c_str(), O_RDWR);
    if (fd < 0)
        return -1;
    ioctl(fd, I2C_SLAVE_FORCE, 0x50);
    close(fd);
    return bus.opens(line) - 1;
}

const QList<int> allAddresses = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

}  // namespace

class tst_I2CSetup : public QObject
{
    Q_OBJECT

private slots:
    // The form.
    void formWidgets_data();
    void formWidgets();
    void formWindow();
    void formListItems();
    void formKeepsObjectName_data();
    void formKeepsObjectName();
    void retranslateRestoresSorting_data();
    void retranslateRestoresSorting();

    // The bus lines.
    void newDialog();
    void linesInDirectoryOrder();
    void lineNames_data();
    void lineNames();
    void lineWithoutNameFileIsNotListed();
    void noClassDirectoryLeavesPlaceholder();
    void strayEntriesAreSkipped();

    // The stages and the probe.
    void selectWithPlaceholderProbesNothing();
    void probe_data();
    void probe();
    void probeRange_data();
    void probeRange();
    void placeholderNamesTheRangeProbed_data();
    void placeholderNamesTheRangeProbed();
    void openFailureShownWhole_data();
    void openFailureShownWhole();
    void noDescriptorLeftOpen_data();
    void noDescriptorLeftOpen();
    void backResetsDeviceStage();
    void confirm_data();
    void confirm();
    void closeWithoutConfirming_data();
    void closeWithoutConfirming();
    void entryValue_data();
    void entryValue();
    void noSelectedEntry();
};

void tst_I2CSetup::formWidgets_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("bus line list") << 0 << "LineList" << "QListWidget" << QRect(10, 30, 381, 121) << "";
    QTest::newRow("select button") << 1 << "SelectButton" << "QPushButton" << QRect(300, 260, 91, 33) << "Select";
    QTest::newRow("line caption") << 2 << "label" << "QLabel" << QRect(10, 10, 171, 17) << "Select correct I2C Line:";
    QTest::newRow("device caption") << 3 << "label_2" << "QLabel" << QRect(10, 160, 221, 17)
                                    << "Select LCD1602 device address:";
    QTest::newRow("device list") << 4 << "DevList" << "QListWidget" << QRect(10, 180, 281, 111) << "";
    QTest::newRow("back button") << 5 << "BackButton" << "QPushButton" << QRect(300, 220, 91, 33) << "Back";
}

void tst_I2CSetup::formWidgets()
{
    QFETCH(int, order);
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    const QList<QWidget *> widgets = dialog.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(widgets.size(), 6);
    QWidget *w = widgets.at(order);
    QCOMPARE(w->objectName(), name);
    QCOMPARE(QString(w->metaObject()->className()), className);
    QCOMPARE(w->geometry(), geometry);
    if (auto *b = qobject_cast<QPushButton *>(w))
        QCOMPARE(b->text(), text);
    if (auto *l = qobject_cast<QLabel *>(w))
        QCOMPARE(l->text(), text);

    // Fixed positions: resizing the window moves nothing.
    dialog.resize(800, 600);
    QCOMPARE(w->geometry(), geometry);
    dialog.resize(200, 150);
    QCOMPARE(w->geometry(), geometry);
}

void tst_I2CSetup::formWindow()
{
    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("I2CSetup"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.size(), QSize(400, 300));
    QCOMPARE(dialog.minimumSize(), QSize(0, 0));
    QCOMPARE(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void tst_I2CSetup::formListItems()
{
    QDialog dialog;
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);

    QCOMPARE(texts(ui.LineList), QStringList{linePlaceholder});
    QCOMPARE(texts(ui.DevList), QStringList{devicePlaceholder});
    for (QListWidget *l : {ui.LineList, ui.DevList}) {
        QCOMPARE(l->item(0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(l->item(0)->type(), int(QListWidgetItem::Type));
        QVERIFY(l->selectedItems().isEmpty());     // selecting is the dialog's job
        QVERIFY(!l->isSortingEnabled());
    }
}

void tst_I2CSetup::formKeepsObjectName_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("unnamed dialog is named") << QString() << "I2CSetup";
    QTest::newRow("named dialog keeps its name") << "startup" << "startup";
}

void tst_I2CSetup::formKeepsObjectName()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QDialog dialog;
    dialog.setObjectName(before);
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), after);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
}

void tst_I2CSetup::retranslateRestoresSorting_data()
{
    QTest::addColumn<bool>("sorting");
    QTest::newRow("sorting off stays off") << false;
    QTest::newRow("sorting on stays on") << true;
}

void tst_I2CSetup::retranslateRestoresSorting()
{
    QFETCH(bool, sorting);
    QDialog dialog;
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);
    ui.LineList->setSortingEnabled(sorting);
    ui.DevList->setSortingEnabled(sorting);
    ui.retranslateUi(&dialog);
    QCOMPARE(ui.LineList->isSortingEnabled(), sorting);
    QCOMPARE(ui.DevList->isSortingEnabled(), sorting);
    QCOMPARE(ui.LineList->item(0)->text(), linePlaceholder);
    QCOMPARE(ui.DevList->item(0)->text(), devicePlaceholder);
}

void tst_I2CSetup::newDialog()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    QCOMPARE(dialog.getState(), 11);
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: Simulated I2C adapter"}));
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QVERIFY(list(dialog, "LineList")->isEnabled());
    QVERIFY(list(dialog, "DevList")->isHidden());
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getI2CLine(), -1);
    QCOMPARE(dialog.getDevAddress(), -1);
    // Listing the lines touches no device file.
    QVERIFY(bus->journal().empty());
    QCOMPARE(openedByDialog(*bus, 1), 0);
}

void tst_I2CSetup::linesInDirectoryOrder()
{
    const std::map<int, std::string> names = {
        {0, "SMBus I801 adapter at efa0"}, {1, "i915 gmbus dpc"}, {2, "bcm2835 (i2c@7e804000)"},
        {10, "ten"}, {12, "twelve"}, {3, "three"},
    };
    sim::BusBuilder builder;
    for (const auto &[number, name] : names)
        builder.line(number, name);
    auto bus = builder.build();

    QStringList expected{linePlaceholder};
    DIR *dir = opendir("/sys/class/i2c-dev/");
    QVERIFY(dir);
    while (const dirent *entry = readdir(dir)) {
        int number = 0;
        if (sscanf(entry->d_name, "i2c-%d", &number) == 1)
            expected << QString(" %1: %2").arg(number).arg(QString::fromStdString(names.at(number)));
    }
    closedir(dir);
    QCOMPARE(expected.size(), int(names.size()) + 1);

    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), expected);
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
}

void tst_I2CSetup::lineNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("entry");

    QTest::newRow("plain name") << QByteArray("Simulated I2C adapter") << " 3: Simulated I2C adapter";
    QTest::newRow("empty name") << QByteArray() << " 3: ";
    QTest::newRow("trailing newline dropped") << QByteArray("adapter\n") << " 3: adapter";
    QTest::newRow("first line only") << QByteArray("first\nsecond\n") << " 3: first";
    QTest::newRow("300 bytes cut to 255") << QByteArray(300, 'n') << " 3: " + QString(255, 'n');
    QTest::newRow("255 bytes kept whole") << QByteArray(255, 'n') + "\n" << " 3: " + QString(255, 'n');
    QTest::newRow("format directives shown literally") << QByteArray("%s%n%d %1 %%") << " 3: %s%n%d %1 %%";
    QTest::newRow("UTF-8 name") << QByteArray("Bus \xc3\xa4 \xe2\x82\xac") << QString::fromUtf8(" 3: Bus ä €");
}

void tst_I2CSetup::lineNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, entry);
    auto bus = sim::BusBuilder().line(3, name.toStdString()).build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, entry}));
    chooseLine(dialog, 3);
    QCOMPARE(dialog.getI2CLine(), 3);
}

void tst_I2CSetup::lineWithoutNameFileIsNotListed()
{
    auto bus = sim::BusBuilder().line(1, "one").line(2, "two").noNameFile(2).build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: one"}));
}

void tst_I2CSetup::noClassDirectoryLeavesPlaceholder()
{
    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "LineList")), QStringList{linePlaceholder});
    QCOMPARE(dialog.getI2CLine(), -1);
}

// Entries that hold "i2c-" without being named i2c-N are not bus lines.
void tst_I2CSetup::strayEntriesAreSkipped()
{
    sim::BusBuilder builder;
    builder.line(1, "one");
    for (const char *stray : {"xi2c-5", "i2c-abc", "i2c-", "i2c-7x", "i2c--2"})
        builder.classEntry(stray, "stray\n");
    auto bus = builder.build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, " 1: one"}));
}

void tst_I2CSetup::selectWithPlaceholderProbesNothing()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    button(dialog, "SelectButton")->click();

    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getState(), 11);
    QVERIFY(bus->journal().empty());
    QCOMPARE(openedByDialog(*bus, 1), 0);
}

enum Fault { NoFault, KernelDriver, NoDeviceFile, DeniedDeviceFile, RefuseSelect, FailTransfers, FailFromSecondTransfer };

void tst_I2CSetup::probe_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("devices at 0x27 and 0x20 in ascending order")
        << QList<int>{0x27, 0x20} << QList<int>{0xFF, 0xFF} << int(NoFault)
        << QStringList{devicePlaceholder, "32: Device at 0x20", "39: Device at 0x27"} << allAddresses;
    QTest::newRow("device reading 0x00 is listed")
        << QList<int>{0x23} << QList<int>{0x00} << int(NoFault)
        << QStringList{devicePlaceholder, "35: Device at 0x23"} << allAddresses;
    QTest::newRow("devices reading 0x01 and 0x7F are listed")
        << QList<int>{0x21, 0x26} << QList<int>{0x01, 0x7F} << int(NoFault)
        << QStringList{devicePlaceholder, "33: Device at 0x21", "38: Device at 0x26"} << allAddresses;
    QTest::newRow("devices outside 0x20 to 0x27 are not tried")
        << QList<int>{0x1F, 0x28, 0x3F} << QList<int>{0xFF, 0xFF, 0xFF} << int(NoFault)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("address claimed by a kernel driver is listed")
        << QList<int>{0x27} << QList<int>{0xFF} << int(KernelDriver)
        << QStringList{devicePlaceholder, "39: Device at 0x27"} << allAddresses;
    QTest::newRow("refused selection lists nothing")
        << QList<int>{0x27} << QList<int>{0xFF} << int(RefuseSelect)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("failing reads list nothing")
        << QList<int>{0x20, 0x27} << QList<int>{0xFF, 0xFF} << int(FailTransfers)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("reads failing from the second on list the first device")
        << QList<int>{0x20, 0x21} << QList<int>{0xFF, 0xFF} << int(FailFromSecondTransfer)
        << QStringList{devicePlaceholder, "32: Device at 0x20"} << allAddresses;
    // A line whose device file cannot be opened says why, in an entry of
    // value -1 after the placeholder.
    QTest::newRow("missing device file is named with the reason")
        << QList<int>{0x27} << QList<int>{0xFF} << int(NoDeviceFile)
        << QStringList{devicePlaceholder, "-1: Couldn't open /dev/i2c-1: No such file or directory"} << QList<int>{};
    QTest::newRow("device file without access is named with the reason")
        << QList<int>{0x27} << QList<int>{0xFF} << int(DeniedDeviceFile)
        << QStringList{devicePlaceholder, "-1: Couldn't open /dev/i2c-1: Permission denied"} << QList<int>{};
}

void tst_I2CSetup::probe()
{
    QFETCH(QList<int>, addresses);
    QFETCH(QList<int>, answers);
    QFETCH(int, fault);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, tried);

    sim::BusBuilder builder;
    builder.line(1);
    for (int i = 0; i < addresses.size(); ++i)
        builder.device(1, addresses[i], uint8_t(answers[i]));
    if (fault == KernelDriver)
        builder.kernelDriver(1, 0x27);
    if (fault == NoDeviceFile)
        builder.noDeviceFile(1);
    if (fault == RefuseSelect)
        builder.refuseSelect(1, EINVAL);
    if (fault == FailTransfers)
        builder.failTransfers(1, EIO, 0);
    if (fault == FailFromSecondTransfer)
        builder.failTransfers(1, EIO, 1);
    auto bus = builder.build();
    if (fault == DeniedDeviceFile)
        bus->denyDeviceFile(1);

    I2CSetup dialog;
    chooseLine(dialog, 1);
    StdoutCapture out;
    {
        // The mode of the file counts, also when the test runs as root.
        WithoutDacOverride asUser;
        button(dialog, "SelectButton")->click();
    }

    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(texts(list(dialog, "DevList")), listed);
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getDevAddress(), -1);
    QCOMPARE(dialog.getI2CLine(), 1);
    QCOMPARE(dialog.getState(), 11);
    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    for (const char *shown : {"label_2", "SelectButton", "BackButton"})
        QVERIFY2(!dialog.findChild<QWidget *>(shown)->isHidden(), shown);

    // The probe only selects and reads: one Receive Byte per selected address.
    QCOMPARE(selections(bus->journal()), tried);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Receive), fault == RefuseSelect ? 0 : tried.size());
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int a = first; a <= last; ++a)
        out << a;
    return out;
}

void tst_I2CSetup::probeRange_data()
{
    QTest::addColumn<int>("first");         // -1: the range is not set
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("not set: the PCF8574's 0x20 to 0x27")
        << -1 << -1 << QList<int>{0x3F, 0x27} << QStringList{devicePlaceholder, "39: Device at 0x27"}
        << allAddresses;
    QTest::newRow("the PCF8574A's 0x38 to 0x3F")
        << 0x38 << 0x3F << QList<int>{0x3F, 0x27, 0x38}
        << QStringList{devicePlaceholder, "56: Device at 0x38", "63: Device at 0x3f"} << range(0x38, 0x3F);
    QTest::newRow("a single address") << 0x3F << 0x3F << QList<int>{0x3E, 0x3F}
                                      << QStringList{devicePlaceholder, "63: Device at 0x3f"} << QList<int>{0x3F};
    QTest::newRow("every address a device may have")
        << 0x03 << 0x77 << QList<int>{0x02, 0x03, 0x50, 0x77, 0x78}
        << QStringList{devicePlaceholder, "3: Device at 0x3", "80: Device at 0x50", "119: Device at 0x77"}
        << range(0x03, 0x77);
}

void tst_I2CSetup::probeRange()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, tried);

    sim::BusBuilder builder;
    builder.line(1);
    for (int address : addresses)
        builder.device(1, address, 0xFF);
    auto bus = builder.build();

    I2CSetup dialog;
    if (first >= 0)
        dialog.setAddressRange(first, last);
    chooseLine(dialog, 1);
    button(dialog, "SelectButton")->click();

    QCOMPARE(texts(list(dialog, "DevList")), listed);
    QCOMPARE(selections(bus->journal()), tried);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Receive), tried.size());
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);

    // The last device is the one a user picks and confirms.
    QListWidget *devices = list(dialog, "DevList");
    devices->setCurrentRow(devices->count() - 1);
    button(dialog, "SelectButton")->click();
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getDevAddress(), listed.last().section(':', 0, 0).toInt());
}

void tst_I2CSetup::placeholderNamesTheRangeProbed_data()
{
    QTest::addColumn<int>("first");         // -1: the range left as it is
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QString>("tip");       // the placeholder's tool tip

    const QString toA = "No device answered at 0x20 to 0x27.\nA PCF8574A backpack answers at 0x38 to 0x3F: start "
                        "lcd1602-typing --addresses 0x38-0x3f,\nor its menu entry's action \"PCF8574A backpack "
                        "(0x38-0x3F)\".";
    QTest::newRow("PCF8574's range, the module a PCF8574A") << -1 << -1 << QList<int>{0x3F} << toA;
    QTest::newRow("PCF8574's range, nothing on the line") << -1 << -1 << QList<int>() << toA;
    QTest::newRow("PCF8574A's range, the module a PCF8574")
        << 0x38 << 0x3F << QList<int>{0x27}
        << "No device answered at 0x38 to 0x3F.\nA PCF8574 backpack answers at 0x20 to 0x27: start lcd1602-typing "
           "without --addresses,\nor from its menu entry.";
    QTest::newRow("another range names both chips")
        << 0x50 << 0x5A << QList<int>{0x27}
        << "No device answered at 0x50 to 0x5A.\nA PCF8574 backpack answers at 0x20 to 0x27 (lcd1602-typing without "
           "--addresses),\na PCF8574A backpack at 0x38 to 0x3F (lcd1602-typing --addresses 0x38-0x3f).";
    QTest::newRow("a device found: no tip") << -1 << -1 << QList<int>{0x27} << "";
}

// When the probe finds nothing, the placeholder, its text unchanged, says
// in its tool tip which addresses were probed and how to probe the other
// chip's; Back takes the tip away with the entry.
void tst_I2CSetup::placeholderNamesTheRangeProbed()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, addresses);
    QFETCH(QString, tip);

    sim::BusBuilder builder;
    builder.line(1);
    for (int address : addresses)
        builder.device(1, address, 0xFF);
    auto bus = builder.build();

    I2CSetup dialog;
    if (first >= 0)
        dialog.setAddressRange(first, last);
    chooseLine(dialog, 1);
    button(dialog, "SelectButton")->click();

    QListWidget *devices = list(dialog, "DevList");
    QCOMPARE(devices->item(0)->text(), devicePlaceholder);
    QCOMPARE(devices->item(0)->toolTip(), tip);
    button(dialog, "BackButton")->click();
    QCOMPARE(devices->item(0)->toolTip(), QString());
}

void tst_I2CSetup::openFailureShownWhole_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("fix");   // what the tool tip says beyond the entry

    QTest::newRow("no access: the i2c group")
        << int(DeniedDeviceFile) << "-1: Couldn't open /dev/i2c-1: Permission denied"
        << QStringList{"group i2c", "sudo usermod -aG i2c \"$USER\"", "log out and in again"};
    QTest::newRow("no device file: the i2c-dev module, raspi-config")
        << int(NoDeviceFile) << "-1: Couldn't open /dev/i2c-1: No such file or directory"
        << QStringList{"sudo modprobe i2c-dev", "raspi-config", "Interface Options"};
}

// The reason why no device is listed is there in full, in view, with the
// usual fix as its tool tip.
void tst_I2CSetup::openFailureShownWhole()
{
    QFETCH(int, fault);
    QFETCH(QString, entry);
    QFETCH(QStringList, fix);

    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (fault == NoDeviceFile)
        builder.noDeviceFile(1);
    auto bus = builder.build();
    if (fault == DeniedDeviceFile)
        bus->denyDeviceFile(1);

    I2CSetup dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    chooseLine(dialog, 1);
    {
        WithoutDacOverride asUser;
        button(dialog, "SelectButton")->click();
    }
    QCoreApplication::processEvents();

    QListWidget *devices = list(dialog, "DevList");
    QCOMPARE(texts(devices), (QStringList{devicePlaceholder, entry}));
    QListWidgetItem *item = devices->item(1);
    QVERIFY(item->toolTip().startsWith(entry + "\n"));
    for (const QString &words : fix)
        QVERIFY2(item->toolTip().contains(words), qPrintable(item->toolTip()));
    QVERIFY(devices->item(0)->toolTip().isEmpty());

    // Wider than the list: not elided, but reached by scrolling sideways.
    const int width = devices->fontMetrics().horizontalAdvance(entry);
    QVERIFY(width > devices->viewport()->width());
    QCOMPARE(devices->textElideMode(), Qt::ElideNone);
    QVERIFY(devices->horizontalScrollBar()->maximum() + devices->viewport()->width() >= width);
    QVERIFY(devices->visualItemRect(item).width() >= width);
    QVERIFY(devices->viewport()->rect().contains(devices->visualItemRect(item).topLeft()));
}

void tst_I2CSetup::noDescriptorLeftOpen_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("after a probe that found a display") << false;
    QTest::newRow("after a probe whose selections were refused") << true;
}

void tst_I2CSetup::noDescriptorLeftOpen()
{
    QFETCH(bool, refuse);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (refuse)
        builder.refuseSelect(1, EBUSY);
    auto bus = builder.build();

    I2CSetup dialog;
    chooseLine(dialog, 1);
    const int before = openDescriptors();
    button(dialog, "SelectButton")->click();
    QTRY_COMPARE(bus->opens(1), 1);
    // The far end of the simulated device file lives in this process too and
    // closes once it sees ours closed.
    QTRY_COMPARE(openDescriptors(), before);

    button(dialog, "BackButton")->click();
    button(dialog, "SelectButton")->click();
    QTRY_COMPARE(bus->opens(1), 2);
    QTRY_COMPARE(openDescriptors(), before);
}

void tst_I2CSetup::backResetsDeviceStage()
{
    auto bus = sim::BusBuilder().line(1, "one").line(2, "two").device(1, 0x20, 0xFF).display(1, 0x27).build();
    I2CSetup dialog;
    QListWidget *lines = list(dialog, "LineList");
    QListWidget *devices = list(dialog, "DevList");
    const QStringList lineEntries = texts(lines);
    const QStringList found{devicePlaceholder, "32: Device at 0x20", "39: Device at 0x27"};

    chooseLine(dialog, 1);
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), found);
    chooseDevice(dialog, "39: Device at 0x27");

    button(dialog, "BackButton")->click();
    QVERIFY(devices->isHidden());
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(devices), QStringList{devicePlaceholder});
    QVERIFY(lines->isEnabled());
    QCOMPARE(texts(lines), lineEntries);
    QCOMPARE(selectedTexts(lines), QStringList{" 1: one"});
    QCOMPARE(dialog.getState(), 11);

    // Back in the line stage changes nothing that shows.
    button(dialog, "BackButton")->click();
    QVERIFY(devices->isHidden());
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(lines), QStringList{" 1: one"});

    // A second Select probes again into the fresh list.
    bus->clearJournal();
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), found);
    QCOMPARE(selections(bus->journal()), allAddresses);

    // Another line after Back: only its own devices.
    button(dialog, "BackButton")->click();
    chooseLine(dialog, 2);
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getI2CLine(), 2);
}

void tst_I2CSetup::confirm_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");

    QTest::newRow("display chosen") << 1 << "39: Device at 0x27" << 39;
    QTest::newRow("other device chosen") << 1 << "32: Device at 0x20" << 32;
    QTest::newRow("device placeholder kept") << 1 << QString() << -1;
    QTest::newRow("line placeholder kept") << -1 << QString() << -1;
}

// The run that start-up makes: exec, then the state, then the values.
void tst_I2CSetup::confirm()
{
    QFETCH(int, line);
    QFETCH(QString, device);
    QFETCH(int, address);

    auto bus = sim::BusBuilder().line(1).device(1, 0x20, 0x00).display(1, 0x27).build();
    I2CSetup dialog;
    QTimer::singleShot(0, &dialog, [&] {
        if (line >= 0)
            chooseLine(dialog, line);
        button(dialog, "SelectButton")->click();
        if (!device.isEmpty())
            chooseDevice(dialog, device);
        button(dialog, "SelectButton")->click();
        // Ends the run should the confirmation not have closed the dialog.
        if (dialog.isVisible())
            dialog.reject();
    });
    dialog.exec();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getI2CLine(), line);
    QCOMPARE(dialog.getDevAddress(), address);
    // Confirming sends nothing to the display.
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
    QCOMPARE(bus->display(1, 0x27).row(0), std::string(16, ' '));
}

void tst_I2CSetup::closeWithoutConfirming_data()
{
    QTest::addColumn<bool>("deviceStage");
    QTest::addColumn<bool>("escape");

    QTest::newRow("Escape in the line stage") << false << true;
    QTest::newRow("Escape in the device stage") << true << true;
    QTest::newRow("window closed in the line stage") << false << false;
    QTest::newRow("window closed in the device stage") << true << false;
}

void tst_I2CSetup::closeWithoutConfirming()
{
    QFETCH(bool, deviceStage);
    QFETCH(bool, escape);

    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    chooseLine(dialog, 1);
    if (deviceStage) {
        button(dialog, "SelectButton")->click();
        chooseDevice(dialog, "39: Device at 0x27");
    }
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.getState(), 11);
    // The choice stays readable; start-up ignores it without a confirmation.
    QCOMPARE(dialog.getI2CLine(), 1);
    QCOMPARE(dialog.getDevAddress(), deviceStage ? 39 : -1);
}

void tst_I2CSetup::entryValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("bus line entry with its leading blank") << " 3: name" << 3;
    QTest::newRow("device entry") << "39: Device at 0x27" << 39;
    QTest::newRow("placeholder") << "-1: -- No LCD device --" << -1;
    QTest::newRow("blanks around the number") << "  7  : spaced" << 7;
    QTest::newRow("only the part before the first colon") << "4: name: with 12: colons" << 4;
    QTest::newRow("not a number") << "abc: x" << 0;
    QTest::newRow("hexadecimal is no decimal number") << "0x27: x" << 0;
    QTest::newRow("beyond 32 bits") << "4294967296: x" << 0;
    QTest::newRow("empty part before the colon") << ": x" << 0;
    QTest::newRow("no colon: the whole text") << " 12 " << 12;
    QTest::newRow("no colon and no number") << "no colon" << 0;
}

void tst_I2CSetup::entryValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    for (const char *name : {"LineList", "DevList"}) {
        QListWidget *l = list(dialog, name);
        l->addItem(text);
        l->setCurrentRow(l->count() - 1);
    }
    QCOMPARE(dialog.getI2CLine(), value);
    QCOMPARE(dialog.getDevAddress(), value);
}

// A list whose selection the user cleared with Ctrl+click gives -1.
void tst_I2CSetup::noSelectedEntry()
{
    auto bus = sim::BusBuilder().line(0).display(0, 0x27).build();
    I2CSetup dialog;
    QListWidget *lines = list(dialog, "LineList");
    QListWidget *devices = list(dialog, "DevList");
    lines->clearSelection();
    devices->clearSelection();
    QCOMPARE(dialog.getI2CLine(), -1);
    QCOMPARE(dialog.getDevAddress(), -1);

    // Without a line there is no probe, not even of line 0.
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(openedByDialog(*bus, 0), 0);

    devices->clearSelection();
    button(dialog, "SelectButton")->click();
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getDevAddress(), -1);
}

QTEST_MAIN(tst_I2CSetup)
#include "tst_i2csetup.moc"
