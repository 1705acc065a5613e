// SPDX-License-Identifier: MIT
#include "qtstart.h"

#include <QByteArray>
#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace displayserver {

namespace {

// One held message, with the category that Qt gave it.
struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Qt's message handler is a plain function: what it needs lives here,
// for the one guard that the program makes before its application object.
struct GuardState {
    std::string program, server, advice;
    QList<Held> held;
    QtMessageHandler previous = nullptr;
};

GuardState *state = nullptr;

// Qt's reason, in its own words: the first message it gave before giving
// up ("could not connect to display :0.7"), or else the first line of the
// fatal one.
QString reason(const QString &fatal)
{
    for (const Held &message : state->held) {
        const QString text = message.text.trimmed();
        if (!text.isEmpty())
            return text;
    }
    return fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s: cannot open windows on %s (Qt: %s): %s\n", state->program.c_str(),
                state->server.c_str(), qPrintable(reason(text)), state->advice.c_str());
        fflush(stderr);
        _exit(1);
    }
    state->held.append({type, QByteArray(context.category ? context.category : "default"), text});
}

}  // namespace

StartGuard::StartGuard(const std::string &program, const std::string &server, const std::string &advice)
{
    state = new GuardState{program, server, advice, {}, nullptr};
    state->previous = qInstallMessageHandler(hold);
}

StartGuard::~StartGuard()
{
    release();
}

void StartGuard::release()
{
    if (!active)
        return;
    active = false;
    qInstallMessageHandler(state->previous);
    for (const Held &message : state->held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    delete state;
    state = nullptr;
}

}  // namespace displayserver
