#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

namespace lumora::testing {

// Whether this run writes the golden files instead of comparing with them.
bool regeneratingGoldenFiles();

// Compares `actual` with the golden file at `path`; with LUMORA_REGENERATE_GOLDEN=1 it writes
// `actual` there instead. On a mismatch `failure` names the file and the first line that
// differs, with the lines around it from both sides.
[[nodiscard]] bool matchesGoldenFile(const QByteArray& actual, const QString& path, QString& failure);

// The first difference of two texts as matchesGoldenFile() tells it; empty when equal.
QString firstDifference(const QByteArray& expected, const QByteArray& actual);

} // namespace lumora::testing

// Fails the test with the first difference when `actual` (bytes or a QString) is not the
// golden file at `path`.
#define LUMORA_COMPARE_GOLDEN_FILE(actual, path)                                                             \
    do {                                                                                                     \
        QString goldenFailure_;                                                                              \
        QVERIFY2(::lumora::testing::matchesGoldenFile(::lumora::testing::goldenBytes(actual), (path),        \
                                                      goldenFailure_),                                       \
                 qPrintable(goldenFailure_));                                                                \
    } while (false)

namespace lumora::testing {
inline QByteArray goldenBytes(const QByteArray& bytes)
{
    return bytes;
}
inline QByteArray goldenBytes(const QString& text)
{
    return text.toUtf8();
}
} // namespace lumora::testing
