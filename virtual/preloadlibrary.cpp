// SPDX-License-Identifier: MIT
#include "preloadlibrary.h"

#include <QDir>
#include <QFileInfo>

// Tries a regular file beside the program first, then the installed path; *error is written only
// when both fail, so callers test the returned string.
QString findPreloadLibrary(const QString &ownDirectory, QString *error)
{
    const QDir own(ownDirectory);
    const QString beside = own.absoluteFilePath(QLatin1String(LCD_PRELOAD_NAME));
    // A relative LCD_PRELOAD_INSTALLED_DIR resolves against ownDirectory, an absolute one stands
    // as it is.
    const QString installed =
        QDir::cleanPath(own.absoluteFilePath(QLatin1String(LCD_PRELOAD_INSTALLED_DIR "/" LCD_PRELOAD_NAME)));
    for (const QString &candidate : {beside, installed})
        if (QFileInfo(candidate).isFile())
            return candidate;
    *error = QStringLiteral("cannot find its preload library %1 beside it or in %2")
                 .arg(QLatin1String(LCD_PRELOAD_NAME), QFileInfo(installed).path());
    return QString();
}
