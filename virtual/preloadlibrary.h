// SPDX-License-Identifier: MIT
#ifndef PRELOADLIBRARY_H
#define PRELOADLIBRARY_H

#include <QString>
#include <QStringList>

// lcd1602-virtual's preload library (virtual/preload/), which goes into the
// program it runs ahead of umockdev's: beside this program in the build
// tree, or where it is installed with it, as LD_PRELOAD can name it. Empty,
// and *error says where it was looked for, when it is in neither place.
QString findPreloadLibrary(const QStringList &ownDirectories, QString *error);

// The directories where this program's own file is, whatever the current
// directory: as /proc/self/exe names it, and as the path that the kernel
// was given to start it gives it, made absolute. The two differ where
// /proc is not mounted (a bare chroot) or is the one of another root
// (a chroot with the machine's /proc). Empty where neither tells it.
QStringList programDirectories();

#endif
