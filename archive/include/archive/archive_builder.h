#pragma once

#include "archive/archive_output.h"

#include "platform/property_list.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace lumora {

// The time reference of one build, used in all four places of its Info.plist.
struct TimeReference {
    std::uint64_t continuousTime = 0;
    QString uuid; // 36 characters, upper case, with hyphens
};

// A new reference: the monotonic tick count now and a new random UUID.
TimeReference makeTimeReference();

// The export dictionary written as the bundle's Info.plist. `theImportDict` is the copied
// version.plist without its "Version"; `modernSystem` is "10.15 or later".
platform::PropertyListDict archiveInfoDictionary(const TimeReference& reference,
                                                 const platform::PropertyListDict& theImportDict,
                                                 bool modernSystem);

// Builds a logarchive bundle from a copy of a log store: `source` is the folder that holds
// "diagnostics" and "uuidtext", `destination` the bundle to make. Progress lines are
// written only when `progress` is on. May run on any thread: it writes only through
// `output`, and `stop` (when given) ends it between two copied items and removes what
// it had built.
//
// Two things differ from a plain copy of each part. Links are copied as links and never
// followed (a link in a store must not pull a file from elsewhere on the machine into an
// archive that is then handed to someone). And a destination that already exists is left
// exactly as it is: mixing a new build into an old bundle item by item leaves a corrupt
// one, so the build says so and stops before writing anything. So it does for a bundle
// inside the store it copies, which would be copied into itself.
class ArchiveBuilder {
public:
    ArchiveBuilder(QString source, QString destination, bool progress, ArchiveOutput& output,
                   const std::atomic<bool>* stop = nullptr);

    // The whole build: the existence check, buildArchive and writeArchiveInfo. False when
    // the destination existed (nothing done) or the build was stopped; a stopped build
    // removes the bundle it made.
    bool run();

    // The copy plan; false when it stopped before its end (Extra not made, diagnostics not
    // listed, or a stop).
    bool buildArchive();
    // Reads the copied version.plist and writes Info.plist.
    void writeArchiveInfo();

    static QString destinationExistsMessage(const QString& destination);
    static QString destinationInsideSourceMessage(const QString& destination);

private:
    bool isInsideSource() const;
    bool copy(const QString& relativePath, const QString& to);
    void progress(const QString& line);
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    QString source_;
    QString destination_;
    bool progress_;
    ArchiveOutput& output_;
    const std::atomic<bool>* stop_;
    bool createdBundle_ = false; // the bundle folder was made by this build
};

} // namespace lumora
