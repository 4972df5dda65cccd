/*
 * Answers which OS version is running, who the user is and whether that user is an administrator.
 * Group ids come from running the id tool and parsing its output; names come from the system's
 * user and group databases. The administrator check gathers the ids once and derives the names
 * from that same list, so both describe the same groups.
 */
#include "platform/system_info.h"

#include "platform/process_runner.h"
#include "system_info_detail.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <vector>

namespace lumora::platform {

namespace {

// Zero means no override, so storing 0 brings back the real version and index 0 cannot be forced.
std::atomic<int> osVersionOverride{0};

constexpr qint64 kAdminGroupId = 80;

// As `id` prints them: digits only, no leading zero, so that "080" is not group 80.
bool isPlainDecimal(QByteArrayView piece)
{
    // Eighteen digits fit in a qint64, so the later toLongLong() cannot overflow.
    if (piece.isEmpty() || piece.size() > 18 || (piece.size() > 1 && piece.front() == '0'))
        return false;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

long bufferSizeFor(int sysconfName)
{
    const long suggested = sysconf(sysconfName);
    return suggested > 0 ? suggested : 16384;
}

} // namespace

// Maps 10.x to x, 11 to 16 and other major versions to 17: 10.15 gives 15, while 12 and 13 both
// give 17.
int osVersionIndex(const OsVersionTriple& version)
{
    if (version.major == 11)
        return 16;
    if (version.major == 10)
        return version.minor;
    return 17;
}

int osVersion()
{
    const int overridden = osVersionOverride.load();
    return overridden != 0 ? overridden : osVersionIndex(operatingSystemVersion());
}

void setOsVersionForTesting(int index)
{
    osVersionOverride.store(index);
}

QList<qint64> parseGroupIds(const QByteArray& idOutput)
{
    QByteArrayView text(idOutput);
    if (text.endsWith('\n'))
        text.chop(1);
    QList<qint64> ids;
    qsizetype start = 0;
    // For "20 80" the pieces start at 0 and 3, then start becomes 6 and passes the size of 5.
    // Doubled spaces and empty text yield empty pieces, which isPlainDecimal rejects.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(' ', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView piece = text.sliced(start, end - start);
        if (isPlainDecimal(piece))
            ids.append(piece.toLongLong());
        start = end + 1;
    }
    return ids;
}

QList<qint64> userGroupIds()
{
    const QString name = userName();
    const QStringList arguments =
        name.isEmpty() ? QStringList{QStringLiteral("-G")} : QStringList{QStringLiteral("-G"), name};
    const ProcessResult result = runProcess(QStringLiteral("/usr/bin/id"), arguments);
    if (!result.started)
        return {};
    return parseGroupIds(result.output);
}

QString userName()
{
    std::vector<char> buffer(static_cast<std::size_t>(bufferSizeFor(_SC_GETPW_R_SIZE_MAX)));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    // pw_name points into the local buffer, so it is copied into a QString before returning.
    return QString::fromLocal8Bit(found->pw_name);
}

QStringList groupNames(const QList<qint64>& groupIds)
{
    QStringList names;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSizeFor(_SC_GETGR_R_SIZE_MAX)));
    for (const qint64 id : groupIds) {
        // An id outside gid_t would wrap in the cast and name another group. Skipped ids leave no
        // gap, so names do not line up with groupIds by position.
        if (id < 0 || id > std::numeric_limits<gid_t>::max())
            continue;
        group entry{};
        group* found = nullptr;
        int error = 0;
        // Doubles the buffer while the entry does not fit, from 16384 up to 16 MiB at most; if it
        // still fails, the group is skipped.
        while ((error = getgrgid_r(static_cast<gid_t>(id), &entry, buffer.data(), buffer.size(), &found))
                   == ERANGE
               && buffer.size() < (std::size_t(1) << 24))
            buffer.resize(buffer.size() * 2);
        if (error == 0 && found && found->gr_name)
            names.append(QString::fromLocal8Bit(found->gr_name));
    }
    return names;
}

bool currentUserIsAdministrator()
{
    const QList<qint64> ids = userGroupIds();
    return isAdministrator(ids, groupNames(ids));
}

namespace detail {
bool isAdministratorByGroupId(const QList<qint64>& groupIds)
{
    return groupIds.contains(kAdminGroupId);
}
} // namespace detail

} // namespace lumora::platform
