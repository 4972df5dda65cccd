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
    return copyByReadAndWrite(from, to);
}

void startWriteBack(int /*fd*/, off_t /*offset*/, off_t /*length*/)
{
    // macOS has no request to start writing a range without waiting for it.
}

} // namespace lumora::platform::detail
