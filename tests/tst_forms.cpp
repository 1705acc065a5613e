// SPDX-License-Identifier: MIT
// What a user sees and reaches of the two windows as they open: the
// selection dialog and the typing window, each widget with its text, shown
// or hidden, the keyboard's way through them, and the one table of where
// each widget stands.
#include "i2csetup.h"
#include "lcd1602dialog.h"
#include "sim/bus.h"

#include <QtTest>
#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <memory>

namespace {

// One of the two windows, made as start-up makes it (the selection dialog
// on a bus without lines).
struct Window {
    explicit Window(const QString &which)
    {
        if (which == "selection")
            dialog = std::make_unique<I2CSetup>();
        else
            dialog = std::make_unique<LCD1602Dialog>();
    }
    std::unique_ptr<sim::Bus> bus = sim::BusBuilder().build();
    std::unique_ptr<QDialog> dialog;

    QWidget *widget(const QString &name) const
    {
        return dialog->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    }
    bool showActive() const
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return QTest::qWaitForWindowActive(dialog.get());
    }
};

// What a widget shows as its text: a button's or a label's caption, an
// editor's text; a list's rows joined by "|".
QString shownText(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->toPlainText();
    if (auto *l = qobject_cast<QListWidget *>(w)) {
        QStringList rows;
        for (int row = 0; row < l->count(); ++row)
            rows << l->item(row)->text();
        return rows.join('|');
    }
    return QString();
}

}  // namespace

class tst_Forms : public QObject
{
    Q_OBJECT

private slots:
    void windowsOpen_data();
    void windowsOpen();
    void widgetsShown_data();
    void widgetsShown();
    void keyboardReachesTheControls_data();
    void keyboardReachesTheControls();
    void geometry_data();
    void geometry();
    void captionInItalicNinePoints();
    void captionFitsItsBox();
    void mirrorTextShowsThroughTheFrame();
    void longLineScrollsSideways();
};

void tst_Forms::windowsOpen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("the selection dialog") << "selection" << "Dialog" << QSize(400, 300);
    QTest::newRow("the typing window") << "typing" << "LCD1602Dialog" << QSize(690, 580);
}

// The title bar's text and the size each window opens with; the user can
// still make either larger or smaller.
void tst_Forms::windowsOpen()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    Window w(window);
    QVERIFY(w.showActive());
    QCOMPARE(w.dialog->windowTitle(), title);
    QCOMPARE(w.dialog->size(), size);
    QCOMPARE(w.dialog->minimumSize(), QSize(0, 0));
    QCOMPARE(w.dialog->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void tst_Forms::widgetsShown_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("selection: bus line list") << "selection" << "LineList" << "QListWidget" << true
                                              << "-1: -- No I2C Line --";
    QTest::newRow("selection: select button") << "selection" << "SelectButton" << "QPushButton" << true << "Select";
    QTest::newRow("selection: line caption") << "selection" << "label" << "QLabel" << true
                                             << "Select correct I2C Line:";
    QTest::newRow("selection: device caption") << "selection" << "label_2" << "QLabel" << true
                                               << "Select LCD1602 device address:";
    QTest::newRow("selection: device list, hidden until Select") << "selection" << "DevList" << "QListWidget" << false
                                                                 << "-1: -- No LCD device --";
    QTest::newRow("selection: back button") << "selection" << "BackButton" << "QPushButton" << true << "Back";

    QTest::newRow("typing: editor, empty") << "typing" << "textEdit" << "QTextEdit" << true << "";
    QTest::newRow("typing: down button, hidden") << "typing" << "DownButton" << "QPushButton" << false << "Down";
    QTest::newRow("typing: up button, hidden") << "typing" << "UpButton" << "QPushButton" << false << "Up";
    QTest::newRow("typing: left button") << "typing" << "LeftButton" << "QPushButton" << true << "Left";
    QTest::newRow("typing: right button, named Rigth") << "typing" << "RigthButton" << "QPushButton" << true << "Right";
    QTest::newRow("typing: exit button") << "typing" << "ExitButton" << "QPushButton" << true << "Exit";
    QTest::newRow("typing: mirror label, empty") << "typing" << "LCDlabel" << "QLabel" << true << "";
    QTest::newRow("typing: frame over the mirror") << "typing" << "frame" << "QFrame" << true << "";
    QTest::newRow("typing: home button") << "typing" << "HomeButton" << "QPushButton" << true << "Home";
    QTest::newRow("typing: clear button") << "typing" << "ClearButton" << "QPushButton" << true << "Clear";
    QTest::newRow("typing: caption, two lines")
        << "typing" << "label" << "QLabel" << true
        << "LCD1602 I2C Typing test on linux\nLeft/Right shift the display, Clear empties it";
}

// Each widget as the window opens: there, of its kind, shown or hidden,
// with its text. A button is enabled and answers no key of its own.
void tst_Forms::widgetsShown()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    Window w(window);
    QVERIFY(w.showActive());
    QWidget *widget = w.widget(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(QString(widget->metaObject()->className()), className);
    QCOMPARE(widget->isVisible(), shown);
    QCOMPARE(shownText(widget), text);
    if (auto *b = qobject_cast<QPushButton *>(widget)) {
        QVERIFY(b->isEnabled());
        QVERIFY(b->shortcut().isEmpty());
    }
    if (auto *e = qobject_cast<QTextEdit *>(widget))
        QVERIFY(e->placeholderText().isEmpty());
}

void tst_Forms::keyboardReachesTheControls_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("focus");
    // The focus as the window opens, then after each Tab or Shift+Tab.
    QTest::newRow("the selection dialog, Tab: the lines, Select, Back")
        << "selection" << false << QStringList{"LineList", "SelectButton", "BackButton", "LineList"};
    // The editor takes Tab as a character of the text; Shift+Tab leaves it.
    QTest::newRow("the typing window, Shift+Tab: the editor, then the buttons")
        << "typing" << true
        << QStringList{"textEdit", "ClearButton", "HomeButton", "ExitButton", "RigthButton", "LeftButton", "textEdit"};
}

// From the widget that has the focus as the window opens, the keyboard
// reaches every control that is shown, in the order of the form, and comes
// back round.
void tst_Forms::keyboardReachesTheControls()
{
    QFETCH(QString, window);
    QFETCH(bool, backwards);
    QFETCH(QStringList, focus);
    Window w(window);
    QVERIFY(w.showActive());
    QStringList reached;
    for (int step = 0; step < focus.size(); ++step) {
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        reached << now->objectName();
        if (backwards)
            QTest::keyClick(now, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(now, Qt::Key_Tab);
    }
    QCOMPARE(reached, focus);
    if (auto *editor = w.dialog->findChild<QTextEdit *>("textEdit"))
        QVERIFY(editor->toPlainText().isEmpty());
}

void tst_Forms::geometry_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("selection: LineList") << "selection" << "LineList" << QRect(10, 30, 381, 121);
    QTest::newRow("selection: SelectButton") << "selection" << "SelectButton" << QRect(300, 260, 91, 33);
    QTest::newRow("selection: label") << "selection" << "label" << QRect(10, 10, 171, 17);
    QTest::newRow("selection: label_2") << "selection" << "label_2" << QRect(10, 160, 221, 17);
    QTest::newRow("selection: DevList") << "selection" << "DevList" << QRect(10, 180, 281, 111);
    QTest::newRow("selection: BackButton") << "selection" << "BackButton" << QRect(300, 220, 91, 33);

    QTest::newRow("typing: textEdit") << "typing" << "textEdit" << QRect(10, 10, 671, 431);
    QTest::newRow("typing: DownButton") << "typing" << "DownButton" << QRect(310, 540, 91, 33);
    QTest::newRow("typing: UpButton") << "typing" << "UpButton" << QRect(310, 450, 91, 33);
    QTest::newRow("typing: LeftButton") << "typing" << "LeftButton" << QRect(180, 490, 91, 33);
    QTest::newRow("typing: RigthButton") << "typing" << "RigthButton" << QRect(450, 490, 91, 33);
    QTest::newRow("typing: ExitButton") << "typing" << "ExitButton" << QRect(590, 540, 91, 33);
    QTest::newRow("typing: LCDlabel") << "typing" << "LCDlabel" << QRect(280, 490, 161, 41);
    QTest::newRow("typing: frame") << "typing" << "frame" << QRect(280, 490, 151, 41);
    QTest::newRow("typing: HomeButton") << "typing" << "HomeButton" << QRect(20, 490, 91, 33);
    QTest::newRow("typing: ClearButton") << "typing" << "ClearButton" << QRect(590, 490, 91, 33);
    QTest::newRow("typing: label") << "typing" << "label" << QRect(10, 540, 301, 41);
}

// Where each widget stands, in pixels of the window's client area; a
// window made larger or smaller moves and resizes none of them.
void tst_Forms::geometry()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    Window w(window);
    QWidget *widget = w.widget(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);

    w.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.dialog.get()));
    for (const QSize &size : {QSize(200, 150), QSize(900, 700)}) {
        w.dialog->resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(widget->geometry(), geometry);
    }
}

// The typing window's caption reads in italic at 9 points, in the family
// asked for.
void tst_Forms::captionInItalicNinePoints()
{
    Window w("typing");
    auto *caption = w.dialog->findChild<QLabel *>("label");
    const QFont font = caption->font();
    QCOMPARE(font.family(), QString("DejaVu Sans"));
    QCOMPARE(font.pointSize(), 9);
    QVERIFY(font.italic());
    QVERIFY(!font.bold());
}

// A line longer than the editor is wide is not wrapped: it stays one line
// on the screen, and the editor scrolls sideways to show it.
void tst_Forms::longLineScrollsSideways()
{
    Window w("typing");
    QVERIFY(w.showActive());
    auto *editor = w.dialog->findChild<QTextEdit *>("textEdit");
    QTest::keyClicks(editor, QString(200, 'w'));
    QCoreApplication::processEvents();
    QCOMPARE(editor->document()->firstBlock().layout()->lineCount(), 1);
    QVERIFY(editor->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(editor->horizontalScrollBar()->value(), editor->horizontalScrollBar()->maximum());
}

void tst_Forms::captionFitsItsBox()
{
    LCD1602Dialog dialog;
    auto caption = dialog.findChild<QLabel *>("label");
    const QStringList lines = caption->text().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString("LCD1602 I2C Typing test on linux"));
    QVERIFY(!lines[1].trimmed().isEmpty());

    const QFontMetrics metrics(caption->font());
    for (const QString &line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= caption->width(), qPrintable(line));
    QVERIFY(2 * metrics.lineSpacing() <= caption->height());
}

void tst_Forms::mirrorTextShowsThroughTheFrame()
{
    LCD1602Dialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Where the two overlap, the frame lies on top; the label's last ten
    // columns stick out to the right of it.
    QCOMPARE(dialog.childAt(285, 500), dialog.findChild<QFrame *>("frame", Qt::FindDirectChildrenOnly));
    QCOMPARE(dialog.childAt(435, 500), dialog.findChild<QLabel *>("LCDlabel"));
    const QRect inside(285, 495, 140, 30);
    const QImage blank = dialog.grab(inside).toImage();
    dialog.Print("HELLO\nWORLD");
    const QImage written = dialog.grab(inside).toImage();
    QVERIFY(blank != written);
}

QTEST_MAIN(tst_Forms)
#include "tst_forms.moc"
