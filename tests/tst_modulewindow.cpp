// SPDX-License-Identifier: MIT
// The virtual display's window for the other module families: the plate's
// buttons, held down while clicked; the RGB backlight's colour on the glass
// and in the status line; every module's glass in the window of a line.
#include "sim/bus.h"
#include "lcdwidget.h"
#include "virtualdisplay.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <initializer_list>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// writeTo() spells this number out in its path /dev/i2c-1, so the two must change together.
constexpr int LINE = 1;
constexpr int PLATE = 0x20;

// One write message to the device at `address` on /dev/i2c-1.
bool writeTo(int address, std::initializer_list<uint8_t> bytes)
{
    // When open() fails, fd is -1 and the && chain below stops before ioctl() and write(). A write
    // shorter than the message counts as failure too.
    const int fd = open("/dev/i2c-1", O_RDWR);
    const std::vector<uint8_t> data(bytes);
    const bool ok = fd >= 0 && ioctl(fd, I2C_SLAVE, address) == 0
        && write(fd, data.data(), data.size()) == ssize_t(data.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// The bits of the buttons held on the module at `address`, read from the simulated module rather
// than from the window. The result stays 0 if the bus does not call the visitor, so a 0 alone does
// not prove that the module is there.
unsigned heldButtons(const sim::Bus &bus, int address)
{
    unsigned held = 0;
    bus.inspectModule(LINE, address, [&](const sim::DisplayModule &m) { held = m.buttonsPressed(); });
    return held;
}

}  // namespace

// Each test builds its own bus and windows, so no module state passes from one to the next.
class tst_ModuleWindow : public QObject
{
    Q_OBJECT

private slots:
    void plateButtonHeldWhileClicked_data();
    void plateButtonHeldWhileClicked();
    void noButtonsOnABackpack();
    void rgbBacklightColoursTheGlass();
    void lineWindowShowsEveryGlass();
};

void tst_ModuleWindow::plateButtonHeldWhileClicked_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<unsigned>("bit");      // GPA0 to GPA4
    // One bit for each button: a press that reached a wrong or a second pin would give another
    // number.
    QTest::newRow("select") << "select" << 0x01u;
    QTest::newRow("right") << "right" << 0x02u;
    QTest::newRow("down") << "down" << 0x04u;
    QTest::newRow("up") << "up" << 0x08u;
    QTest::newRow("left") << "left" << 0x10u;
}

void tst_ModuleWindow::plateButtonHeldWhileClicked()
{
    QFETCH(QString, button);
    QFETCH(unsigned, bit);
    // The window gets a bare pointer to the bus. Declared after it, the window is destroyed first.
    auto bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").mcp23017(LINE, PLATE).build();
    VirtualDisplay window(bus.get(), LINE, PLATE);
    QCOMPARE(window.buttons().size(), 5);
    auto *view = window.findChild<QPushButton *>("button_" + button);
    QVERIFY(view);
    QCOMPARE(view->text(), button);
    // Press and release are sent apart, as the held state can only be read between them.
    QTest::mousePress(view, Qt::LeftButton);
    QCOMPARE(heldButtons(*bus, PLATE), bit);
    QTest::mouseRelease(view, Qt::LeftButton);
    QCOMPARE(heldButtons(*bus, PLATE), 0u);
}

void tst_ModuleWindow::noButtonsOnABackpack()
{
    auto bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").display(LINE, 0x27).build();
    VirtualDisplay window(bus.get(), LINE, 0x27);
    QVERIFY(window.buttons().isEmpty());
    // Also finds a button that was created but left out of buttons().
    QVERIFY(window.findChildren<QPushButton *>().isEmpty());
}

void tst_ModuleWindow::rgbBacklightColoursTheGlass()
{
    auto bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").mcp23017(LINE, PLATE).build();
    VirtualDisplay window(bus.get(), LINE, PLATE);
    // All pins out; red (GPA6) and blue (GPB0) low, green (GPA7) high.
    QVERIFY(writeTo(PLATE, {0x00, 0x00, 0x00}));
    // The first byte is the register, GPIOA, and the next two fill GPIOA and GPIOB. The LEDs light
    // on a low pin: 0x80 sets only GPA7, so green is off while red and blue are lit, which gives
    // 0xFF00FF.
    QVERIFY(writeTo(PLATE, {0x12, 0x80, 0x00}));
    // No event loop runs between the write and the checks, so the window is told to read the
    // module again.
    window.refresh();
    QCOMPARE(window.lcd()->frame().colour, 0xFF00FF);
    QVERIFY2(window.status()->text().contains("Backlight #FF00FF"), qPrintable(window.status()->text()));
    // The window is never shown, so the size is set here, before both the picture and dotRect()
    // depend on it.
    window.lcd()->resize(window.lcd()->sizeHint());
    const QImage image = window.lcd()->grab().toImage();
    const LcdWidget::Colours colours = LcdWidget::colours(true, 0xFF00FF);
    // Between the first two cells of row 0 the glass shows.
    const QRectF first = window.lcd()->dotRect(0, 0, 0, 4), second = window.lcd()->dotRect(0, 1, 0, 0);
    const QPointF between((first.right() + second.left()) / 2, first.center().y());
    QCOMPARE(image.pixelColor(between.toPoint()), colours.glass);
    // Without this, a glass that ignored the colour could pass the comparison above.
    QVERIFY(colours.glass != LcdWidget::colours(true).glass);

    // Every LED off: the unlit glass.
    QVERIFY(writeTo(PLATE, {0x12, 0xC0, 0x01}));
    window.refresh();
    QCOMPARE(window.lcd()->frame().colour, 0x000000);
    QVERIFY2(window.status()->text().contains("Backlight #000000"), qPrintable(window.status()->text()));
    QCOMPARE(LcdWidget::colours(false, 0).glass, LcdWidget::colours(false).glass);
}

void tst_ModuleWindow::lineWindowShowsEveryGlass()
{
    auto bus = sim::BusBuilder()
                   .line(LINE, "Virtual I2C adapter")
                   .display(LINE, 0x27)
                   .mcp23017(LINE, PLATE)
                   .native(LINE, 0x3E, sim::NativeController::St7032, sim::Glass{20, 4})
                   .build();
    const std::unique_ptr<QWidget> window = lineWindow(bus.get(), LINE, {0x27, PLATE, 0x3E});
    // The indexes below rely on the children coming in the order of the addresses passed to
    // lineWindow().
    const QList<VirtualDisplay *> displays = window->findChildren<VirtualDisplay *>();
    QCOMPARE(displays.size(), 3);
    QCOMPARE(displays[0]->backpack()->text(), QString("Backpack rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"));
    QCOMPARE(displays[1]->backpack()->text(), QString("Module mcp23017, wiring rs=15,rw=14,en=13,d4=12,d5=11,d6=10,d7=9"));
    QCOMPARE(displays[1]->buttons().size(), 5);
    QCOMPARE(displays[2]->backpack()->text(), QString("Module st7032"));
    QCOMPARE(displays[2]->lcd()->frame().rows(), 4);
    // One module: its display is the window.
    const std::unique_ptr<QWidget> single = lineWindow(bus.get(), LINE, {PLATE});
    // findChildren() would miss it, since it searches below the window and leaves out the window
    // itself.
    QVERIFY(qobject_cast<VirtualDisplay *>(single.get()));
}

// Widgets need the QApplication that this macro creates.
QTEST_MAIN(tst_ModuleWindow)
#include "tst_modulewindow.moc"
