// SPDX-License-Identifier: MIT
#include "preloadlibrary.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// LD_PRELOAD splits its list at blanks and colons and knows no escape: a
// library whose path holds either (a checkout at "/home/me/my lcd") is
// named by a descriptor of this program's that stays open for its whole
// run, which outlasts every process it starts.
QString preloadable(const QString &path)
{
    if (!path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char(':')))
        return path;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path;
    return QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(fd);
}

}  // namespace

QStringList programDirectories()
{
    QStringList directories;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        directories << QFileInfo(QFile::decodeName(path)).path();
    }
    // The path that execve() was given, relative to the current directory
    // then, which this program has not left.
    const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (started && realpath(started, path)) {
        const QString directory = QFileInfo(QFile::decodeName(path)).path();
        if (!directories.contains(directory))
            directories << directory;
    }
    return directories;
}

QString findPreloadLibrary(const QStringList &ownDirectories, QString *error)
{
    if (ownDirectories.isEmpty()) {
        *error = QStringLiteral("cannot find its preload library %1: the program's own location is not known "
                                "(neither /proc/self/exe nor the path it was started by tell it)")
                     .arg(QLatin1String(LCD_PRELOAD_NAME));
        return QString();
    }
    QString installed;
    for (const QString &directory : ownDirectories) {
        const QDir own(directory);
        const QString beside = own.absoluteFilePath(QLatin1String(LCD_PRELOAD_NAME));
        installed =
            QDir::cleanPath(own.absoluteFilePath(QLatin1String(LCD_PRELOAD_INSTALLED_DIR "/" LCD_PRELOAD_NAME)));
        for (const QString &candidate : {beside, installed})
            if (QFileInfo(candidate).isFile())
                return preloadable(candidate);
    }
    *error = QStringLiteral("cannot find its preload library %1 beside it or in %2")
                 .arg(QLatin1String(LCD_PRELOAD_NAME), QFileInfo(installed).path());
    return QString();
}
