#pragma once

#include "archive/archive_output.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

enum class AnalysisForm { Report, Csv };

inline constexpr std::string_view kStatisticsRecordSeparator = "--- !logd statistics record\n";
inline constexpr std::string_view kFileRotatePrefix = "type  : File Rotate\nfile  : Persist/";
inline const QString kStatisticsCsvHeader =
    QStringLiteral("date,time,totalsize,filename,size,percent,process\n");

// Reads the log daemon's statistics files in a logarchive's Extra folder and shows, for
// each record of a rotated Persist file, its name, time and total size and up to twenty
// per-process lines (size, percent, process), as a report or as CSV. Values are copied as
// text. A rotation record whose head cannot be read (no ": " on its time or size line, a
// time shorter than its zone, in CSV a time without a blank between date and time, a size
// too large for any counter) is skipped and counted, and the output ends by saying how
// many were skipped.
class StatisticsAnalysis {
public:
    StatisticsAnalysis(AnalysisForm form, ArchiveOutput& output) : form_(form), output_(output) {}

    // The whole run over `archivePath` + "/Extra".
    void analyseArchive(const QString& archivePath);
    void analyseStatisticsFolder(const QString& folderPath);
    // One entry of the folder: taken when its extension is exactly "txt".
    void analyseStatisticsFile(const QString& path);
    // The records of one file's content (UTF-8).
    void analyseStatisticsText(std::string_view content);
    // One File Rotate record, without its separator.
    void parseRotationRecord(std::string_view record);
    void formatProcessLines(std::span<const std::string_view> lines, const QString& fileName,
                            std::string_view headingOrPrefix);

    // Rotated file names in the order read, repeats kept; sorted at the end of a run.
    QStringList theFileArray;
    // Rotated file name -> the text made for it; a later record replaces an earlier one.
    QHash<QString, QString> theStatsDict;
    qsizetype skippedRecords() const { return skipped_; }

    // "Skipped 1 File Rotate record ..." for a count above zero.
    static QString skippedMessage(qsizetype count);

private:
    // `ascii` says the lines are known to hold only ASCII, so a byte is a character.
    void formatLines(std::span<const std::string_view> lines, const QString& fileName,
                     std::string_view headingOrPrefix, bool ascii);
    void appendLines(std::string& text, std::span<const std::string_view> lines,
                     std::string_view headingOrPrefix, bool ascii) const;

    // A record of a part run on its own thread: its name and text in kept_, as UTF-8.
    struct KeptRecord {
        std::size_t nameOffset;
        std::size_t nameLength;
        std::size_t textOffset;
        std::size_t textLength;
        bool ascii;
    };
    QString keptText(std::size_t offset, std::size_t length, bool ascii) const;

    AnalysisForm form_;
    ArchiveOutput& output_;
    qsizetype skipped_ = 0;
    std::string text_; // reused for each record
    std::string head_; // likewise
    bool keepRecords_ = false;
    std::string kept_;
    std::vector<KeptRecord> records_; // in reading order, when kept
};

} // namespace lumora
