// SPDX-License-Identifier: MIT
#ifndef CHECKOPTIONS_H
#define CHECKOPTIONS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The options that decide a run and keep what it showed, beside --expect
// and --fail-on-violation:
//   --until EXPR            (repeatable) the run ends, passed, once the glass shows all of them
//   --fail-on EXPR          (repeatable) the run ends, failed, once the glass shows one
//   --expect-line LINE      (repeatable) a line of an --expect FILE, in order
//   --junit FILE            the verdicts as a JUnit XML file
//   --screenshot FILE@SECONDS   (repeatable) the glass at that time of the run
//   --screenshot-on-failure FILE  the glass at the first failure
struct CheckOptions {
    struct Picture {
        QByteArray file;
        int ms;             // since the run began
    };

    QStringList until;
    QStringList failOn;
    QStringList expectLines;
    QByteArray junitFile;
    QByteArray failureScreenshot;
    std::vector<Picture> pictures;

    static const QStringList &names();
    // Takes option `name` with `value` (`bytes` as given) when it is one
    // of these: true if it was, *error saying why a value is refused.
    bool take(const QString &name, const QString &value, const QByteArray &bytes, QString *error);
    // Takes --screenshot's value when it has an @SECONDS; false if not.
    bool takePicture(const QByteArray &value, QString *error);
    bool any() const { return !until.isEmpty() || !failOn.isEmpty(); }
};

#endif
