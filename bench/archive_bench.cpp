// The logarchive tool: the catalogue against a bare walk of the same folders, the
// statistics analysis against a bare read of the same files, and building a logarchive
// against `cp -a` of the same store. Each pair is measured in one run on the same data.
#include "bench_support.h"

#include "archive/archive_builder.h"
#include "archive/catalogue.h"
#include "archive/statistics_analysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// True only when the file opens and write() accepts the whole content. The QFile closes when it
// goes out of scope, and existing content is truncated because WriteOnly is used alone.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// An archive with `files` trace files over Persist, Special and Signpost.
void makeCatalogueArchive(const QString& archive, int files)
{
    // The order matters, because the index chosen in the loop below picks from this list.
    const QStringList folders{u"Persist"_s, u"Special"_s, u"Signpost"_s};
    for (const QString& folder : folders)
        QDir().mkpath(archive + u'/' + folder);
    for (int i = 0; i < files; ++i) {
        // The last decimal digit of i picks the folder: 0 to 6 Persist, 7 and 8 Special, 9
        // Signpost. With 1'000 files that gives 700, 200 and 100.
        const QString& folder = folders[i % 10 < 7 ? 0 : i % 10 < 9 ? 1 : 2];
        // The number is padded to 16 hex digits, so i = 255 becomes 00000000000000ff.tracev3 and
        // no two files share a name.
        writeFile(archive + u'/' + folder + u"/%1.tracev3"_s.arg(i, 16, 16, QChar(u'0')),
                  QByteArray(64, 'x'));
    }
}

// What any catalogue must do: list each folder and ask for each entry's status.
qint64 bareWalk(const QString& archive)
{
    qint64 total = 0;
    // The empty string stands for the archive's own top folder, so four listings are made. A
    // folder that cannot be opened is passed over.
    for (const QString& folder : {QString(), u"/Persist"_s, u"/Special"_s, u"/Signpost"_s}) {
        DIR* dir = ::opendir(QFile::encodeName(archive + folder).constData());
        if (!dir)
            continue;
        // readdir also returns "." and "..", so the total includes the sizes of directories and
        // depends on the file system.
        while (const dirent* entry = ::readdir(dir)) {
            struct statx status {};
            // The name is resolved against the open directory, which saves building a path for
            // each entry. A symbolic link is measured itself, not its target, and an entry whose
            // status fails adds nothing.
            if (::statx(::dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                        &status)
                == 0)
                total += static_cast<qint64>(status.stx_size);
        }
        ::closedir(dir);
    }
    return total;
}

// Statistics files of about `bytes` in all, in the form the log daemon writes.
void makeStatistics(const QString& archive, qint64 bytes)
{
    QDir().mkpath(archive + u"/Extra"_s);
    // The fixed seed gives the same number sequence in each run, so results stay comparable from
    // one run to the next.
    std::mt19937 random(7);
    const char* const processes[] = {
        "/usr/libexec/bluetoothd", "/kernel",
        "/sbin/launchd",           "/System/Library/CoreServices/WindowServer",
        "/usr/sbin/cfprefsd",      "/Applications/Safari.app/Contents/MacOS/Safari"};
    QByteArray file;
    int fileNumber = 0;
    qint64 written = 0;
    // Only finished files count towards `written`, so `bytes` is a lower bound reached in steps of
    // just over 8 MiB. A request for 10 MiB ends after the second file, at about 16 MiB.
    for (int record = 0; written < bytes; ++record) {
        file += "--- !logd statistics record\n";
        // Records 3, 7, 11 and so on take this form, with a buffer line where the other three in
        // four name a trace file. Both forms put the same number of lines before the process list.
        if (record % 4 == 3) {
            file += "type  : Memory Rollover\nbuffer: LiveData\n";
        } else {
            char name[32];
            // Sixteen digits and the terminator need 17 bytes, well within the buffer.
            std::snprintf(name, sizeof name, "%016x", record);
            file += "type  : File Rotate\nfile  : Persist/" + QByteArray(name) + ".tracev3\n";
        }
        file += "time  : 2024-05-01 11:21:19-0400\ntotal : 10485760\nprocs :\n";
        // The index is appended to the path, so the 20 lines of a record name 20 different
        // processes, such as /kernel1 and /kernel7. The same 20 names return in each record.
        for (int i = 0; i < 20; ++i) {
            char line[200];
            std::snprintf(line, sizeof line, "    - [ %10u, %5.1f, %s%d ]\n",
                          static_cast<unsigned>(random() % 900000), (random() % 1000) / 10.0,
                          processes[i % 6], i);
            file += line;
        }
        // The size is tested only between records, so a record is never split across two files.
        if (file.size() > 8 * 1024 * 1024) {
            writeFile(archive + u"/Extra/logdata.statistics.%1.txt"_s.arg(fileNumber++), file);
            written += file.size();
            file.clear();
        }
    }
    if (!file.isEmpty())
        writeFile(archive + u"/Extra/logdata.statistics.%1.txt"_s.arg(fileNumber), file);
}

// The baseline for the analysis rows: each file is loaded whole and only its size is used, so the
// time is that of opening, allocating and reading.
qint64 bareRead(const QString& archive)
{
    qint64 total = 0;
    const QDir extra(archive + u"/Extra"_s);
    for (const QString& name : extra.entryList(QDir::Files)) {
        QFile file(extra.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().size();
    }
    return total;
}

// The least any analysis does: read each file and find its record separators and, in each
// record, the ": " of its time and size lines; nothing is built.
qint64 bareScan(const QString& archive)
{
    static constexpr std::string_view separator = "--- !logd statistics record\n";
    qint64 found = 0;
    const QDir extra(archive + u"/Extra"_s);
    for (const QString& name : extra.entryList(QDir::Files)) {
        QFile file(extra.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The generated files start with a separator, so the first pass finds it at 0, sees an
        // empty record and moves on 28 bytes. After the last record `at` lies past the end, which
        // is why the test is < and not !=.
        for (std::size_t at = 0; at < content.size();) {
            const void* next =
                ::memmem(content.data() + at, content.size() - at, separator.data(), separator.size());
            // Without a further separator the record runs to the end of the file.
            const std::size_t end =
                next ? static_cast<std::size_t>(static_cast<const char*>(next) - content.data())
                     : content.size();
            const std::string_view record = content.substr(at, end - at);
            std::size_t line = 0;
            // Four lines cover type, file or buffer, time and total, so a generated record adds 4
            // to the count. The process lines after them are crossed only by memmem.
            for (int i = 0; i < 4 && line < record.size(); ++i) {
                // find gives npos, the largest value, when no newline is left; min turns that into
                // the end of the record.
                const std::size_t lineEnd = std::min(record.find('\n', line), record.size());
                found += record.substr(line, lineEnd - line).find(": ") != std::string_view::npos;
                line = lineEnd + 1;
            }
            at = end + separator.size();
        }
    }
    return found;
}

// A store of about `bytes`: most of it in Persist, the rest in the other folders.
void makeStore(const QString& root, qint64 bytes)
{
    for (const QString& folder :
         {u"uuidtext"_s, u"diagnostics/Persist"_s, u"diagnostics/Special"_s, u"diagnostics/Signpost"_s,
          u"diagnostics/HighVolume"_s, u"diagnostics/timesync"_s})
        QDir().mkpath(root + u'/' + folder);
    // Left uninitialized because the loop below sets each byte.
    QByteArray chunk(10 * 1024 * 1024, Qt::Uninitialized);
    std::mt19937 random(3);
    for (char& c : chunk)
        c = static_cast<char>(random());
    // Whole chunks only: 100 MiB gives 10 files, 1024 MiB gives 102. Even a tiny request gets one
    // file.
    const qint64 files = std::max<qint64>(1, bytes / chunk.size());
    for (qint64 i = 0; i < files; ++i) {
        // Of each ten files seven go to Persist and one to each of the other three, so the 10
        // files of a small run already reach all four folders.
        const char* folder = i % 10 < 7    ? "Persist"
                             : i % 10 == 7 ? "Special"
                             : i % 10 == 8 ? "Signpost"
                                           : "HighVolume";
        writeFile(
            root + u"/diagnostics/%1/%2.tracev3"_s.arg(QLatin1StringView(folder)).arg(i, 16, 16, QChar(u'0')),
            chunk);
    }
    for (int i = 0; i < 500; ++i) {
        const QString folder = root + u"/uuidtext/%1"_s.arg(i % 256, 2, 16, QChar(u'0')).toUpper();
        QDir().mkpath(folder);
        writeFile(folder + u"/%1"_s.arg(i, 30, 16, QChar(u'0')).toUpper(), "LMRUUIDT\n/usr/libexec/daemon\n");
    }
    writeFile(root + u"/diagnostics/logdata.LiveData.tracev3"_s, chunk.left(1024 * 1024));
    writeFile(
        root + u"/diagnostics/version.plist"_s,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Version</key>"
        "\n\t<integer>2</integer>\n</dict>\n</plist>\n");
    writeFile(root + u"/diagnostics/timesync/0000000000000001.timesync"_s, "LMRTSYNC\n");
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    const int runs = small ? 3 : 5;
    // Everything the benchmark writes lies below this folder, which is removed with its content
    // when main returns.
    QTemporaryDir dir;
    const QString catalogued = dir.filePath(u"catalogue.logarchive"_s);
    const int files = small ? 1'000 : 10'000;
    makeCatalogueArchive(catalogued, files);
    const QString analysed = dir.filePath(u"statistics.logarchive"_s);
    const qint64 statisticsBytes = (small ? 10 : 100) * 1024 * 1024;
    makeStatistics(analysed, statisticsBytes);
    const QString store = dir.filePath(u"store"_s);
    const qint64 storeBytes = (small ? 100 : 1024) * 1024 * 1024LL;
    std::printf("catalogue: %d files; statistics: %lld MiB; store: %lld MiB\n", files,
                static_cast<long long>(statisticsBytes >> 20), static_cast<long long>(storeBytes >> 20));

    // Results of the measured work are added here and printed at the end, so the compiler cannot
    // drop the work as unused.
    qint64 sink = 0;
    const double walk = bench::medianSeconds(runs, [&] { sink += bareWalk(catalogued); });
    // The output and the list are made anew in each run, so no run adds to the text of the one
    // before.
    const double catalogue = bench::medianSeconds(runs, [&] {
        TextOutput output;
        QStringList lines;
        catalogueArchive(catalogued, output, lines);
        sink += output.output().size();
    });
    const double read = bench::medianSeconds(runs, [&] { sink += bareRead(analysed); });
    const double scan = bench::medianSeconds(runs, [&] { sink += bareScan(analysed); });
    // Shared by both forms. A new analysis object per run keeps records of earlier runs out of the
    // measured one.
    const auto analyse = [&](AnalysisForm form) {
        return bench::medianSeconds(runs, [&] {
            TextOutput output;
            StatisticsAnalysis analysis(form, output);
            analysis.analyseArchive(analysed);
            sink += output.output().size();
        });
    };
    const double report = analyse(AnalysisForm::Report);
    const double csv = analyse(AnalysisForm::Csv);

    // Made only now: the system writes its gigabyte back for seconds after, which the
    // millisecond measures above would otherwise share the cores with.
    makeStore(store, storeBytes);
    // Counts on through both measures, so each run gets a target that does not exist yet. Given an
    // existing folder, cp -a would copy the store into it instead.
    int copyNumber = 0;
    const double cp = bench::medianSeconds(runs, [&] {
        const QString target = dir.filePath(u"cp-%1"_s.arg(copyNumber++));
        // execute waits for cp to finish, so the time includes starting the process.
        QProcess::execute(u"cp"_s, {u"-a"_s, store, target});
        // Removal is inside the timed part here and in the build below, so it weighs on both
        // sides. It also keeps the disk to one copy beside the store.
        QDir(target).removeRecursively();
    });
    const double build = bench::medianSeconds(runs, [&] {
        const QString target = dir.filePath(u"built-%1.logarchive"_s.arg(copyNumber++));
        TextOutput output;
        ArchiveBuilder(store, target, false, output).run();
        sink += output.output().size();
        QDir(target).removeRecursively();
    });

    bench::printHeader();
    // Each row takes the measured time first and its baseline second.
    bench::printRow(u"catalogue vs bare directory walk"_s, catalogue, walk, 2.0);
    bench::printRow(u"analysis, report, vs bare file read"_s, report, read, 2.0);
    bench::printRow(u"analysis, CSV, vs bare file read"_s, csv, read, 2.0);
    // The floor: what a single pass over the records costs before anything is made.
    bench::printRow(u"bare record scan vs bare file read"_s, scan, read, 2.0);
    bench::printRow(u"build vs cp -a (with removal)"_s, build, cp, 1.3);
    // The sum includes directory sizes from the walk, so it may differ between file systems.
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
