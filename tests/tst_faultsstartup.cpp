// SPDX-License-Identifier: MIT
// The whole program, run in this process, against faulty sysfs entries,
// device files and devices: it neither crashes nor hangs, the typing window
// keeps mirroring into its label, and the bus log shows reads only during
// the probe and writes only to the confirmed address after confirmation.
#include "buslog.h"
#include "i2csetup.h"
#include "inprocessuser.h"
#include "lcd1602dialog.h"
#include "notation.h"
#include "stdoutcapture.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include <functional>

using namespace inprocess;

namespace {

constexpr int MODULE = 0x27;

// Confirms the device entry that starts with `entry`, first noting how far
// the bus log has got: everything after that came after the confirmation.
Step confirm(const QString &entry, const sim::Bus &bus, size_t *mark, std::function<void()> before = {})
{
    return inSetup([entry, &bus, mark, before](I2CSetup *s) {
        if (before)
            before();
        pick(s, "DevList", entry);
        *mark = bus.journal().size();
        click(s, "SelectButton");
    });
}

// Types "hi", Return, "yo", notes the label, and exits.
Step typeAndExit(QString *label)
{
    return inTyping([label](LCD1602Dialog *w) {
        QTextEdit *editor = child<QTextEdit>(w, "textEdit");
        QTest::keyClicks(editor, "hi");
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, "yo");
        *label = child<QLabel>(w, "LCDlabel")->text();
        click(w, "ExitButton");
    });
}

// Before the confirmation the program may only probe; it may also sleep.
bool probingOrSleeping(const sim::Event &t)
{
    return t.kind == sim::Event::Sleep || probing(t);
}

// After it, only the confirmed device file and address, and only writes.
std::function<bool(const sim::Event &)> driving(int line, int address)
{
    return [line, address](const sim::Event &t) {
        switch (t.kind) {
        case sim::Event::Sleep:
            return true;
        case sim::Event::Open:
            return t.line == line;
        case sim::Event::Select:
        case sim::Event::Send:
            return t.line == line && t.address == address;
        default:
            return false;
        }
    };
}

// With no display in use nothing at all goes to the bus.
bool nothing(const sim::Event &t)
{
    return t.kind == sim::Event::Sleep;
}

}  // namespace

class tst_FaultsStartup : public QObject
{
    Q_OBJECT

private slots:
    void sysfsOddities_data();
    void sysfsOddities();
    void noClassDirectory();
    void deviceFaultsAtConfirmation_data();
    void deviceFaultsAtConfirmation();
    void busLogReadsThenWrites();
};

enum Neighbours { Alone, SixtyFourLines, StrayEntries, UnreadableNeighbour };

void tst_FaultsStartup::sysfsOddities_data()
{
    QTest::addColumn<int>("line");          // the display's line
    QTest::addColumn<QByteArray>("name");   // that line's name
    QTest::addColumn<int>("neighbours");

    QTest::newRow("64 lines, the display on line 63") << 63 << QByteArray("adapter") << int(SixtyFourLines);
    QTest::newRow("empty name") << 1 << QByteArray() << int(Alone);
    QTest::newRow("300-byte name") << 1 << QByteArray(300, 'n') << int(Alone);
    QTest::newRow("name not valid UTF-8") << 1 << QByteArray("\xff\xfe\xc0\xaf\xed\xa0\x80\n") << int(Alone);
    QTest::newRow("name holding %s%n%x") << 1 << QByteArray("%s%n%x\n") << int(Alone);
    QTest::newRow("name holding only a newline") << 1 << QByteArray("\n") << int(Alone);
    QTest::newRow("entries i2c-abc and i2c- beside the line") << 1 << QByteArray("adapter") << int(StrayEntries);
    QTest::newRow("a line whose name cannot be read beside it") << 1 << QByteArray("adapter")
                                                                << int(UnreadableNeighbour);
}

// Whatever sysfs holds, the user's line works: its display shows the typing.
void tst_FaultsStartup::sysfsOddities()
{
    QFETCH(int, line);
    QFETCH(QByteArray, name);
    QFETCH(int, neighbours);

    sim::BusBuilder builder;
    if (neighbours == SixtyFourLines)
        for (int n = 0; n < 63; ++n)
            builder.line(n).display(n, MODULE);
    if (neighbours == StrayEntries)
        builder.classEntry("i2c-abc").classEntry("i2c-");
    if (neighbours == UnreadableNeighbour)
        builder.line(2).unreadableNameFile(2).display(2, MODULE);
    auto bus = builder.line(line, name.toStdString()).display(line, MODULE).build();

    StdoutCapture out;
    size_t mark = 0;
    QString label;
    const int status = run({selectLine(line), confirm("39:", *bus, &mark), typeAndExit(&label)});
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(label, QString("HI\nYO"));

    const sim::Lcd1602Module display = bus->display(line, MODULE);
    QCOMPARE(display.row(0), std::string("HI              "));
    QCOMPARE(display.row(1), std::string("YO              "));
    QCOMPARE(display.controller().addressCounter(), 0x42);

    const auto log = bus->journal();
    QVERIFY(mark > 0);
    QCOMPARE(breaches(log, 0, mark, probingOrSleeping), QString());
    QCOMPARE(breaches(log, mark, log.size(), driving(line, MODULE)), QString());
}

void tst_FaultsStartup::noClassDirectory()
{
    auto bus = sim::BusBuilder().build();
    StdoutCapture out;
    QString label;
    const int status = run({
        inSetup([](I2CSetup *s) { click(s, "SelectButton"); }),
        inSetup([](I2CSetup *s) { click(s, "SelectButton"); }),
        typeAndExit(&label),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(label, QString("HI\nYO"));
    const auto log = bus->journal();
    QCOMPARE(breaches(log, 0, log.size(), nothing), QString());
}

enum DeviceFault { DeviceFileBlocked, TransfersFail };

void tst_FaultsStartup::deviceFaultsAtConfirmation_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<bool>("driven");       // the program still drives the module

    QTest::newRow("device file cannot be opened") << int(DeviceFileBlocked)
                                                  << QByteArray("Couldn't open /dev/i2c-1.\n") << false;
    QTest::newRow("every transfer failing from the start") << int(TransfersFail) << QByteArray() << true;
}

// The fault strikes between the probe and the confirmation.
void tst_FaultsStartup::deviceFaultsAtConfirmation()
{
    QFETCH(int, fault);
    QFETCH(QByteArray, printed);
    QFETCH(bool, driven);
    constexpr int LINE = 1;

    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    StdoutCapture out;
    size_t mark = 0;
    QString label;
    const int status = run({
        selectLine(LINE),
        confirm("39:", *bus, &mark,
                [&] {
                    if (fault == DeviceFileBlocked)
                        bus->blockDeviceFile(LINE);
                    if (fault == TransfersFail)
                        bus->failTransfers(LINE, EIO, 0);
                }),
        typeAndExit(&label),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), printed);
    QCOMPARE(label, QString("HI\nYO"));

    const auto log = bus->journal();
    QCOMPARE(breaches(log, 0, mark, probingOrSleeping), QString());
    if (!driven) {
        QCOMPARE(breaches(log, mark, log.size(), nothing), QString());
        return;
    }
    QCOMPARE(breaches(log, mark, log.size(), driving(LINE, MODULE)), QString());
    // Every write failed (the driver tries the bring-up again before each
    // text and cursor operation); the module saw none of them.
    QVERIFY(countTransfers(log, sim::Event::Send) > 0);
    QVERIFY(bus->sent(LINE, MODULE).empty());
    QVERIFY(bus->display(LINE, MODULE).controller().operations().empty());
}

// Two lines, a probe of each with Back between them, the confirmation, then
// typing and every display button.
void tst_FaultsStartup::busLogReadsThenWrites()
{
    auto bus = sim::BusBuilder()
                   .line(1)
                   .device(1, 0x20, 0x00)
                   .display(1, MODULE)
                   .device(1, 0x50, 0xFF)
                   .line(2)
                   .display(2, MODULE)
                   .device(2, 0x21, 0xFF)
                   .build();
    StdoutCapture out;
    size_t mark = 0;
    QString label;
    const int status = run({
        selectLine(2),
        back(),
        selectLine(1),
        back(),
        selectLine(1),
        confirm("39:", *bus, &mark),
        inTyping([](LCD1602Dialog *w) {
            QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "ab");
            for (const char *b : {"HomeButton", "LeftButton", "RigthButton", "ClearButton"})
                click(w, b);
        }),
        typeAndExit(&label),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(label, QString("HI\nYO"));

    const auto log = bus->journal();
    QCOMPARE(breaches(log, 0, mark, probingOrSleeping), QString());
    QCOMPARE(breaches(log, mark, log.size(), driving(1, MODULE)), QString());
    // Three probes of eight reads each, then one selection for the display.
    QCOMPARE(countTransfers(log, sim::Event::Receive), 3 * 8);
    QCOMPARE(countTransfers(log, sim::Event::Select), 3 * 8 + 1);
    // Every byte written reached the module, as whole instructions.
    const std::vector<uint8_t> sent = bus->sent(1, MODULE);
    QCOMPARE(int(sent.size()), countTransfers(log, sim::Event::Send));
    // init's first write and its four bare nibbles, then twelve per operation.
    QCOMPARE(sent.size(), 1 + 4 * 5 + 12 * (bus->display(1, MODULE).controller().operations().size() - 4));
    QVERIFY(bus->display(2, MODULE).controller().operations().empty());
}

QTEST_APPLESS_MAIN(tst_FaultsStartup)
#include "tst_faultsstartup.moc"
