/*
 * Turns entries written as export text into a binary journal file. exportField frames one field,
 * exportEntry joins six of them, and makeJournalFile passes the text to systemd-journal-remote
 * through a temporary file beside the target.
 */
#include "journal_files/journal_files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace lumora::test {

QByteArray littleEndianLength(quint64 size)
{
    QByteArray out;
    // Least significant byte first whatever the host's byte order: 258 gives 02 01, then six zero
    // bytes.
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((size >> (8 * i)) & 0xFF);
    return out;
}

QByteArray exportField(const QByteArray& name, const QByteArray& value)
{
    if (!value.contains('\n'))
        return name + '=' + value + '\n';
    return name + '\n' + littleEndianLength(static_cast<quint64>(value.size())) + value + '\n';
}

QByteArray exportEntry(qint64 micros, const QByteArray& message)
{
    // The monotonic time only needs to grow with the realtime within one boot.
    const qint64 monotonic = 5000000 + (micros - kJournalBase);
    // An entry at kJournalBase gets 5000000; one five seconds or more before it is held at 1, so
    // the value stays positive.
    return exportField("__REALTIME_TIMESTAMP", QByteArray::number(micros))
           + exportField("__MONOTONIC_TIMESTAMP", QByteArray::number(monotonic > 0 ? monotonic : 1))
           + exportField("_BOOT_ID", "0123456789abcdef0123456789abcdef") + exportField("MESSAGE", message)
           + exportField("PRIORITY", "5") + exportField("SYSLOG_IDENTIFIER", "tester") + '\n';
}

QString journalRemotePath()
{
    // Given these folders, findExecutable searches them alone and not PATH.
    return QStandardPaths::findExecutable(
        u"systemd-journal-remote"_s, {u"/usr/lib/systemd"_s, u"/lib/systemd"_s, u"/usr/libexec/systemd"_s});
}

bool makeJournalFile(const QString& path, const QByteArray& exportText)
{
    const QString source = path + u".export"_s;
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(exportText) != exportText.size())
        return false;
    // Closing flushes QFile's buffer, so the child process reads the complete text.
    file.close();
    QProcess remote;
    remote.start(journalRemotePath(), {u"--output="_s + path, source});
    const bool made =
        remote.waitForFinished(-1) && remote.exitStatus() == QProcess::NormalExit && remote.exitCode() == 0;
    if (!made)
        qWarning() << "systemd-journal-remote:" << remote.readAllStandardError();
    QFile::remove(source);
    return made && QFile::exists(path);
}

} // namespace lumora::test
