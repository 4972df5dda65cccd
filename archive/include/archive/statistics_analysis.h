#pragma once

#include "archive/archive_output.h"

#include "platform/file_system.h"
#include "platform/memory_release.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

enum class AnalysisForm { Report, Csv };

inline constexpr std::string_view kStatisticsRecordSeparator = "--- !logd statistics record\n";
inline constexpr std::string_view kFileRotatePrefix = "type  : File Rotate\nfile  : Persist/";
// An analysis reads each file in ranges of this many bytes, a few at a time; the records
// whose separators start in a range are that range's.
inline constexpr qint64 kStatisticsRangeBytes = 512 * 1024;
inline const QString kStatisticsCsvHeader =
    QStringLiteral("date,time,totalsize,filename,size,percent,process\n");

// The texts of an analysis: rotated file name -> the text made for its last record, both
// UTF-8 in blocks the analysis wrote, which the dictionary keeps. A name inserted again
// replaces its text. Lookups settle the entries first, so even a const one is for one
// thread at a time.
class StatsDict {
public:
    void insert(std::string_view name, std::string_view text);
    void keep(const TextBlock& block) { blocks_.push_back(block); }
    std::optional<std::string_view> find(std::string_view name) const;
    // The text of `name` decoded, or an empty text.
    QString value(QStringView name) const;
    bool contains(QStringView name) const;
    qsizetype size() const;
    bool isEmpty() const { return entries_.empty(); }
    void clear();
    friend bool operator==(const StatsDict& a, const StatsDict& b);

    struct Entry {
        std::string_view name;
        std::string_view text;
    };
    // Sorted by name in byte order, one entry a name.
    std::span<const Entry> entries() const;

private:
    friend class StatisticsAnalysis;
    void settle() const;

    mutable std::vector<Entry, platform::LargeAllocator<Entry>> entries_;
    mutable bool settled_ = true;
    std::vector<TextBlock> blocks_;
};

// Reads the log daemon's statistics files in a logarchive's Extra folder and shows, for
// each record of a rotated Persist file, its name, time and total size and up to twenty
// per-process lines (size, percent, process), as a report or as CSV. Values are copied as
// text. A rotation record whose head cannot be read (no ": " on its time or size line, a
// time shorter than its zone, in CSV a time without a blank between date and time, a size
// too large for any counter) is skipped and counted, and the output ends by saying how
// many were skipped.
//
// Each record's text is written in UTF-8 into blocks as the files are read, and the output
// is made of those blocks, in the order of the sorted names: nothing is decoded or joined.
class StatisticsAnalysis {
public:
    StatisticsAnalysis(AnalysisForm form, ArchiveOutput& output) : form_(form), output_(output) {}

    // The whole run over `archivePath` + "/Extra". A journal bundle (isJournalBundle) without
    // that folder gets journalBundleMessage() after the first line, and nothing else.
    void analyseArchive(const QString& archivePath);
    // One entry of the folder: taken when its extension is exactly "txt".
    void analyseStatisticsFile(const QString& path);
    // The records of one file's content (UTF-8).
    void analyseStatisticsText(std::string_view content);
    // One File Rotate record, without its separator.
    void parseRotationRecord(std::string_view record);
    void formatProcessLines(std::span<const std::string_view> lines, std::string_view fileName,
                            std::string_view headingOrPrefix);

    // Rotated file names (UTF-8, in theStatsDict's blocks) in the order read, repeats
    // kept; sorted at the end of a run.
    std::vector<std::string_view, platform::LargeAllocator<std::string_view>> theFileArray;
    StatsDict theStatsDict;
    qsizetype skippedRecords() const { return skipped_; }
    // theFileArray decoded.
    QStringList fileNames() const;

    // "Skipped 1 File Rotate record ..." for a count above zero.
    static QString skippedMessage(qsizetype count);
    static QString journalBundleMessage();

private:
    // A record read: its name and text lie in blocks of the analysis.
    struct Record {
        std::string_view name;
        std::string_view text;
    };
    // Where texts are written: the block being written has `left` bytes free from `free`
    // on; a block is sized by `expected`, the bytes that may still be written. Names go to
    // blocks of their own, so that the texts of records read one after another lie one
    // after another, which the output then takes as one piece.
    struct Blocks {
        std::vector<TextBlock> list;
        char* free = nullptr;
        std::size_t left = 0;
        char* nameFree = nullptr;
        std::size_t nameLeft = 0;
        std::size_t expected = 0;
    };
    struct Reader;

    void formatLines(std::span<const std::string_view> lines, std::string_view fileName,
                     std::string_view headingOrPrefix, bool ascii);
    // The heading or prefix of a record from its first lines into head_, and its file
    // name; false for a head that cannot be read.
    bool makeHead(std::span<const std::string_view> lines, bool ascii, std::string_view& fileName);
    // parseRotationRecord for a record of ASCII, each line found and split from the same
    // marks of its bytes; false, with nothing kept, for one that must go the general way.
    bool parseAsciiRotationRecord(std::string_view record);
    // Keeps the text written from `textStart` to `textEnd` for `fileName`.
    void keepRecord(std::string_view fileName, char* textStart, char* textEnd, bool ascii);
    // Room for `bytes` in the block being written, or in that of the names.
    char* room(std::size_t bytes);
    char* nameRoom(std::size_t bytes);
    char* newBlock(std::size_t bytes);
    Blocks& blocks() { return sharedBlocks_ ? *sharedBlocks_ : ownBlocks_; }
    // The records whose separators start in [begin, end) of `file` (end < 0: up to the
    // file's end; begin 0: the piece before the first separator too), read through
    // `reader`. Stops at the first byte beyond ASCII in its range (nonAscii_) or at a
    // failure to read (readError_).
    void analyseRange(const platform::ReadableFile& file, qint64 begin, qint64 end, Reader& reader);
    void analyseRecord(std::string_view record);
    // The records of the folder's .txt files, without theFileArray and theStatsDict, which
    // sortAndWrite makes; gatherFiles reads a batch of them.
    void gatherFolder(const QString& folderPath);
    void gatherFiles(std::span<const QString> paths);
    // Keeps `blocks`, the texts of records taken in, with this analysis's.
    void adoptBlocks(std::vector<TextBlock>& blocks);
    // Takes in what `part` read, after what was taken before.
    void takeIn(StatisticsAnalysis& part);
    void sortAndWrite();
    // Writes the records' texts to `blocks` in the order of their names when the parts
    // taken allow it without sorting (see the definition); false, with nothing written, if not.
    bool writeInOrderOfRuns(OutputText& blocks);
    // Writes them sorted, whatever their order.
    void writeSorted(OutputText& blocks);
    // Moves the records of the parts taken to the end of records_.
    void flattenTaken();
    // The records in name order as indices, or none when they are in order already.
    std::vector<std::uint32_t> sortedOrder() const;

    AnalysisForm form_;
    ArchiveOutput& output_;
    qsizetype skipped_ = 0;
    std::string head_; // reused for each record
    // A part of a run over a folder keeps only records_; the run puts them together.
    bool part_ = false;
    Blocks ownBlocks_;
    // The blocks of the thread a part is read on, which it shares with the thread's other parts.
    Blocks* sharedBlocks_ = nullptr;
    bool nonAscii_ = false;
    QString readError_;
    // The end of the content being read; the pieces of its lines lie before it, and bytes
    // up to it may be read past a piece. Pieces handed to formatProcessLines from
    // elsewhere have none (copied byte-wise).
    const char* sourceEnd_ = nullptr;
    std::vector<Record, platform::LargeAllocator<Record>> records_;
    // The records of each part taken in, and whether its names ascend without a repeat;
    // kept as they are unless they must be sorted.
    struct Taken {
        std::vector<Record, platform::LargeAllocator<Record>> records;
        bool ascending;
    };
    std::vector<Taken> taken_;
    bool ascending_ = true;  // every name read after a smaller one
    bool namesAscii_ = true; // every name read is ASCII
};

} // namespace lumora
