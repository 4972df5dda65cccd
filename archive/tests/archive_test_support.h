#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lumora::test {

// A file of the tests' data folder.
QString testDataPath(const QString& relativePath);
// A program of the build (the generator, the stand-in `log`).
QString binaryPath(const QString& name);

// Compares `actual` with a golden file of the data folder and describes the first
// difference in `failure`. With LUMORA_REGENERATE_GOLDEN=1 it writes the golden file
// instead (and passes), so that a wanted change is one command and a reviewed diff.
bool matchesGolden(const QString& actual, const QString& goldenRelativePath, QString& failure);

bool writeFile(const QString& path, const QByteArray& content);
// Sets a file's (or a link's own) modification time.
bool setModificationTime(const QString& path, const QDateTime& time);

// Runs a program to its end; its exit status, or -1 when it could not start or crashed.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* errorOutput = nullptr);

} // namespace lumora::test

#define LUMORA_COMPARE_GOLDEN(actual, golden)                                                                \
    do {                                                                                                     \
        QString goldenFailure_;                                                                              \
        QVERIFY2(::lumora::test::matchesGolden((actual), (golden), goldenFailure_),                          \
                 qPrintable(goldenFailure_));                                                                \
    } while (false)
