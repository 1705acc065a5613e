// SPDX-License-Identifier: MIT
// The virtual display's log as its window changes size: it keeps showing
// the newest line, as a terminal does, unless the user has scrolled back,
// and then it stays where the user left it.
#include "instructionlog.h"
#include "virtualdisplay.h"

#include "sim/bus.h"

#include <QtTest>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;

// `count` lines, every third one wider than a narrow window.
std::vector<LogEntry> entries(int from, int count)
{
    std::vector<LogEntry> out;
    for (int i = from; i < from + count; ++i) {
        QString text = QStringLiteral("  %1 s  Write 'A' (0x41) at 0x00").arg(i);
        if (i % 3 == 0)
            text += QStringLiteral("  <- sent while the controller was busy: high nibble at 0.001400 s, 120 us early");
        out.push_back({text, i % 3 == 0});
    }
    return out;
}

// The number of the log's line at the top, and at the bottom, of what its
// view shows.
int lineAt(const InstructionLog *log, int y)
{
    return log->cursorForPosition(QPoint(2, y)).block().blockNumber();
}

int topLine(const InstructionLog *log)
{
    return lineAt(log, 2);
}

int bottomLine(const InstructionLog *log)
{
    return lineAt(log, log->viewport()->height() - 2);
}

}  // namespace

class tst_LogFollow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newestLineShownAfterResize_data();
    void newestLineShownAfterResize();
    void staysWhereTheUserScrolled_data();
    void staysWhereTheUserScrolled();

private:
    void resizeTo(QSize size);
    InstructionLog *log() const { return window->log(); }

    std::unique_ptr<sim::Bus> bus;
    std::unique_ptr<VirtualDisplay> window;
};

void tst_LogFollow::init()
{
    bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").display(LINE, ADDRESS).build();
    window = std::make_unique<VirtualDisplay>(bus.get(), LINE, ADDRESS);
}

void tst_LogFollow::cleanup()
{
    window.reset();
    bus.reset();
}

// Sizes are given beyond the window's smallest, which its glass and status
// line set.
void tst_LogFollow::resizeTo(QSize beyondSmallest)
{
    const QSize size = window->minimumSizeHint() + beyondSmallest;
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QCoreApplication::processEvents();
}

void tst_LogFollow::newestLineShownAfterResize_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("wider, as when the status line grows") << QSize(0, 200) << QSize(103, 200);
    QTest::newRow("narrower") << QSize(103, 200) << QSize(0, 200);
    QTest::newRow("lower") << QSize(100, 300) << QSize(100, 180);
    QTest::newRow("higher") << QSize(100, 180) << QSize(100, 300);
    QTest::newRow("wider and lower at once") << QSize(0, 300) << QSize(400, 160);
}

// The log at its newest line, then the window resized: the newest line is
// still in view, and so is each line logged after it.
void tst_LogFollow::newestLineShownAfterResize()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    resizeTo(from);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    log()->add(entries(0, 200));
    QCOMPARE(bottomLine(log()), 199);

    resizeTo(to);
    QCOMPARE(bottomLine(log()), 199);
    log()->add(entries(200, 5));
    QCOMPARE(bottomLine(log()), 204);

    resizeTo(from);
    log()->add(entries(205, 5));
    QCOMPARE(bottomLine(log()), 209);
}

void tst_LogFollow::staysWhereTheUserScrolled_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<bool>("keys");     // Page Up in the log, or the scroll bar's page step
    QTest::newRow("wider, scroll bar") << QSize(0, 200) << QSize(103, 200) << false;
    QTest::newRow("narrower, scroll bar") << QSize(103, 200) << QSize(0, 200) << false;
    QTest::newRow("lower, scroll bar") << QSize(100, 300) << QSize(100, 180) << false;
    QTest::newRow("wider, Page Up") << QSize(0, 200) << QSize(103, 200) << true;
    QTest::newRow("lower, Page Up") << QSize(100, 300) << QSize(100, 180) << true;
}

// Scrolled back by a page, the view keeps its first line through a resize
// and new lines; scrolled to the end again, it follows again.
void tst_LogFollow::staysWhereTheUserScrolled()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(bool, keys);
    resizeTo(from);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    log()->add(entries(0, 200));
    QScrollBar *bar = log()->verticalScrollBar();
    for (int page = 0; page < 2; ++page) {
        if (keys)
            QTest::keyClick(log(), Qt::Key_PageUp);
        else
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    }
    const int top = topLine(log());
    QVERIFY(bottomLine(log()) < 199);

    resizeTo(to);
    log()->add(entries(200, 5));
    QCOMPARE(topLine(log()), top);

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    log()->add(entries(205, 5));
    QCOMPARE(bottomLine(log()), 209);
}

QTEST_MAIN(tst_LogFollow)
#include "tst_logfollow.moc"
