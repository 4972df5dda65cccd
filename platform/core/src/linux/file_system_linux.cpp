#include "file_system_detail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumora::platform::detail {

int statusAt(int folderFd, const char* name, ItemStatus& status)
{
    // statx is the only call that gives the birth time on Linux; file systems that keep
    // none leave STATX_BTIME out of the mask.
    struct statx x {};
    if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &x)
        != 0)
        return errno;
    status.mode = x.stx_mode;
    status.size = static_cast<off_t>(x.stx_size);
    status.accessTime =
        timespec{static_cast<time_t>(x.stx_atime.tv_sec), static_cast<long>(x.stx_atime.tv_nsec)};
    status.modificationTime =
        timespec{static_cast<time_t>(x.stx_mtime.tv_sec), static_cast<long>(x.stx_mtime.tv_nsec)};
    if (x.stx_mask & STATX_BTIME)
        status.birthTime =
            timespec{static_cast<time_t>(x.stx_btime.tv_sec), static_cast<long>(x.stx_btime.tv_nsec)};
    else
        status.birthTime.reset();
    return 0;
}

int copyFileData(int from, int to)
{
    // In the kernel, without a round trip through user memory; file systems that share
    // extents make it a clone. Some (and some kernels) refuse it: then a plain loop.
    for (;;) {
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            return errno;
        return copyByReadAndWrite(from, to);
    }
}

void startWriteBack(int fd, off_t offset, off_t length)
{
    (void)sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

} // namespace lumora::platform::detail
