/*
 * Runs a program to its end with a closed input and a given environment, and hands back its status
 * and both outputs.
 */
#include "program_run.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace lumora::test {

QProcessEnvironment standInEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TZ"_s, u"America/Chicago"_s);
    environment.remove(u"LUMORA_LOG_STORE_ROOT"_s);
    environment.remove(u"LUMORA_LOG_JOURNAL"_s);
    return environment;
}

void insertPairs(QProcessEnvironment& environment, const QStringList& pairs)
{
    // The second section runs to the end of the text, so a value may hold '=' itself: "A=b=c" sets
    // A to "b=c".
    for (const QString& pair : pairs)
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
}

ProgramRun runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ProgramRun result;
    if (!process.waitForStarted(-1))
        return result;
    // A program that reads its input meets the end at once instead of waiting for ever.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace lumora::test
