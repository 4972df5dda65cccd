/*
 * Lists, reads, copies, writes and removes files and folders over POSIX descriptors and QSaveFile,
 * handing a failed system call back as a value, often with a sentence to show. Calls that take a
 * root and a relative path start in walkWithin, which yields an open parent folder and a name, and
 * then work on that name relative to the descriptor, so a path swapped meanwhile cannot lead them
 * elsewhere. Reads share openRegularFile, which settles what was opened from the descriptor
 * itself. Copier recurses through folder pairs and collects errors in the caller's CopyOutcome,
 * while listFolder spreads the status calls of large folders over threads.
 */
#include "platform/file_system.h"

#include "file_system_detail.h"
#include "platform/dates.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace lumora::platform {

namespace {

// Sole owner of a descriptor, with -1 for none. It moves but does not copy: two owners would close
// the same number twice, and the second close could hit a file another thread has opened since.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it; the caller must close it from then on, as
    // ReadableFile does.
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// O_DIRECTORY makes opening anything but a folder fail, and O_CLOEXEC keeps the descriptor out of
// spawned programs. Links are followed unless the caller adds O_NOFOLLOW.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

QString reason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString quoted(const QString& text)
{
    return u'\u201C' + text + u'\u201D';
}

QString folderOpenError(const QString& path, int error)
{
    return QStringLiteral("The folder %1 couldn\u2019t be opened: %2.").arg(quoted(path), reason(error));
}

QString linkNotFollowed(const QString& path)
{
    return QStringLiteral("%1 is a symbolic link, which is not followed.").arg(quoted(path));
}

// The result is rounded to what a double holds: near 10^9 seconds neighbouring values lie about
// 0.12 microseconds apart, so single nanoseconds are lost.
double referenceSeconds(const timespec& time)
{
    return static_cast<double>(time.tv_sec) - kReferenceDateUnixSeconds
           + static_cast<double>(time.tv_nsec) / 1e9;
}

FileAttributes attributesFrom(const QString& name, const detail::ItemStatus& status)
{
    FileAttributes attributes;
    attributes.name = name;
    attributes.size = static_cast<qint64>(status.size);
    attributes.modificationDate = referenceSeconds(status.modificationTime);
    // Not every file system records a birth time; without one, creationDate keeps its default.
    if (status.birthTime)
        attributes.creationDate = referenceSeconds(*status.birthTime);
    attributes.isRegularFile = S_ISREG(status.mode);
    attributes.isFolder = S_ISDIR(status.mode);
    attributes.isSymbolicLink = S_ISLNK(status.mode);
    return attributes;
}

// The names in an open folder; `error` is 0 or the errno of the failure. The folder's
// descriptor stays open for the caller.
std::vector<QByteArray> namesIn(int folderFd, int& error)
{
    std::vector<QByteArray> names;
    error = 0;
    // closedir also closes the descriptor its stream was made from, so the stream gets a
    // duplicate. Both share one read position, which is why the stream is rewound before reading:
    // an earlier pass over the same folder would have left it at the end.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = errno;
        return names;
    }
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        error = errno;
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before the call is what tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            // Saved before closedir can change it. The names read so far are still returned, so
            // callers must look at `error` before using them.
            error = errno;
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The bytes are copied because d_name belongs to the stream and the next readdir may
        // overwrite it.
        names.emplace_back(name.toByteArray());
    }
    ::closedir(dir);
    return names;
}

// The folder that holds the last component of `relativePath` inside `root`, opened
// without following a link on the way, and that component's name.
struct Walk {
    UniqueFd parent;
    QByteArray name;
    // Not empty when the walk failed. Callers test this and not `parent`, which is still open
    // after a path was refused for its components.
    QString error;
};

// For "b/c/d" under "/a" this opens /a, then b, then c, and returns c's descriptor with the name
// "d". The last component is neither opened nor looked up, so the caller decides what a missing
// item or a link there means.
Walk walkWithin(const QString& root, const QString& relativePath)
{
    Walk walk;
    // The root is opened without O_NOFOLLOW: it may itself be a link, and the rule against links
    // starts below it.
    walk.parent = UniqueFd(::open(QFile::encodeName(root).constData(), kFolderFlags));
    if (!walk.parent.valid()) {
        walk.error = folderOpenError(root, errno);
        return walk;
    }
    // Empty parts are dropped, so "/b//c/" walks like "b/c".
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    // A ".." would climb out of the root, and an empty path leaves no last component to return;
    // both are refused before anything below the root is opened.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) {
        walk.error = folderOpenError(root + u'/' + relativePath, EINVAL);
        return walk;
    }
    QString reached = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        reached += u'/' + parts[i];
        const QByteArray part = QFile::encodeName(parts[i]);
        const int fd = ::openat(walk.parent.get(), part.constData(), kFolderFlags | O_NOFOLLOW);
        if (fd < 0) {
            // The status call below may change errno, so the reason for the failed open is kept
            // first.
            const int error = errno;
            detail::ItemStatus status;
            // The errno for a refused link differs between systems, so the item is looked at again
            // to choose between the two messages.
            walk.error =
                detail::statusAt(walk.parent.get(), part.constData(), status) == 0 && S_ISLNK(status.mode)
                    ? linkNotFollowed(reached)
                    : folderOpenError(reached, error);
            walk.parent.reset();
            return walk;
        }
        // Assigning closes the folder before it, so one descriptor is held at a time however deep
        // the path goes.
        walk.parent = UniqueFd(fd);
    }
    walk.name = QFile::encodeName(parts.back());
    return walk;
}

// Copies one item and all it holds, reporting each failure and going on.
class Copier {
public:
    // Both arguments are kept by reference or pointer and must outlive the copier; a null `stop`
    // means the copy cannot be stopped.
    Copier(CopyOutcome& outcome, const std::atomic<bool>* stop) : outcome_(outcome), stop_(stop) {}

    // The folder descriptors and names do the work; the two paths serve the messages alone. The
    // status decides which helper runs, and copyFolder calls back here for its children.
    void copy(int fromFolder, const QByteArray& fromName, const QString& fromPath, int toFolder,
              const QByteArray& toName, const QString& toPath)
    {
        // Asked before an item is started, so a file already being copied is finished first.
        // Relaxed order is enough because the flag announces no other data.
        if (stop_ && stop_->load(std::memory_order_relaxed)) {
            outcome_.stopped = true;
            return;
        }
        detail::ItemStatus status;
        if (const int error = detail::statusAt(fromFolder, fromName.constData(), status)) {
            fail(fromPath, toPath, error);
            return;
        }
        if (S_ISLNK(status.mode))
            copyLink(fromFolder, fromName, fromPath, toFolder, toName, toPath, status);
        else if (S_ISDIR(status.mode))
            copyFolder(fromFolder, fromName, fromPath, toFolder, toName, toPath, status);
        else if (S_ISREG(status.mode))
            copyFile(fromFolder, fromName, fromPath, toFolder, toName, toPath, status);
        else
            outcome_.errors.append(
                QStringLiteral("%1 is not a file, folder or link and was not copied.").arg(quoted(fromPath)));
    }

private:
    // Records the failure and nothing more: the helper then returns, and copyFolder goes on with
    // the next sibling.
    void fail(const QString& fromPath, const QString& toPath, int error)
    {
        outcome_.errors.append(QStringLiteral("%1 couldn\u2019t be copied to %2: %3.")
                                   .arg(quoted(fromPath), quoted(toPath), reason(error)));
    }

    // For a link, `flags` must hold AT_SYMLINK_NOFOLLOW, or the times would be set on whatever it
    // points to.
    static void keepTimes(int folder, const QByteArray& name, const detail::ItemStatus& status, int flags)
    {
        const timespec times[2] = {status.accessTime, status.modificationTime};
        // A time that cannot be set leaves the copy's own; the content is what matters.
        (void)::utimensat(folder, name.constData(), times, flags);
    }

    void copyLink(int fromFolder, const QByteArray& fromName, const QString& fromPath, int toFolder,
                  const QByteArray& toName, const QString& toPath, const detail::ItemStatus& status)
    {
        // readlinkat cuts a long target without saying so, and only a result shorter than the
        // buffer proves it whole. A 10-byte target gets 11 bytes and returns 10. Had it grown to
        // 20, the call would fill all 11, the buffer would double to 22 and the next pass would
        // return 20.
        QByteArray target(static_cast<qsizetype>(status.size) + 1, Qt::Uninitialized);
        for (;;) {
            const ssize_t length = ::readlinkat(fromFolder, fromName.constData(), target.data(),
                                                static_cast<size_t>(target.size()));
            if (length < 0) {
                fail(fromPath, toPath, errno);
                return;
            }
            if (length < target.size()) {
                target.truncate(length);
                break;
            }
            // The link changed since its size was read.
            target.resize(target.size() * 2);
        }
        // The target text is copied as it stands, so a relative link resolves from its new place.
        // A name already taken makes this fail; nothing is replaced.
        if (::symlinkat(target.constData(), toFolder, toName.constData()) != 0) {
            fail(fromPath, toPath, errno);
            return;
        }
        keepTimes(toFolder, toName, status, AT_SYMLINK_NOFOLLOW);
    }

    void copyFolder(int fromFolder, const QByteArray& fromName, const QString& fromPath, int toFolder,
                    const QByteArray& toName, const QString& toPath, const detail::ItemStatus& status)
    {
        // O_NOFOLLOW matters although the status said folder: if a link has taken its place since,
        // the open fails instead of leaving the tree.
        const UniqueFd from(::openat(fromFolder, fromName.constData(), kFolderFlags | O_NOFOLLOW));
        if (!from.valid()) {
            fail(fromPath, toPath, errno);
            return;
        }
        int error = 0;
        // All names are read before the new folder is made, so a folder that cannot be listed
        // leaves no empty copy behind.
        const std::vector<QByteArray> names = namesIn(from.get(), error);
        if (error != 0) {
            fail(fromPath, toPath, error);
            return;
        }
        // Owner-only until it is filled, so that a read-only original can still be copied.
        if (::mkdirat(toFolder, toName.constData(), 0700) != 0) {
            fail(fromPath, toPath, errno);
            return;
        }
        const UniqueFd to(::openat(toFolder, toName.constData(), kFolderFlags | O_NOFOLLOW));
        if (!to.valid()) {
            fail(fromPath, toPath, errno);
            return;
        }
        for (const QByteArray& name : names) {
            const QString shown = QFile::decodeName(name);
            copy(from.get(), name, fromPath + u'/' + shown, to.get(), name, toPath + u'/' + shown);
            // A stopped copy returns before the mode and times are set, so the unfinished folder
            // stays owner-only.
            if (outcome_.stopped)
                return;
        }
        (void)::fchmod(to.get(), status.mode & 07777);
        // Set after the children, since creating them moves the folder's modification time.
        const timespec times[2] = {status.accessTime, status.modificationTime};
        (void)::futimens(to.get(), times);
    }

    void copyFile(int fromFolder, const QByteArray& fromName, const QString& fromPath, int toFolder,
                  const QByteArray& toName, const QString& toPath, const detail::ItemStatus& status)
    {
        // O_NONBLOCK: should the item have become a pipe since it was looked at, opening
        // it must not wait for a writer.
        const UniqueFd from(
            ::openat(fromFolder, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!from.valid()) {
            fail(fromPath, toPath, errno);
            return;
        }
        struct stat opened {};
        // The status is taken again from the open descriptor, because the name may have come to
        // mean another item since copy() looked at it.
        if (::fstat(from.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            fail(fromPath, toPath, EINVAL);
            return;
        }
        // O_EXCL refuses a name already taken, so no existing file is overwritten, and the removal
        // after a failed copy hits the file created here. It is owner-only until its content is
        // complete.
        const UniqueFd to(::openat(toFolder, toName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.valid()) {
            fail(fromPath, toPath, errno);
            return;
        }
        if (const int error = detail::copyFileData(from.get(), to.get())) {
            // Half a file would pass for the whole one in the archive.
            (void)::unlinkat(toFolder, toName.constData(), 0);
            fail(fromPath, toPath, error);
            return;
        }
        (void)::fchmod(to.get(), status.mode & 07777);
        // Written last, because writing the content would set a new modification time.
        const timespec times[2] = {status.accessTime, status.modificationTime};
        (void)::futimens(to.get(), times);
    }

    CopyOutcome& outcome_;
    const std::atomic<bool>* stop_;
};

} // namespace

// The fewest entries a share of a listing's statuses is worth a thread for.
constexpr std::size_t kEntriesPerStatusShare = 1024;

// Fails as a whole when the folder cannot be opened or read. Entries keep the order the system
// gave them; nothing is sorted here.
FolderListing listFolder(const QString& path, bool withAttributes)
{
    FolderListing listing;
    const UniqueFd folder(::open(QFile::encodeName(path).constData(), kFolderFlags));
    if (!folder.valid()) {
        listing.error = folderOpenError(path, errno);
        return listing;
    }
    int error = 0;
    const std::vector<QByteArray> names = namesIn(folder.get(), error);
    if (error != 0) {
        listing.error = folderOpenError(path, error);
        return listing;
    }
    // From here on a failed status marks its own entry, as when an item vanishes after its name
    // was read; the listing still counts as good.
    listing.ok = true;
    // Sized before any thread starts: the shares write to separate elements of a vector that no
    // longer moves, so they need no lock.
    listing.entries.resize(names.size());
    const auto fill = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            FolderEntry& entry = listing.entries[i];
            entry.name = QFile::decodeName(names[i]);
            if (!withAttributes)
                continue;
            detail::ItemStatus status;
            if (const int failure = detail::statusAt(folder.get(), names[i].constData(), status))
                entry.error = QStringLiteral("The attributes of %1 couldn\u2019t be read: %2.")
                                  .arg(quoted(path + u'/' + entry.name), reason(failure));
            else
                entry.attributes = attributesFrom(entry.name, status);
        }
    };
    // A status is a system call and a lookup in the kernel, most of what a large listing
    // costs: a large folder's are asked in a few shares at once, each entry in its own
    // place, so the listing is the same as one asked in order.
    const std::size_t shares =
        withAttributes
            ? std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u),
                                    std::max<std::size_t>(1, names.size() / kEntriesPerStatusShare))
            : 1;
    // A share's failure (memory running out) is rethrown here once every share has ended.
    std::vector<std::exception_ptr> failures(shares);
    // An exception that leaves a thread's function ends the program, so it is kept in the slot of
    // its share and handed to the calling thread.
    const auto share = [&](std::size_t index, std::size_t begin, std::size_t end) {
        try {
            fill(begin, end);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(shares);
    std::size_t rest = names.size(); // from here on, left to this thread
    // With 5000 names and at least four hardware threads there are four shares (5000 / 1024 = 4):
    // helpers start at 1250, 2500 and 3750, and this thread keeps 0 to 1249. With 2000 names there
    // is one share and the loop does not run.
    for (std::size_t index = 1; index < shares; ++index) {
        const std::size_t begin = names.size() * index / shares;
        try {
            helpers.emplace_back(share, index, begin, names.size() * (index + 1) / shares);
        } catch (const std::system_error&) {
            // If the second of three helpers cannot start in that example, `rest` becomes 2500 and
            // this thread also fills 2500 to 4999.
            rest = begin; // no thread to be had: this one takes the shares not started
            break;
        }
    }
    share(0, 0, names.size() / shares);
    // When all helpers started, `rest` is still names.size() and this range is empty.
    share(0, rest, names.size());
    // Joined before anything is rethrown: the helpers use locals of this call, and destroying a
    // thread that is still joinable ends the program.
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return listing;
}

std::optional<FileAttributes> fileAttributes(const QString& path, QString* error)
{
    detail::ItemStatus status;
    if (const int failure = detail::statusAt(AT_FDCWD, QFile::encodeName(path).constData(), status)) {
        if (error)
            *error = QStringLiteral("The attributes of %1 couldn\u2019t be read: %2.")
                         .arg(quoted(path), reason(failure));
        return std::nullopt;
    }
    // The name is what follows the last slash: "/a/b" gives "b", "b" stays "b", and a path that
    // ends in a slash gives an empty name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return attributesFrom(slash < 0 ? path : path.mid(slash + 1), status);
}

// stat follows links, so a link to a folder counts as one here, whereas itemKindWithin reports the
// link.
bool isFolder(const QString& path)
{
    struct stat status {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
           && S_ISDIR(status.st_mode);
}

ReadableItem readableItem(const QString& path)
{
    ReadableItem item;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (path.isEmpty() || ::stat(name.constData(), &status) != 0) {
        // An empty path never reaches stat, so errno would be stale; it is treated like a missing
        // item.
        const int failure = path.isEmpty() ? ENOENT : errno;
        // A folder on the way that may not be entered hides what is there: that is no
        // missing item but one that cannot be read.
        if (failure != ENOENT && failure != ENOTDIR) {
            item.kind = ItemKind::Other;
            item.unreadable = reason(failure);
        }
        return item;
    }
    if (S_ISDIR(status.st_mode))
        item.kind = ItemKind::Folder;
    else if (S_ISREG(status.st_mode))
        item.kind = ItemKind::File;
    else {
        item.kind = ItemKind::Other;
        return item;
    }
    // Opened, not asked with access(): opening checks the rights the reader really has. A
    // folder must also be entered, which opening "." inside it asks.
    const int flags = item.kind == ItemKind::Folder ? kFolderFlags : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // The open may still meet a pipe that took the file's place, and O_NONBLOCK keeps it from
    // waiting for a writer.
    const UniqueFd opened(::open(name.constData(), flags));
    if (!opened.valid()) {
        item.unreadable = reason(errno);
        return item;
    }
    if (item.kind == ItemKind::Folder) {
        const UniqueFd entered(::openat(opened.get(), ".", kFolderFlags));
        if (!entered.valid())
            item.unreadable = reason(errno);
    }
    return item;
}

// A walk that fails for whatever reason, be it a link on the way or a folder that may not be
// entered, also reads as Missing. A link as the last component is reported, not followed.
ItemKind itemKindWithin(const QString& root, const QString& relativePath)
{
    const Walk walk = walkWithin(root, relativePath);
    if (!walk.error.isEmpty())
        return ItemKind::Missing;
    detail::ItemStatus status;
    if (detail::statusAt(walk.parent.get(), walk.name.constData(), status) != 0)
        return ItemKind::Missing;
    if (S_ISLNK(status.mode))
        return ItemKind::SymbolicLink;
    if (S_ISDIR(status.mode))
        return ItemKind::Folder;
    if (S_ISREG(status.mode))
        return ItemKind::File;
    return ItemKind::Other;
}

// Gives names alone, with no attributes, and refuses a link in the last place as well as on the
// way.
FolderListing listFolderWithin(const QString& root, const QString& relativePath)
{
    FolderListing listing;
    const Walk walk = walkWithin(root, relativePath);
    if (!walk.error.isEmpty()) {
        listing.error = walk.error;
        return listing;
    }
    const QString path = root + u'/' + relativePath;
    const UniqueFd folder(::openat(walk.parent.get(), walk.name.constData(), kFolderFlags | O_NOFOLLOW));
    if (!folder.valid()) {
        const int error = errno;
        detail::ItemStatus status;
        listing.error =
            detail::statusAt(walk.parent.get(), walk.name.constData(), status) == 0 && S_ISLNK(status.mode)
                ? linkNotFollowed(path)
                : folderOpenError(path, error);
        return listing;
    }
    int error = 0;
    const std::vector<QByteArray> names = namesIn(folder.get(), error);
    if (error != 0) {
        listing.error = folderOpenError(path, error);
        return listing;
    }
    listing.ok = true;
    for (const QByteArray& name : names)
        listing.entries.push_back(FolderEntry{QFile::decodeName(name), std::nullopt, {}});
    return listing;
}

namespace {

// 8 MiB, that is 8388608 bytes.
constexpr qint64 kWriteBehindBytes = 8 << 20;

} // namespace

// The file must be open, placed where writing is to begin, and outlive this device. Counting
// starts at its current position, so data already in it is not handed on for write-back.
WriteBehindDevice::WriteBehindDevice(QFileDevice& file)
    : file_(file),
      started_(file.pos()),
      written_(file.pos())
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 WriteBehindDevice::readData(char* /*data*/, qint64 /*maxSize*/)
{
    return -1;
}

qint64 WriteBehindDevice::writeData(const char* data, qint64 size)
{
    const qint64 written = file_.write(data, size);
    if (written < 0) {
        setErrorString(file_.errorString());
        return -1;
    }
    written_ += written;
    // The flush comes first because bytes still in the file's own buffer are not yet known to the
    // descriptor. With writes of 3 MiB from position 0, the third reaches 9 MiB and hands over 0
    // to 9; the next range starts at 9. If the flush fails, `started_` stays and a later write
    // tries the longer range.
    if (written_ - started_ >= kWriteBehindBytes && file_.flush() && file_.handle() >= 0) {
        detail::startWriteBack(file_.handle(), static_cast<off_t>(started_),
                               static_cast<off_t>(written_ - started_));
        started_ = written_;
    }
    return written;
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile would report a folder in the way only as a failed rename, after writing.
    const QFileInfo target(path);
    if (target.isDir() && !target.isSymLink())
        return QStringLiteral("a folder of that name is in the way");
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure at any of
    // these steps leaves the old content in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> writeFileAtomically(const QString& path, std::span<const std::string_view> pieces)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (const std::string_view piece : pieces) {
        const auto size = static_cast<qint64>(piece.size());
        // Returning without commit() makes QSaveFile discard what was written so far, and the
        // destination is untouched.
        if (file.write(piece.data(), size) != size)
            return file.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

namespace {

QString unreadableFile(const QString& path, int failure)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return QStringLiteral("The file %1 couldn\u2019t be read: %2.")
        .arg(quoted(path.mid(slash + 1)), reason(failure));
}

// Opens the regular file at `path` for reading and gives its size, or the errno of the failure.
int openRegularFile(const QString& path, UniqueFd& file, off_t& size)
{
    // O_NONBLOCK lets the open of a pipe return at once, so that the type check below can refuse
    // it instead of the caller hanging.
    file = UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return errno;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return errno;
    // Opening a folder for reading succeeds, so it has to be refused here, with an error that
    // names the cause.
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    size = std::max<off_t>(status.st_size, 0);
    return 0;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, QString* error)
{
    const auto failed = [&](int failure) -> std::optional<QByteArray> {
        if (error)
            *error = unreadableFile(path, failure);
        return std::nullopt;
    };
    UniqueFd file;
    off_t size = 0;
    if (const int failure = openRegularFile(path, file, size); failure != 0)
        return failed(failure);
    // Sized from the status, one byte over, so that a whole file is read into place and its
    // end seen in the same pass; a file that grows meanwhile is read to its new end.
    QByteArray content;
    // For 100 bytes the buffer has 101: one read fills 100 and the next, with one byte of room,
    // returns 0. If the file has grown to 150, the buffer fills up and doubles to 202. The extra
    // byte also keeps the size above zero, so doubling works for a file that reports no size.
    content.resize(static_cast<qsizetype>(size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == content.size())
            content.resize(content.size() * 2);
        const ssize_t got =
            ::read(file.get(), content.data() + filled, static_cast<size_t>(content.size() - filled));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        filled += got;
    }
    content.truncate(filled);
    return content;
}

std::optional<ReadableFile> ReadableFile::open(const QString& path, QString* error)
{
    UniqueFd file;
    off_t size = 0;
    if (const int failure = openRegularFile(path, file, size); failure != 0) {
        if (error)
            *error = unreadableFile(path, failure);
        return std::nullopt;
    }
    // The descriptor passes to the new object, which closes it. The size is the one seen at
    // opening and does not follow later changes.
    return ReadableFile(file.release(), static_cast<qint64>(size), path);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      path_(std::move(other.path_))
{}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept
{
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadableFile::~ReadableFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns fewer bytes than asked when the file ends first, and -1 on failure, when `into` may
// already be partly filled. pread takes its own offset and leaves the descriptor's position alone,
// so several threads may read through one object.
qint64 ReadableFile::readAt(qint64 offset, char* into, qint64 size, QString* error) const
{
    qint64 filled = 0;
    while (filled < size) {
        const ssize_t got = ::pread(fd_, into + filled, static_cast<size_t>(size - filled),
                                    static_cast<off_t>(offset + filled));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = unreadableFile(path_, errno);
            return -1;
        }
        filled += got;
    }
    return filled;
}

// Makes one level: the parent must exist, and a folder already there is a failure. The process's
// umask narrows the mode.
std::optional<QString> createFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return std::nullopt;
    return QStringLiteral("The folder %1 couldn\u2019t be created: %2.").arg(quoted(path), reason(errno));
}

bool removeTree(const QString& path)
{
    // Children before their folder; FTW_PHYS reports a link as itself.
    const auto removeOne = [](const char* item, const struct stat*, int, struct FTW*) {
        // remove() deletes empty folders as well as files. A nonzero result ends the walk, so the
        // first failure leaves the rest of the tree in place.
        return ::remove(item) == 0 ? 0 : -1;
    };
    // The walk holds at most 16 descriptors for its levels, and FTW_MOUNT keeps it on the file
    // system it started on.
    return ::nftw(QFile::encodeName(path).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

CopyOutcome copyItemWithin(const QString& root, const QString& relativePath, const QString& destination,
                           const std::atomic<bool>* stop)
{
    CopyOutcome outcome;
    const QString fromPath = root + u'/' + relativePath;
    Walk walk = walkWithin(root, relativePath);
    if (!walk.error.isEmpty()) {
        outcome.errors.append(walk.error);
        return outcome;
    }
    const qsizetype slash = destination.lastIndexOf(u'/');
    // "out" gives ".", "/out" gives "/", and "/x/out" gives "/x". A destination ending in a slash
    // leaves an empty name and is refused below.
    const QString parentPath = slash < 0    ? QStringLiteral(".")
                               : slash == 0 ? QStringLiteral("/")
                                            : destination.left(slash);
    const QByteArray destinationName = QFile::encodeName(destination.mid(slash + 1));
    const UniqueFd parent(::open(QFile::encodeName(parentPath).constData(), kFolderFlags));
    // Kept now, since building the message makes calls that can change errno.
    const int openError = parent.valid() ? 0 : errno;
    Copier copier(outcome, stop);
    if (!parent.valid() || destinationName.isEmpty()) {
        outcome.errors.append(
            QStringLiteral("%1 couldn\u2019t be copied to %2: %3.")
                .arg(quoted(fromPath), quoted(destination), reason(parent.valid() ? EINVAL : openError)));
        return outcome;
    }
    copier.copy(walk.parent.get(), walk.name, fromPath, parent.get(), destinationName, destination);
    return outcome;
}

namespace detail {

// Copies from the current position of `from` to its end and returns 0 or the errno. Both
// descriptors stay open and belong to the caller.
int copyByReadAndWrite(int from, int to)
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
        // write may take less than it was given: if 40000 of 65536 bytes go out, the next pass
        // writes the remaining 25536 from there. Reading on at once would drop them.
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

} // namespace detail

} // namespace lumora::platform
