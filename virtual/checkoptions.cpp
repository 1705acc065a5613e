// SPDX-License-Identifier: MIT
#include "checkoptions.h"

#include <climits>

namespace {

// Sorts the options that decide a run into their lists and file names, and --screenshot values
// with a time into pictures. The limit is the whole seconds whose milliseconds fit an int,
// 2147483.
constexpr double MAX_SECONDS = INT_MAX / 1000;

}  // namespace

const QStringList &CheckOptions::names()
{
    static const QStringList all{"--until", "--fail-on", "--expect-line", "--junit", "--screenshot-on-failure"};
    return all;
}

bool CheckOptions::take(const QString &name, const QString &value, const QByteArray &bytes, QString *error)
{
    if (name == QLatin1String("--until"))
        until << value;
    else if (name == QLatin1String("--fail-on"))
        failOn << value;
    else if (name == QLatin1String("--expect-line"))
        expectLines << value;
    else if (name == QLatin1String("--junit"))
        junitFile = bytes;
    else if (name == QLatin1String("--screenshot-on-failure"))
        failureScreenshot = bytes;
    else
        return false;
    // An empty value still counts as taken: the result is true and only *error tells of the
    // refusal.
    if (value.isEmpty())
        *error = QStringLiteral("option '%1' needs a value").arg(name);
    return true;
}

bool CheckOptions::takePicture(const QByteArray &value, QString *error)
{
    const int at = value.lastIndexOf('@');
    bool ok = false;
    const double seconds = at < 0 ? 0 : value.mid(at + 1).toDouble(&ok);
    if (!ok)
        return false;
    if (at == 0 || seconds < 0 || seconds > MAX_SECONDS)
        *error = QStringLiteral("bad screenshot '%1': give FILE@SECONDS, 0 to %2 seconds")
                     .arg(QString::fromLocal8Bit(value))
                     .arg(MAX_SECONDS);
    else
        pictures.push_back({value.left(at), int(seconds * 1000)});
    return true;
}
