// SPDX-License-Identifier: MIT
// LCDd (Debian's lcdproc, its hd44780 driver from lcdproc-extra-drivers)
// on the virtual display, as a Pi owner runs it: the RGB plate with
// ConnectionType=piplate, a PCF8574 backpack with ConnectionType=i2c and
// the backlight set both ways on boards lit high and low, and a client of
// the daemon's socket on localhost that puts up a screen and waits for a
// key pressed on the plate.
#include "emulation.h"
#include "virtualrun.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The client: connects (LCDd takes a while to come up), says hello, puts up
// a screen with one string, and once LCDd shows the screen ("listen") does
// three round trips, each at least one of LCDd's frames later, so that the
// screen stands on the glass; then, asked for keys, prints the first key
// event. Still connected, with nothing left for LCDd to draw, it ends LCDd
// (SIGTERM: LCDd writes its goodbye) and waits until LCDd has gone.
const char CLIENT[] = R"(import os, signal, socket, sys, time
port = int(sys.argv[1])
daemon = int(sys.argv[2])
keys = sys.argv[3:]
for attempt in range(600):
    try:
        s = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.05)
else:
    sys.exit("LCDd did not come up")
f = s.makefile("rw")
def send(line):
    f.write(line + "\n")
    f.flush()
def until(prefix):
    while True:
        line = f.readline()
        if not line:
            sys.exit("LCDd went away")
        if line.startswith(prefix):
            return line.strip()
send("hello")
print(until("connect"), flush=True)
send("screen_add s")
send("screen_set s -priority foreground -heartbeat off")
send("widget_add s t string")
send('widget_set s t 1 1 "client here"')
if keys:
    send("client_add_key " + " ".join(keys))
until("listen s")
for i in range(3):
    send("noop")
    until("noop complete")
if keys:
    print(until("key "), flush=True)
os.kill(daemon, signal.SIGTERM)
while f.readline():
    pass
)";

// LCDd in the foreground with the configuration, the client beside it,
// which ends it.
const char RUN[] = R"(LCDd -f -c "$1" &
daemon=$!
python3 "$2" "$3" $daemon $4
status=$?
wait $daemon
exit $status
)";

// A port that nothing listens on now, for this run's LCDd alone.
int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

struct Run {
    Result result;
    QMap<QString, QString> report;
    QStringList frames;
};

// LCDd with the [hd44780] section `driver` under the virtual display's
// `options`, the client asking for `keys`.
Run runLcdd(const QStringList &options, const QString &driver, const QString &keys = QString())
{
    QTemporaryDir dir;
    const int port = freePort();
    const QString config = QString("[server]\nDriverPath=/usr/lib/%1/lcdproc/\nDriver=hd44780\nBind=127.0.0.1\n"
                                   "Port=%2\nReportToSyslog=no\nReportLevel=2\nUser=root\nForeground=yes\n"
                                   "ServerScreen=no\nWaitTime=5\nGoodBye=\"LCDd says bye\"\nGoodBye=\"\"\n"
                                   "[hd44780]\nDevice=/dev/i2c-1\nSize=16x2\n%3")
                               .arg(MULTIARCH)
                               .arg(port)
                               .arg(driver);
    for (const auto &[name, text] : {std::pair<QString, QByteArray>{"LCDd.conf", config.toUtf8()},
                                     {"client.py", CLIENT},
                                     {"run.sh", RUN}}) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    Run run;
    run.result = runVirtual(QStringList{"--headless", "--report", dir.filePath("report"), "--frames",
                                        dir.filePath("frames"), "--timeout", "50"}
                            + options
                            + QStringList{"--", "sh", dir.filePath("run.sh"), dir.filePath("LCDd.conf"),
                                          dir.filePath("client.py"), QString::number(port), keys});
    QFile report(dir.filePath("report"));
    if (report.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(report.readAll()).split('\n', Qt::SkipEmptyParts))
            run.report.insert(line.section(": ", 0, 0), line.section(": ", 1));
    QFile frames(dir.filePath("frames"));
    if (frames.open(QIODevice::ReadOnly))
        run.frames = QString::fromUtf8(frames.readAll()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// The frame that shows the client's screen.
QString clientFrame(const QStringList &frames)
{
    for (const QString &frame : frames)
        if (frame.contains("\"client here     \""))
            return frame;
    return QString();
}

const QString PLATE = "ConnectionType=piplate\nPort=0x20\nKeypad=yes\nBacklight=yes\n"
                      "KeyDirect_1=Select\nKeyDirect_2=Up\nKeyDirect_3=Down\nKeyDirect_4=Left\nKeyDirect_5=Right\n";
// LCDd's settings for the common backpack's wiring.
const QString BACKPACK = "ConnectionType=i2c\nPort=0x27\nBacklight=yes\n"
                         "i2c_line_RS=0x01\ni2c_line_RW=0x02\ni2c_line_EN=0x04\ni2c_line_BL=0x08\n"
                         "i2c_line_D4=0x10\ni2c_line_D5=0x20\ni2c_line_D6=0x40\ni2c_line_D7=0x80\n";

}  // namespace

class tst_Lcdproc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lcddShowsItsScreen_data();
    void lcddShowsItsScreen();
    void pressedButtonReachesTheClient_data();
    void pressedButtonReachesTheClient();
};

void tst_Lcdproc::initTestCase()
{
    SKIP_UNDER_EMULATION();
    QVERIFY2(!QStandardPaths::findExecutable("LCDd").isEmpty(), "LCDd (Debian's lcdproc) is not installed");
    QVERIFY2(QFile::exists(QString("/usr/lib/%1/lcdproc/hd44780.so").arg(MULTIARCH)),
             "LCDd's hd44780 driver (lcdproc-extra-drivers) is not installed");
}

void tst_Lcdproc::lcddShowsItsScreen_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("backlight");     // as the report and the frames say it
    QTest::newRow("plate, piplate") << QStringList{"--module", "mcp23017"} << PLATE << "#FFFFFF";
    // LCDd's i2c connection drives the backlight pin low for on unless
    // told that it is inverted: on a board whose backlight is on when its
    // pin is high, BacklightInvert=yes lights it.
    QTest::newRow("PCF8574 backpack, i2c, BacklightInvert=yes")
        << QStringList{} << BACKPACK + "BacklightInvert=yes\n" << "on";
    QTest::newRow("PCF8574 backpack, i2c, BacklightInvert=no")
        << QStringList{} << BACKPACK + "BacklightInvert=no\n" << "off";
    // A board whose backlight is on when its pin is low: LCDd's default lights it.
    QTest::newRow("PCF8574 backpack lit low, i2c, BacklightInvert=no")
        << QStringList{"--backlight", "on-low"} << BACKPACK + "BacklightInvert=no\n" << "on";
    QTest::newRow("PCF8574 backpack lit low, i2c, BacklightInvert=yes")
        << QStringList{"--backlight", "on-low"} << BACKPACK + "BacklightInvert=yes\n" << "off";
}

void tst_Lcdproc::lcddShowsItsScreen()
{
    QFETCH(QStringList, options);
    QFETCH(QString, driver);
    QFETCH(QString, backlight);
    const Run run = runLcdd(options, driver);
    QCOMPARE(run.result.status, 0);
    QVERIFY2(run.result.out.startsWith("connect LCDproc"), run.result.out.constData());
    // The client's screen stood on the glass, and LCDd's goodbye is the last word.
    const QString frame = clientFrame(run.frames);
    QVERIFY2(!frame.isEmpty(), qPrintable(run.frames.join('\n')));
    QCOMPARE(run.report.value("row0"), QString("LCDd says bye   "));
    QCOMPARE(run.report.value("backlight"), backlight);
    if (backlight.startsWith('#'))
        QVERIFY2(frame.contains(QString("\"backlight-colour\":\"%1\"").arg(backlight)), qPrintable(frame));
    else
        QVERIFY2(frame.contains(QString("\"backlight\":%1").arg(backlight == "on" ? "true" : "false")),
                 qPrintable(frame));
    QCOMPARE(run.report.value("pin-conflicts"), QString("0"));
}

void tst_Lcdproc::pressedButtonReachesTheClient_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");       // as LCDd's piplate connection numbers the plate's buttons
    QTest::newRow("select") << "select" << "Select";
    QTest::newRow("up") << "up" << "Up";
    QTest::newRow("down") << "down" << "Down";
    QTest::newRow("left") << "left" << "Left";
    QTest::newRow("right") << "right" << "Right";
}

void tst_Lcdproc::pressedButtonReachesTheClient()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    // Held far longer than the run takes: LCDd sees it whenever it polls.
    const Run run = runLcdd({"--module", "mcp23017", "--press", button + "@0.5:45"}, PLATE,
                            "Select Up Down Left Right");
    QCOMPARE(run.result.status, 0);
    QVERIFY2(run.result.out.endsWith("key " + key.toUtf8() + "\n"), run.result.out.constData());
    QCOMPARE(run.report.value("buttons"), button);
}

QTEST_GUILESS_MAIN(tst_Lcdproc)
#include "tst_lcdproc.moc"
