// SPDX-License-Identifier: MIT
#include "preloadlibrary.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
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

QString findPreloadLibrary(const QString &ownDirectory, QString *error)
{
    const QDir own(ownDirectory);
    const QString beside = own.absoluteFilePath(QLatin1String(LCD_PRELOAD_NAME));
    const QString installed =
        QDir::cleanPath(own.absoluteFilePath(QLatin1String(LCD_PRELOAD_INSTALLED_DIR "/" LCD_PRELOAD_NAME)));
    for (const QString &candidate : {beside, installed})
        if (QFileInfo(candidate).isFile())
            return preloadable(candidate);
    *error = QStringLiteral("cannot find its preload library %1 beside it or in %2")
                 .arg(QLatin1String(LCD_PRELOAD_NAME), QFileInfo(installed).path());
    return QString();
}
