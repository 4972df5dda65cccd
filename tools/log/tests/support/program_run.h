#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumora::test {

// A finished program: its status (128 when it did not exit normally, -1 when it did not
// start) and both outputs.
struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The environment the stand-in's tests run it in: Chicago's time zone, and neither the
// store nor the journal pointed elsewhere.
QProcessEnvironment standInEnvironment();
// `pairs` ("NAME=value") set into `environment`.
void insertPairs(QProcessEnvironment& environment, const QStringList& pairs);
// Runs `program` with nothing on its input and waits for it to end.
ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& environment);

} // namespace lumora::test
