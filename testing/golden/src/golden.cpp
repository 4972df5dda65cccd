/*
 * An empty difference text stands for equality: matchesGoldenFile() reads the stored bytes, hands
 * both sides to firstDifference() and fails only when text comes back. The environment is read on
 * each call, so one process can switch between writing and comparing. `failure` is set only on the
 * paths that return false.
 */
#include "golden/golden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace lumora::testing {

namespace {

constexpr qsizetype kContextLines = 2;

QString lineAt(const QList<QByteArray>& lines, qsizetype i)
{
    return i < lines.size() ? QString::fromUtf8(lines.at(i)) : QStringLiteral("<end of file>");
}

} // namespace

bool regeneratingGoldenFiles()
{
    return qEnvironmentVariableIntValue("LUMORA_REGENERATE_GOLDEN") == 1;
}

QString firstDifference(const QByteArray& expected, const QByteArray& actual)
{
    if (expected == actual)
        return {};
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    qsizetype first = 0;
    while (first < want.size() && first < got.size() && want.at(first) == got.at(first))
        ++first;
    QString text = QStringLiteral("first difference at line %1:\n").arg(first + 1);
    const qsizetype from = std::max<qsizetype>(0, first - kContextLines);
    for (qsizetype i = from; i < first; ++i)
        text += QStringLiteral("    %1\n").arg(lineAt(want, i));
    // Lines are paired by index and not realigned, so after an inserted line the following ones
    // differ too.
    for (qsizetype i = first; i <= first + kContextLines && i < want.size(); ++i)
        text += QStringLiteral("  - %1\n").arg(lineAt(want, i));
    if (first >= want.size())
        text += QStringLiteral("  - <end of file>\n");
    for (qsizetype i = first; i <= first + kContextLines && i < got.size(); ++i)
        text += QStringLiteral("  + %1\n").arg(lineAt(got, i));
    if (first >= got.size())
        text += QStringLiteral("  + <end of file>\n");
    return text;
}

bool matchesGoldenFile(const QByteArray& actual, const QString& path, QString& failure)
{
    if (regeneratingGoldenFiles()) {
        // QFile creates no folders, so the path's folder must exist before open().
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(actual) != actual.size()) {
            failure = QStringLiteral("cannot write the golden file %1: %2").arg(path, out.errorString());
            return false;
        }
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("no golden file %1 (scripts/regenerate-golden writes it)").arg(path);
        return false;
    }
    const QString difference = firstDifference(file.readAll(), actual);
    if (difference.isEmpty())
        return true;
    // Both values go in with one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    failure = QStringLiteral("%1 (- golden, + actual; scripts/regenerate-golden rewrites it on purpose), %2")
                  .arg(path, difference);
    return false;
}

} // namespace lumora::testing
