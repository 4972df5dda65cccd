// Fuzz target for the statistics analysis: the input is a statistics file in a logarchive's
// Extra folder, analysed as a report and as CSV. Every form begins with its heading, every
// rotation record is shown or counted as skipped, and the skipped ones are told last.

#include "archive/statistics_analysis.h"
#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

using lumora::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QTemporaryDir archive;
    require(archive.isValid() && QDir(archive.path()).mkpath(QStringLiteral("Extra")));
    QFile file(archive.filePath(QStringLiteral("Extra/logdata.statistics.1.txt")));
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size))
            == static_cast<qint64>(size));
    file.close();

    for (const lumora::AnalysisForm form : {lumora::AnalysisForm::Report, lumora::AnalysisForm::Csv}) {
        lumora::TextOutput output;
        lumora::StatisticsAnalysis analysis(form, output);
        analysis.analyseArchive(archive.path());
        const QString heading = form == lumora::AnalysisForm::Report
                                    ? QStringLiteral("Analysis of ") + archive.path() + QStringLiteral(" :\n")
                                    : lumora::kStatisticsCsvHeader;
        require(output.text().startsWith(heading));
        require(analysis.skippedRecords() >= 0);
        if (analysis.skippedRecords() > 0)
            require(output.text().endsWith(
                lumora::StatisticsAnalysis::skippedMessage(analysis.skippedRecords())));
        for (const QString& name : analysis.fileNames())
            require(analysis.theStatsDict.contains(name));
    }
    return 0;
}
