#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform {

// The file services a logarchive is read and built with. Nothing here follows a symbolic
// link that it meets inside a folder it walks: a link is an item of its own. Failures come
// back as short descriptions in the platform's words, never as exceptions.

// What the file system tells of one item, the item itself (a link is not followed).
struct FileAttributes {
    QString name;
    qint64 size = 0;
    // Seconds since 2001-01-01 00:00:00 UTC. No creation date where the file system
    // keeps no birth time.
    std::optional<double> creationDate;
    std::optional<double> modificationDate;
    bool isRegularFile = false;
    bool isFolder = false;
    bool isSymbolicLink = false;
};

// One entry of a folder listed with its attributes: those, or why they could not be had.
struct FolderEntry {
    QString name;
    std::optional<FileAttributes> attributes;
    QString error;
};

struct FolderListing {
    bool ok = false;
    QString error; // when not ok
    // In the order the file system lists them; "." and ".." left out, hidden entries kept.
    std::vector<FolderEntry> entries;
};

// The entries directly in `path`, each with its attributes when `withAttributes`.
[[nodiscard]] FolderListing listFolder(const QString& path, bool withAttributes);
// The attributes of `path` itself; no value and `error` set on failure.
[[nodiscard]] std::optional<FileAttributes> fileAttributes(const QString& path, QString* error = nullptr);

// Whether `path` is a folder, following a link there (as the live store's paths may be
// links on some systems); false for anything missing or unreadable.
[[nodiscard]] bool isFolder(const QString& path);

enum class ItemKind { Missing, File, Folder, SymbolicLink, Other };

// What a path handed over by the user is, a link followed as the user meant it: Missing,
// File, Folder or Other (a pipe, a device), and why it cannot be read when that is so (a
// folder must open for listing, a file for reading; nothing is read and no pipe opened).
struct ReadableItem {
    ItemKind kind = ItemKind::Missing;
    QString unreadable; // empty when readable; the reason in the platform's words
};
[[nodiscard]] ReadableItem readableItem(const QString& path);

// What `relativePath` inside `root` is, no link followed on the way (a link on the way
// makes it Missing; so does any failure).
[[nodiscard]] ItemKind itemKindWithin(const QString& root, const QString& relativePath);
// The names directly in `relativePath` inside `root`, no link followed on the way.
[[nodiscard]] FolderListing listFolderWithin(const QString& root, const QString& relativePath);

// The whole content of the regular file at `path` (a link to one is followed, as any reader
// of a file does). No value, and `error` set, for anything else: a folder, a pipe (which is
// never waited on), a file that cannot be read.
[[nodiscard]] std::optional<QByteArray> readRegularFile(const QString& path, QString* error = nullptr);

// A regular file opened for reading in pieces, at any offset and from several threads at
// once; opened as readRegularFile opens one, with the same descriptions of a failure.
class ReadableFile {
public:
    // The file, or no value and `error` set.
    [[nodiscard]] static std::optional<ReadableFile> open(const QString& path, QString* error = nullptr);
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    // The size when it was opened; the file may have grown since.
    qint64 size() const { return size_; }
    // Reads up to `size` bytes from `offset` into `into`: the count read, fewer only at the
    // file's end, or -1 with `error` set.
    [[nodiscard]] qint64 readAt(qint64 offset, char* into, qint64 size, QString* error = nullptr) const;

private:
    ReadableFile(int fd, qint64 size, QString path) : fd_(fd), size_(size), path_(std::move(path)) {}
    int fd_ = -1;
    qint64 size_ = 0;
    QString path_;
};

// Writes `bytes` to `path` beside it and renames the result over it, so that a failed write
// leaves an older file whole; the reason of a failure, or nothing.
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);
// The same for text in pieces, written one after another (a large text need not be joined).
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString& path,
                                                         std::span<const std::string_view> pieces);

// Writes through to `file` and, every few megabytes, asks the system to start putting
// what was written on the disk without waiting for it; so the sync that ends an atomic
// save (QSaveFile's commit) finds most of a large file written already, instead of
// writing all of it only then. Where the system has no such request (macOS) it only
// writes through. Open for writing from the start; `file` must outlive it.
class WriteBehindDevice : public QIODevice {
public:
    explicit WriteBehindDevice(QFileDevice& file);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFileDevice& file_;
    qint64 started_ = 0; // where the part not yet asked to be put on the disk begins
    qint64 written_ = 0;
};

// Creates one folder (its parent must exist) with the default permissions; a description
// of the failure, or nothing.
[[nodiscard]] std::optional<QString> createFolder(const QString& path);

// Removes the item at `path` and, for a folder, everything inside it. Links are removed as
// links and never followed, and the walk stays on the file system `path` is on, so nothing
// outside the tree is touched. False when anything could not be removed.
bool removeTree(const QString& path);

struct [[nodiscard]] CopyOutcome {
    // Every description of an item that could not be copied, in the order met.
    QStringList errors;
    bool stopped = false;
    bool ok() const { return errors.isEmpty() && !stopped; }
};

// Copies `relativePath` inside `root` (a file, a folder with all it holds, or a link) to
// `destination`, whose parent folder must exist and which must not exist yet. Links are
// copied as links, with their target text unchanged, and never followed: not on the way
// to the item, not inside a copied folder; so no copy reads anything outside `root`.
// Permissions and modification times are kept. Devices, pipes and sockets are not
// copied and are reported. An item that cannot be read or written is reported and the
// copy goes on with the next. Setting `stop` ends the copy between two items.
[[nodiscard]] CopyOutcome copyItemWithin(const QString& root, const QString& relativePath,
                                         const QString& destination, const std::atomic<bool>* stop = nullptr);

} // namespace lumora::platform
