#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>

namespace lumora::platform::detail {

// One item's status as the file system keeps it, the item itself (a link not followed).
struct ItemStatus {
    mode_t mode = 0;
    off_t size = 0;
    timespec accessTime{};
    timespec modificationTime{};
    std::optional<timespec> birthTime;
};

// 0, or the errno of the failure.
int statusAt(int folderFd, const char* name, ItemStatus& status);

// Copies the whole content of `from` to `to` (both open, `to` empty); 0 or an errno.
int copyFileData(int from, int to);

// The same through user memory, from the current offsets on: every system's fallback.
int copyByReadAndWrite(int from, int to);

// Asks for the dirty pages of [offset, offset + length) of `fd` to be written, without
// waiting; a hint whose failure changes nothing.
void startWriteBack(int fd, off_t offset, off_t length);

} // namespace lumora::platform::detail
