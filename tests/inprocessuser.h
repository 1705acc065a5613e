// SPDX-License-Identifier: MIT
#ifndef INPROCESSUSER_H
#define INPROCESSUSER_H

// The user in the test process: runs the program's start-up (startup::run)
// here while a script plays the user, each step waiting until its window is
// on screen and then acting on it with QtTest's key presses and clicks.

#include "commandline.h"
#include "i2csetup.h"
#include "lcd1602dialog.h"
#include "startup.h"

#include <QtTest>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>
#include <functional>
#include <vector>

namespace inprocess {

template <class W>
W *window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w))
            if (found->isVisible())
                return found;
    return nullptr;
}

template <class W>
W *child(QWidget *parent, const char *name)
{
    return parent->findChild<W *>(QString::fromLatin1(name));
}

// What the user does in one window, once that window is on screen.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

inline Step inSetup(std::function<void(I2CSetup *)> act)
{
    return {[] { return window<I2CSetup>() != nullptr; }, [act] { act(window<I2CSetup>()); }};
}

inline Step inTyping(std::function<void(LCD1602Dialog *)> act)
{
    return {[] { return window<LCD1602Dialog>() != nullptr; }, [act] { act(window<LCD1602Dialog>()); }};
}

// Selects the entry of a list of the selection dialog that starts with `prefix`.
inline void pick(I2CSetup *setup, const char *list, const QString &prefix)
{
    QListWidget *l = child<QListWidget>(setup, list);
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->text().startsWith(prefix))
            l->setCurrentRow(i);
}

inline void click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

inline Step selectLine(int line)
{
    return inSetup([line](I2CSetup *s) {
        pick(s, "LineList", QString(" %1:").arg(line));
        click(s, "SelectButton");
    });
}

inline Step back()
{
    return inSetup([](I2CSetup *s) { click(s, "BackButton"); });
}

inline Step confirmDevice(const QString &entry)
{
    return inSetup([entry](I2CSetup *s) {
        pick(s, "DevList", entry);
        click(s, "SelectButton");
    });
}

inline Step exitButton()
{
    return inTyping([](LCD1602Dialog *w) { click(w, "ExitButton"); });
}

// The steps still to play; true once the last one has run.
inline QList<Step> script;
inline bool scriptDone = false;

// Started as soon as the application object is made.
inline void play()
{
    auto *timer = new QTimer(qApp);
    auto *started = new QElapsedTimer;
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, started] {
        if (!script.isEmpty() && script.first().ready()) {
            Step step = script.takeFirst();
            step.act();
            scriptDone = script.isEmpty();
        } else if (started->elapsed() > 60000) {
            // Stuck: end every dialog and the program rather than hang.
            fprintf(stderr, "user script stuck with %d steps left\n", int(script.size()));
            timer->stop();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
            QCoreApplication::exit(99);
        }
    });
    QObject::connect(timer, &QObject::destroyed, [started] { delete started; });
    timer->start(10);
}

// Runs the program's start-up with `steps` as the user and `arguments` on
// its command line, on an application object made as the program's main
// makes it; gives the exit status.
inline int run(QList<Step> steps, QList<QByteArray> arguments = {})
{
    script = steps;
    scriptDone = false;
    static char name[] = "lcd1602-typing";
    std::vector<char *> argv{name};
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = int(argv.size()) - 1;
    const CommandLine options(argc, argv.data());
    if (options.outcome() != CommandLine::Run)
        return options.finish();
    // Qt's own warnings go to standard error, as in the real program, not
    // into the test log on standard output where the program's messages are
    // looked for.
    QtMessageHandler testLog = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        fprintf(stderr, "%s\n", qPrintable(m));
    });
    int status;
    {
        QApplication app(argc, argv.data());
        play();
        status = startup::run(app, options);
    }
    qInstallMessageHandler(testLog);
    return status;
}

}  // namespace inprocess

#endif
