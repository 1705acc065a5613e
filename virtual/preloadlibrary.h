// SPDX-License-Identifier: MIT
#ifndef PRELOADLIBRARY_H
#define PRELOADLIBRARY_H

#include <QString>

// lcd1602-virtual's preload library (virtual/preload/), which goes into the
// program it runs ahead of umockdev's: beside this program in the build
// tree, or where it is installed with it, as LD_PRELOAD can name it. Empty,
// and *error says where it was looked for, when it is in neither place.
QString findPreloadLibrary(const QString &ownDirectory, QString *error);

#endif
