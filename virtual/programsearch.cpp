// SPDX-License-Identifier: MIT
#include "programsearch.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sought only when the command line gives no command: beside this program, then in the directory
// above, then on PATH.
const char *const TYPING_TOOL = "lcd1602-typing";

// Whether the path is an executable file, for the current user.
bool isExecutableFile(const QByteArray &path)
{
    struct stat st;
    // A directory commonly carries execute permission too, so access() alone would accept one;
    // stat() follows links, so a link to an executable file counts.
    return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && access(path.constData(), X_OK) == 0;
}

// The first executable file of that name in a directory on PATH, or none.
QByteArray onPath(const QByteArray &name)
{
    for (const QByteArray &directory : qgetenv("PATH").split(':')) {
        // An empty entry, as in "/bin::/usr/bin", would make the candidate "/name", a file in the
        // root directory.
        if (directory.isEmpty())
            continue;
        const QByteArray candidate = directory + '/' + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QByteArray();
}

}  // namespace

// *status is NOT_FOUND even when the search succeeds, so only an empty return tells of failure;
// *error is left untouched on success.
QByteArray findChildProgram(const QList<QByteArray> &command, const QString &ownDirectory, QString *error,
                            int *status)
{
    *status = NOT_FOUND;
    if (!command.isEmpty()) {
        const QByteArray &program = command.first();
        const QString shown = QFile::decodeName(program);
        if (!program.contains('/')) {
            const QByteArray found = onPath(program);
            if (found.isEmpty())
                *error = QStringLiteral("cannot find the program '%1' on PATH").arg(shown);
            return found;
        }
        if (isExecutableFile(program))
            return program;
        struct stat st;
        // This second stat() only picks the error: a path that exists gives CANNOT_START, while
        // one that stat() cannot reach for whatever reason stays NOT_FOUND.
        if (stat(program.constData(), &st) == 0) {
            // There, but a directory or without execute permission.
            *error = QStringLiteral("'%1' is not an executable program").arg(shown);
            *status = CANNOT_START;
        } else {
            *error = QStringLiteral("cannot find the program '%1'").arg(shown);
        }
        return QByteArray();
    }
    QDir own(ownDirectory);
    // cleanPath() resolves the ".." in the text alone: "/opt/lcd/bin/.." becomes "/opt/lcd", even
    // where bin is a link to elsewhere.
    QString parent = QDir::cleanPath(own.absoluteFilePath(QStringLiteral("..")));
    for (const QString &dir : {own.absolutePath(), parent}) {
        const QByteArray candidate = QFile::encodeName(QDir(dir).absoluteFilePath(QLatin1String(TYPING_TOOL)));
        if (isExecutableFile(candidate))
            return candidate;
    }
    const QByteArray found = onPath(TYPING_TOOL);
    if (found.isEmpty())
        *error = QStringLiteral("cannot find %1 in %2, in %3 or on PATH; name the program to run after '--'")
                     .arg(QLatin1String(TYPING_TOOL), own.absolutePath(), parent);
    return found;
}
