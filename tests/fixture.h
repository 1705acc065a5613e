// SPDX-License-Identifier: MIT
#ifndef FIXTURE_H
#define FIXTURE_H

// What the tests share: a display module on the simulated bus with the
// driver on it and, when asked for, the typing window driving it; one
// notation for what the controller executed; what one mirroring step must
// make the display execute; and the readers of the bus log and of the
// process's descriptors.
#include "charactermap.h"
#include "lcd1602dialog.h"
#include "sim/bus.h"

#include "i2c/pcf8574.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Failure messages show a std::string's bytes.
namespace QTest {
template <>
inline char *toString(const std::string &s)
{
    return toString(QByteArray::fromStdString(s));
}
}  // namespace QTest
Q_DECLARE_METATYPE(std::string)

// --- Notation -----------------------------------------------------------

// A byte as two upper-case hex digits: "0A".
inline QString hex(int value)
{
    return QString("%1").arg(value & 0xFF, 2, 16, QChar('0')).toUpper();
}

// An instruction as the notation below writes it: "I80".
inline QString instruction(int value)
{
    return "I" + hex(value);
}

// Executed operations as "I01 I80 'AB' IC0 D0A": instructions and, as "D"
// and hex, characters that are not printable ASCII (or a quote); runs of
// printable characters in quotes.
inline QString describeOperations(const std::vector<sim::Hd44780::Operation> &ops, size_t from = 0)
{
    QStringList out;
    QString text;
    auto endText = [&] {
        if (!text.isEmpty())
            out << "'" + text + "'";
        text.clear();
    };
    for (size_t i = from; i < ops.size(); ++i) {
        const auto &op = ops[i];
        if (op.rs && op.value >= 0x20 && op.value < 0x7F && op.value != '\'') {
            text += QChar(op.value);
            continue;
        }
        endText();
        out << (op.rs ? "D" + hex(op.value) : instruction(op.value));
    }
    endText();
    return out.join(' ');
}

// What a controller executed, from its operation `from` on.
inline QString describeOperations(const sim::Hd44780 &lcd, size_t from = 0)
{
    return describeOperations(lcd.operations(), from);
}

// --- The mirroring step -------------------------------------------------

// The rows of a window as the display gets them: the part before the first
// line break and the part after it, each one cell per character in the
// display's character set (charactermap.h), at most 40 cells.
inline QList<QByteArray> displayRows(const QString &window)
{
    const int nl = window.indexOf('\n');
    QList<QByteArray> rows{charactermap::cells(window.left(nl))};
    if (nl >= 0)
        rows << charactermap::cells(window.mid(nl + 1));
    for (QByteArray &row : rows)
        row.truncate(hd44780::ROW_CELLS);
    return rows;
}

// Row r (0 or 1) of a window as the driver writes it; empty when the window
// has no such row.
inline QByteArray displayRow(const QString &window, int r)
{
    return displayRows(window).value(r);
}

// One mirroring step as the display executes it: Clear Display, each row
// from its start address, then the cursor's address.
inline QString mirrorStep(const QList<QByteArray> &rows, int cursor)
{
    std::vector<sim::Hd44780::Operation> ops;
    auto add = [&ops](bool rs, int value) { ops.push_back({0, rs, uint8_t(value), false}); };
    add(false, hd44780::CLEAR_DISPLAY);
    for (int r = 0; r < rows.size(); ++r) {
        add(false, hd44780::SET_DDRAM | (r * hd44780::LINE2_ADDRESS));
        for (char c : rows[r])
            add(true, uint8_t(c));
    }
    add(false, hd44780::SET_DDRAM | (cursor & 0x7F));
    return describeOperations(ops);
}

// The same for a window as the label shows it.
inline QString mirrorStep(const QString &window, int cursor)
{
    return mirrorStep(displayRows(window), cursor);
}

// A display row as the controller holds it: the bytes, blank-filled or cut
// to `width` (16 visible cells, 40 DDRAM cells).
inline std::string cells(const QByteArray &bytes, int width = hd44780::ROW_CELLS)
{
    std::string s = bytes.left(width).toStdString();
    s.resize(size_t(width), ' ');
    return s;
}

// A row as the glass shows it: its 16 visible cells.
inline std::string visible(const QByteArray &bytes)
{
    return cells(bytes, sim::Hd44780::COLUMNS);
}

// --- The bus log and the process's descriptors --------------------------

// The descriptors this process holds open.
inline int openDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1;   // the directory's own descriptor
}

// The descriptors this process holds on bus device files. A simulated
// /dev/i2c-N is a pseudo-terminal; umockdev's preload also keeps a socket
// for each failed open of a device node, which this count leaves out.
inline int deviceFileDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            char target[256];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            if (len <= 0)
                continue;
            target[len] = '\0';
            n += strncmp(target, "/dev/pts/", 9) == 0 || strstr(target, "/dev/i2c-") != nullptr;
        }
        closedir(d);
    }
    return n;
}

inline int countTransfers(const std::vector<sim::Transfer> &log, sim::Transfer::Kind kind)
{
    int n = 0;
    for (const sim::Transfer &t : log)
        n += t.kind == kind;
    return n;
}

// The addresses selected on the bus, in order.
inline QList<int> selections(const std::vector<sim::Transfer> &log)
{
    QList<int> out;
    for (const sim::Transfer &t : log)
        if (t.kind == sim::Transfer::Select)
            out << t.address;
    return out;
}

// The events of log[from, to) that `allowed` rejects, one per line, the
// first ten of them; empty when every event keeps to the rule.
inline QString breaches(const std::vector<sim::Transfer> &log, size_t from, size_t to,
                        const std::function<bool(const sim::Transfer &)> &allowed)
{
    QStringList out;
    int total = 0;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (allowed(log[i]))
            continue;
        if (++total <= 10)
            out << QString::fromStdString(sim::describeTransfer(log[i], i));
    }
    if (total > 10)
        out << QString("... %1 more").arg(total - 10);
    return out.join('\n');
}

// A probe of the PCF8574 addresses may open device files, select the eight
// expander addresses and read from them, and nothing else.
inline bool probing(const sim::Transfer &t)
{
    switch (t.kind) {
    case sim::Transfer::Open:
        return true;
    case sim::Transfer::Select:
    case sim::Transfer::Receive:
        return t.address >= 0x20 && t.address <= 0x27;
    default:
        return false;
    }
}

// --- The bus and display fixture ----------------------------------------

// A display module on line 1 at 0x27 of a fresh simulated bus, with the
// expander handle and the driver on it. With a window, the display is
// brought up as start-up does (initialised, on with cursor and blink) and a
// typing window is made that drives it, or that has no driver (to show that
// nothing then reaches the bus). Without one, the display is left as the
// module powers on, and no QApplication is needed.
class Rig
{
public:
    static constexpr int LINE = 1;
    static constexpr int ADDRESS = 0x27;
    enum Window { NoWindow, WithDisplay, WithoutDisplay };

    // `failure`: every transfer fails with that errno from the start.
    explicit Rig(Window window = NoWindow, int failure = 0)
        : bus(build(failure)), wire(LINE, ADDRESS), lcd(&wire)
    {
        if (window != NoWindow) {
            lcd.init();
            lcd.displaycontrol(hd44780::DISPLAY_ON, hd44780::CURSOR_ON, hd44780::BLINK_ON);
            dialog = std::make_unique<LCD1602Dialog>();
            if (window == WithDisplay)
                dialog->SetLCD(&lcd);
            editor = dialog->findChild<QTextEdit *>("textEdit");
            mirror = dialog->findChild<QLabel *>("LCDlabel");
        }
        mark();
    }

    sim::Lcd1602Module display() const { return bus->display(LINE, ADDRESS); }

    // Starts a new observation: what follows tells what came after it.
    void mark()
    {
        from = display().controller().operations().size();
        bus->clearJournal();
    }
    // What the controller executed, in the notation above.
    QString executed() const { return describeOperations(display().controller(), from); }
    size_t executedCount() const { return display().controller().operations().size() - from; }
    // The bytes sent to the module in hex with the sleeps in brackets.
    QString trace() const { return QString::fromStdString(bus->trace(LINE, ADDRESS)); }
    // Bytes that reached the module.
    size_t sentBytes() const { return bus->sent(LINE, ADDRESS).size(); }
    // Send Byte transfers made, those that succeeded or those that failed.
    int sends(bool succeeded) const
    {
        int n = 0;
        for (const sim::Transfer &t : bus->journal())
            n += t.kind == sim::Transfer::Send && (t.error == 0) == succeeded;
        return n;
    }
    // Transfers other than bytes sent to the module, and sleeps.
    QString strayTransfers() const
    {
        const auto log = bus->journal();
        return breaches(log, 0, log.size(), [](const sim::Transfer &t) {
            return t.kind == sim::Transfer::Sleep
                   || (t.kind == sim::Transfer::Send && t.line == LINE && t.address == ADDRESS);
        });
    }

    // The window.
    bool showActive()
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return QTest::qWaitForWindowActive(dialog.get());
    }
    QPushButton *button(const char *name) { return dialog->findChild<QPushButton *>(name); }
    void click(const char *name)
    {
        QPushButton *b = button(name);
        // The button takes the focus, as it does when clicked or tabbed to.
        b->setFocus();
        QVERIFY(b->hasFocus());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Puts the editor's cursor at `pos`, selecting from `anchor` when given.
    void placeCursor(int pos, int anchor = -1)
    {
        QTextCursor c(editor->document());
        if (anchor >= 0)
            c.setPosition(anchor);
        c.setPosition(pos, anchor >= 0 ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        editor->setTextCursor(c);
    }

    std::unique_ptr<sim::Bus> bus;
    pcf8574 wire;
    lcd1602 lcd;
    std::unique_ptr<LCD1602Dialog> dialog;
    QTextEdit *editor = nullptr;
    QLabel *mirror = nullptr;

private:
    static std::unique_ptr<sim::Bus> build(int failure)
    {
        sim::BusBuilder builder;
        builder.line(LINE).display(LINE, ADDRESS);
        if (failure)
            builder.failTransfers(LINE, failure);
        return builder.build();
    }

    size_t from = 0;
};

#endif
