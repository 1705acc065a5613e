// SPDX-License-Identifier: MIT
#include "expectation.h"

#include <QFile>

namespace {

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

}  // namespace

bool Expectation::parse(const QByteArray &text, const QStringList &keys, QString *error)
{
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString key = line.left(colon).trimmed();
        if (colon < 0 || !keys.contains(key)) {
            *error = colon < 0 ? QStringLiteral("line %1 is no 'key: value': %2").arg(n + 1).arg(line)
                               : QStringLiteral("line %1: the report has no key '%2'").arg(n + 1).arg(key);
            return false;
        }
        QString value = line.mid(colon + 1);
        if (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        const bool exact = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
        wanted.append({key, exact ? value.mid(1, value.size() - 2) : withoutTrailingBlanks(value), exact});
    }
    return true;
}

bool Expectation::read(const QString &path, const QStringList &keys, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return parse(text, keys, error);
}

QStringList Expectation::mismatches(const ReportEntries &shown) const
{
    QStringList lines;
    for (const Want &want : wanted) {
        for (const auto &[key, value] : shown) {
            if (key != want.key)
                continue;
            const QString got = want.exact ? value : withoutTrailingBlanks(value);
            if (got != want.value)
                lines << QStringLiteral("%1: got \"%2\", want \"%3\"").arg(key, got, want.value);
        }
    }
    return lines;
}
