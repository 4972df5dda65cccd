#pragma once

#include <golden/golden.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lumora::test {

// A file of the tests' data folder.
QString testDataPath(const QString& relativePath);
// A program of the build (the generator, the stand-in `log`).
QString binaryPath(const QString& name);

bool writeFile(const QString& path, const QByteArray& content);
// Sets a file's (or a link's own) modification time.
bool setModificationTime(const QString& path, const QDateTime& time);

// Runs a program to its end; its exit status, or -1 when it could not start or crashed.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* errorOutput = nullptr);

} // namespace lumora::test

// Compares `actual` with a golden file of the data folder.
#define LUMORA_COMPARE_GOLDEN(actual, golden)                                                                \
    LUMORA_COMPARE_GOLDEN_FILE((actual), ::lumora::test::testDataPath(golden))
