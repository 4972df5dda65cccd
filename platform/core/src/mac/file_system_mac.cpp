#include "file_system_detail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumora::platform::detail {

int statusAt(int folderFd, const char* name, ItemStatus& status)
{
    struct stat s {};
    if (fstatat(folderFd, name, &s, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    status.mode = s.st_mode;
    status.size = s.st_size;
    status.accessTime = s.st_atimespec;
    status.modificationTime = s.st_mtimespec;
    status.birthTime = s.st_birthtimespec;
    return 0;
}

int copyFileData(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

} // namespace lumora::platform::detail
