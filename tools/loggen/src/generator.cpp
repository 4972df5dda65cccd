/*
 * Produces synthetic log entries from a fixed catalogue of processes, repeatable for a given seed,
 * and writes runs of them to a store in time order. The constructor turns the static specs into a
 * catalogue with UUIDs, thread ids and weights. make() then draws a process, a format and an event
 * type, fills in the text and hands back one entry that the generator owns. generateEntries()
 * chooses the times and passes each entry on before the next call reuses it. The draws come from
 * sequential streams, so adding, dropping or reordering one changes what follows for the same
 * seed.
 */
#include "loggen/generator.h"

#include <logstore/time_text.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lumora::loggen {

using logstore::EntryView;
using logstore::EventType;
using logstore::MessageType;
using logstore::SignpostScope;
using logstore::SignpostType;

// This is the SplitMix64 generator: the state advances by an odd constant, so it passes through
// all 2^64 values before repeating, and the shifts and multiplications scramble a copy of it. Only
// state_ carries over between calls, so equal seeds give equal sequences.
std::uint64_t Random::next()
{
    // The arithmetic is unsigned and meant to wrap. Changing a constant or a shift would change
    // the content produced for every seed.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// A subsystem of a process: its categories and message formats.
struct SubsystemSpec {
    const char* subsystem; // "" for none
    // Must hold at least one item, as must formats, because make() draws an index below the size.
    // A process without a subsystem therefore lists one empty category.
    std::vector<const char*> categories;
    std::vector<const char*> formats;
};

// A process of the catalogue, with its images, subsystems and share of the entries.
struct ProcessSpec {
    // This full path becomes both the process image path and the sender path of entries logged by
    // the process itself.
    const char* path;
    int pid;
    std::vector<const char*> senders; // extra sender images besides the process itself
    std::vector<SubsystemSpec> subsystems;
    // Relative to the sum over the catalogue, not a percentage. The weights add up to 114, so the
    // kernel's 9 gives it about 8 in 100 entries.
    int weight;
};

// Placeholders: %d a number, %s a word, %x a hexadecimal number, %@ a quoted name.
const std::vector<ProcessSpec>& processSpecs()
{
    // Built once and kept for the life of the program, which the catalogue relies on, since it
    // stores pointers to these elements. The order matters too: UUIDs, thread ids and unique ids
    // are dealt out in sequence, so a process inserted in the middle changes those of the ones
    // after it, while one appended at the end leaves the earlier ones alone. A value repeated in a
    // choice list is drawn more often: in "0|0|0|1|9|15|78" the 0 comes up three times in seven.
    static const std::vector<ProcessSpec> specs = {
        {"/kernel",
         0,
         {"/System/Library/Extensions/AppleACPIPlatform.kext/Contents/MacOS/AppleACPIPlatform",
          "/System/Library/Extensions/IOThunderboltFamily.kext/Contents/MacOS/IOThunderboltFamily",
          "/System/Library/Extensions/Sandbox.kext/Contents/MacOS/Sandbox",
          "/System/Library/Extensions/AppleAPFS.kext/Contents/MacOS/apfs"},
         {{"",
           {""},
           {"Sandbox: %s(%d) deny(1) file-read-data /private/var/db/%s", "AppleACPIPlatform: wake reason: %s",
            "apfs_vnop_mknod:%d: error %[2|13|17|28|30]d creating node",
            "IOThunderboltSwitch<%x>: link up on port %[1-4]d", "boot: kernel boot session %x started",
            "memorystatus: killing_idle_process pid %d [%s] (sustained-memory-pressure) %dKB",
            "shutdown: initiated by launchd after %[1-30]d seconds", "AMFI: allowing %s with no signature"}}},
         9},
        {"/sbin/launchd",
         1,
         {"/usr/lib/system/libxpc.dylib"},
         {{"com.apple.xpc",
           {"launchd", "service"},
           {"Service %s exited with status %[0|0|0|1|9|15|78]d", "spawned service: %s pid %d",
            "Successfully spawned %s[%d] because ipc message from: %s", "service inactive: %s"}}},
         6},
        {"/System/Library/CoreServices/backupd.bundle/Contents/Resources/backupd",
         412,
         {"/System/Library/PrivateFrameworks/TimeMachine.framework/Versions/A/TimeMachine"},
         {{"com.apple.TimeMachine",
           {"TMLogInfo", "TMLogError", "BackupScheduling", "General"},
           {"Starting automatic backup", "Backup completed successfully (%d items, %[1-4096]d MB)",
            "Found %d files (%d MB) needing backup", "Time Machine destination %@ is not available",
            "Backup failed with error: %[17|19|21|45|108]d", "Mounted destination at %@",
            "=== Starting backup of %s ===", "TimeMachine: thinning %d backups to free space"}}},
         4},
        {"/usr/libexec/bluetoothd",
         1936,
         {"/System/Library/PrivateFrameworks/CoreUtils.framework/Versions/A/CoreUtils"},
         {{"com.apple.bluetooth",
           {"CBStackController", "Server.LE", "Connection"},
           {"Device %@ connected, RSSI -%[38-94]d", "LE scan started for %s",
            "Disconnect reason %x for device %@", "Power state changed to %s"}}},
         6},
        {"/usr/libexec/backboardd",
         201,
         {"/System/Library/PrivateFrameworks/BackBoardServices.framework/BackBoardServices"},
         {{"com.apple.backboard",
           {"hid", "display", "event"},
           {"HID event %x delivered to %s", "display brightness set to %[0-100]d%%",
            "touch sequence ended after %[16-2000]d ms"}}},
         5},
        {"/System/Library/CoreServices/WindowServer",
         158,
         {"/System/Library/Frameworks/SkyLight.framework/SkyLight"},
         {{"com.apple.SkyLight",
           {"default", "performance", "Display"},
           {"Connection %x created for %s", "Frame took %[1-120]d ms to render",
            "display %[1-3]d reconfigured"}}},
         6},
        {"/usr/libexec/locationd",
         322,
         {"/System/Library/Frameworks/CoreLocation.framework/CoreLocation"},
         {{"com.apple.locationd.Core",
           {"Core", "Client", "Authorization"},
           {"client %@ requested location, accuracy %[5-3000]d m", "authorization for %s changed to %[0-4]d",
            "Wi-Fi scan produced %[0-60]d access points"}}},
         4},
        {"/usr/sbin/mDNSResponder",
         289,
         {"/usr/lib/libmdns.dylib"},
         {{"com.apple.mDNSResponder",
           {"Default", "resolver"},
           {"[R%d] DNSServiceQueryRecord(%s, A) START", "[R%d] Result: %s. A 10.0.%[0-255]d.%[1-254]d",
            "mDNS: interface en%[0-4]d up"}}},
         5},
        {"/usr/libexec/trustd",
         233,
         {"/System/Library/Frameworks/Security.framework/Versions/A/Security"},
         {{"com.apple.securityd",
           {"trust", "ocsp", "SecError"},
           {"cert[%[0-3]d]: AnchorTrusted =(leaf)[force]> 0",
            "OCSP response for %s valid for %[300-604800]d s",
            "SecTrustEvaluate error -%[67808|67843|25300|26275]d for %s"}}},
         4},
        {"/usr/libexec/syspolicyd",
         419,
         {"/System/Library/PrivateFrameworks/SystemPolicy.framework/SystemPolicy"},
         {{"com.apple.syspolicy",
           {"default", "exec", "gk"},
           {"GK scan complete: %@ %[0-3]d", "Gatekeeper check of %@ took %d ms",
            "notarization ticket for %s found"}}},
         3},
        {"/usr/libexec/sandboxd",
         177,
         {},
         {{"com.apple.sandbox.reporting",
           {"violation"},
           {"Sandbox: %s(%d) deny(1) mach-lookup com.apple.%s", "sandbox extension issued to %s"}}},
         3},
        {"/usr/libexec/runningboardd",
         188,
         {"/System/Library/PrivateFrameworks/RunningBoard.framework/RunningBoard"},
         {{"com.apple.runningboard",
           {"process", "assertion", "monitor"},
           {"Acquiring assertion targeting [app<%s(%d)>]",
            "[app<%s>:%d] Set jetsam priority to %[0|3|4|10|40|100|180|210]d",
            "Invalidating assertion %d-%d-%d"}}},
         5},
        {"/System/Library/Frameworks/CoreServices.framework/Frameworks/Metadata.framework/Versions/A/Support/"
         "mds",
         129,
         {"/System/Library/Frameworks/CoreServices.framework/Frameworks/Metadata.framework/Metadata"},
         {{"com.apple.spotlightindex",
           {"Index", "Import"},
           {"Imported %d items from %s", "index flush took %d ms", "start of import batch %x"}}},
         3},
        {"/usr/libexec/powerd",
         95,
         {"/System/Library/PrivateFrameworks/IOKit.framework/IOKit"},
         {{"com.apple.powerd",
           {"sleepWake", "battery", "assertions"},
           {"Battery level %[1-100]d%%, charging %[yes|no]s", "Sleep requested by %s",
            "PreventUserIdleSystemSleep created by %s (%d)", "Wake reason: %s"}}},
         4},
        {"/usr/libexec/airportd",
         302,
         {"/System/Library/PrivateFrameworks/Apple80211.framework/Apple80211"},
         {{"com.apple.WiFiManager",
           {"WiFi", "scan"},
           {"en0: link quality %[0-100]d, RSSI -%[35-92]d dBm", "Auto-join retry %[1-5]d for network %@",
            "scan cache updated with %[0-40]d networks"}}},
         4},
        {"/System/Library/PrivateFrameworks/CloudKitDaemon.framework/Support/cloudd",
         540,
         {"/System/Library/Frameworks/CloudKit.framework/CloudKit"},
         {{"com.apple.cloudkit",
           {"Engine", "Scheduler", "Op"},
           {"Operation %x finished with error %[0-35]d", "scheduled sync for container %s",
            "%d records fetched for zone %@"}}},
         4},
        {"/usr/libexec/nsurlsessiond",
         611,
         {"/System/Library/Frameworks/CFNetwork.framework/CFNetwork"},
         {{"com.apple.CFNetwork",
           {"Summary", "Default", "Coalescing"},
           {"Task <%x>.<%[1-9]d> finished with error [-%[1001|1005|1009|999]d]",
            "Connection %d: received response, status %[200|200|204|304|404|500]d",
            "background task %s resumed"}}},
         5},
        {"/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder",
         702,
         {"/System/Library/Frameworks/AppKit.framework/AppKit"},
         {{"com.apple.finder",
           {"Default", "Desktop"},
           {"Opening %@ with %s", "copy of %d items finished", "volume %@ mounted"}}},
         3},
        {"/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock",
         705,
         {},
         {{"com.apple.dock",
           {"default", "animation"},
           {"Dock tile for %s updated", "space %[1-16]d activated"}}},
         2},
        {"/Applications/Safari.app/Contents/MacOS/Safari",
         1204,
         {"/System/Library/Frameworks/WebKit.framework/WebKit"},
         {{"com.apple.Safari",
           {"Tabs", "Extensions", "SafeBrowsing"},
           {"Tab %[1-40]d loaded %@ in %d ms", "extension %s enabled",
            "Safe Browsing database updated (%d entries)"}},
          {"com.apple.WebKit",
           {"Process", "Loading"},
           {"WebProcess %d launched", "Resource load of %@ failed with error -%[1001|1003|1009|1200]d"}}},
         5},
        {"/usr/sbin/cfprefsd",
         140,
         {"/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation"},
         {{"com.apple.defaults",
           {"cfprefsd", "User"},
           {"Wrote preferences for %s (%[1-200]d keys)", "rejected write to %@: not permitted"}}},
         3},
        {"/usr/libexec/UserEventAgent",
         99,
         {},
         {{"com.apple.UserEventAgent",
           {"default", "notify"},
           {"posting notification %s", "event %d matched %s"}}},
         2},
        {"/usr/libexec/logd",
         88,
         {},
         {{"com.apple.logd",
           {"persist", "stats"},
           {"rotating Persist file %x", "dropped %d messages from %s (quarantined)",
            "flushed %d bytes to disk"}}},
         2},
        {"/System/Library/PrivateFrameworks/SoftwareUpdate.framework/Resources/softwareupdated",
         860,
         {},
         {{"com.apple.SoftwareUpdate",
           {"SUOSUScan", "Install"},
           {"Scan found %[0-6]d updates", "Download of %s at %[0-100]d%%",
            "update %s failed to start: error %[1-120]d"}}},
         2},
        {"/usr/libexec/diskarbitrationd",
         111,
         {},
         {{"com.apple.DiskArbitration.diskarbitrationd",
           {"default"},
           {"mounted disk%[2-9]ds%[1-4]d at %@", "unmount of disk%[2-9]d refused by %s"}}},
         2},
        {"/usr/sbin/distnoted",
         113,
         {},
         {{"", {""}, {"distnoted: %[1-300]d observers for %s", "registration of %s failed: %[1-20]d"}}},
         2},
        {"/usr/libexec/coreduetd",
         360,
         {"/System/Library/PrivateFrameworks/CoreDuet.framework/CoreDuet"},
         {{"com.apple.coreduet",
           {"knowledge", "scheduler"},
           {"knowledge store saved %d events", "activity %s deferred"}}},
         3},
        {"/usr/libexec/symptomsd",
         371,
         {},
         {{"com.apple.symptomsd",
           {"analytics", "netepochs"},
           {"flow %x: %d bytes in, %d bytes out", "network epoch %d started for %s"}}},
         3},
        {"/usr/sbin/notifyd",
         105,
         {},
         {{"com.apple.notifyd", {"default"}, {"notify_post %s by %d", "client %d cancelled %s"}}},
         2},
        {"/usr/local/bin/lumorafeed",
         4242,
         {},
         {{"app.lumora.feed",
           {"heartbeat", "demo"},
           {"heartbeat %d: all systems nominal", "demo event %s with value %d", "feeder tick %x"}}},
         3},
    };
    return specs;
}

// Values for %s and %@. The number of words is the bound of the draw, so adding or removing one
// changes which word a given seed picks.
constexpr std::array<const char*, 24> kWords = {"com.apple.Safari",
                                                "backgroundTaskManager",
                                                "AppleSSD",
                                                "Mail",
                                                "Photos",
                                                "Xcode",
                                                "Terminal",
                                                "Music",
                                                "Notes",
                                                "Preview",
                                                "Finder",
                                                "keychain",
                                                "token",
                                                "session",
                                                "Calendar",
                                                "Messages",
                                                "FaceTime",
                                                "Maps",
                                                "iCloud",
                                                "sharingd",
                                                "photoanalysisd",
                                                "remindd",
                                                "cloudphotod",
                                                "WiFi"};

// Tails with quotes, tabs, line breaks, control characters and text beyond ASCII. make() appends
// them after the format has been expanded, so the %s in one of them stays in the message as
// written.
constexpr std::array<const char*, 12> kOddities = {
    "quote \"inside\" the message",
    "a\ttab separated\tvalue",
    "first line\nsecond line\nthird line",
    "Größe überschritten: Ärger mit Ölfässern",
    "日本語のログメッセージ",
    "Ошибка подключения к серверу",
    "battery 🔋 low, charging ⚡️ now 👍",
    "path /private/var/folders/xy/T/com.apple.%s",
    "backslash \\ and slash / and apostrophe '",
    "crème brûlée café naïve",
    "control \x01 character and carriage\rreturn",
    "=== marker line ===",
};

// Signpost entries take their name from here, and the same name then opens their message.
constexpr std::array<const char*, 8> kSignpostNames = {"LaunchApp",     "RenderFrame", "NetworkRequest",
                                                       "DatabaseQuery", "IndexBatch",  "SyncZone",
                                                       "DecodeImage",   "BackupPhase"};

// Lays two draws out in the 8-4-4-4-12 pattern in capital hexadecimal. The first draw fills the
// first three groups and the second the last two. The result depends only on the stream's state,
// so the order of the calls decides which image gets which UUID.
std::string uuidFromRandom(Random& random)
{
    const std::uint64_t a = random.next();
    const std::uint64_t b = random.next();
    // 32 digits, 4 hyphens and the terminating null make exactly 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace

// The specs with their generated identities. It is filled by the constructor and only read
// afterwards, so one image keeps the same path and UUID in images() and in every entry.
struct EntryGenerator::Catalogue {
    struct Image {
        std::string path;
        std::string uuid;
    };
    struct Process {
        // Points into the static vector of processSpecs() and is not owned here.
        const ProcessSpec* spec;
        Image image;
        std::vector<Image> senders;
        // Holds one to four ids, never none, so make() can draw from it without a check.
        std::vector<std::uint64_t> threads;
        std::uint64_t uniqueID;
    };
    std::vector<Process> processes;
    // Runs parallel to processes: weights[i] belongs to processes[i], and totalWeight is their
    // sum. The weighted choice in make() reads past the end if these three disagree.
    std::vector<int> weights;
    int totalWeight = 0;
};

// Only the entries depend on the seed. The boot time is the zero point of the mach timestamps, and
// the zone name is read once here and reused for all entries.
EntryGenerator::EntryGenerator(std::uint64_t seed, std::int64_t bootMicros)
    : random_(seed),
      bootMicros_(bootMicros),
      catalogue_(std::make_unique<Catalogue>()),
      zone_(logstore::localZoneName())
{
    // Image UUIDs come from a stream of their own, so they are the same for every seed's
    // entries and uuidtext files agree between runs.
    Random fixed(0x4C756D6F7261ull);
    // Starts at 1 and rises by one per process, so the first spec gets 1 and the second 2.
    std::uint64_t uniqueID = 1;
    for (const ProcessSpec& spec : processSpecs()) {
        // The draws for a process follow a fixed order: its own UUID, one UUID per sender, the
        // thread count, then the threads. Adding a sender therefore shifts the values of
        // everything behind it in the catalogue.
        Catalogue::Process process{&spec, {spec.path, uuidFromRandom(fixed)}, {}, {}, uniqueID++};
        for (const char* sender : spec.senders)
            process.senders.push_back({sender, uuidFromRandom(fixed)});
        // One to four threads, each with an id from 0x100 upwards, so no thread id is 0.
        const int threadCount = 1 + static_cast<int>(fixed.below(4));
        for (int i = 0; i < threadCount; ++i)
            process.threads.push_back(0x100 + fixed.below(0x3FFFFF));
        // The process is moved from here on; the lines below read the spec instead.
        catalogue_->processes.push_back(std::move(process));
        catalogue_->totalWeight += spec.weight;
        catalogue_->weights.push_back(spec.weight);
    }
}

// Defined here rather than left to the header because the unique_ptr needs the complete Catalogue
// type to delete it.
EntryGenerator::~EntryGenerator() = default;

// Lists each process image followed by its sender images, in catalogue order. These are the same
// paths and UUIDs that make() puts into entries, so a store that records this list can resolve any
// of them.
std::vector<ImageRecord> EntryGenerator::images() const
{
    std::vector<ImageRecord> result;
    for (const auto& process : catalogue_->processes) {
        result.push_back({process.image.uuid, process.image.path});
        for (const auto& sender : process.senders)
            result.push_back({sender.uuid, sender.path});
    }
    return result;
}

namespace {

// Turns one draw from 0 to 99 into a type through rising limits: 44 in 100 are Default, 26 Info,
// 14 Debug, 11 Error and 5 Fault. A draw of 70 fails "below 70" and passes "below 84", so it is
// Debug.
MessageType pickMessageType(Random& random)
{
    const std::uint64_t r = random.below(100);
    if (r < 44)
        return MessageType::Default;
    if (r < 70)
        return MessageType::Info;
    if (r < 84)
        return MessageType::Debug;
    if (r < 95)
        return MessageType::Error;
    return MessageType::Fault;
}

// Works like pickMessageType, but in thousandths so that rare types fit: 860 Log, 60 Signpost, 35
// ActivityCreate, 10 ActivityTransition, 7 UserAction, 10 State, 10 Trace, 5 Loss and 3 Timesync.
// The limits are cumulative, so raising one share means moving every limit after it.
EventType pickEventType(Random& random)
{
    const std::uint64_t r = random.below(1000);
    if (r < 860)
        return EventType::Log;
    if (r < 920)
        return EventType::Signpost;
    if (r < 955)
        return EventType::ActivityCreate;
    if (r < 965)
        return EventType::ActivityTransition;
    if (r < 972)
        return EventType::UserAction;
    if (r < 982)
        return EventType::State;
    if (r < 992)
        return EventType::Trace;
    if (r < 997)
        return EventType::Loss;
    return EventType::Timesync;
}

// A placeholder's values: %[lo-hi]d a number in that range, %[a|b|c]d or %[a|b]s one of
// those; plain %d is 0 to 4999. Each takes one draw, as a plain one does.
std::string_view pickFrom(std::string_view choices, Random& random, std::string& number)
{
    // Without a bar the text has to be a range "low-high". The first hyphen separates the bounds,
    // so they cannot be negative; formats that want a negative number put the minus sign before
    // the placeholder.
    if (choices.find('|') == std::string_view::npos) {
        const auto dash = choices.find('-');
        std::uint64_t low = 0, high = 0;
        std::from_chars(choices.data(), choices.data() + dash, low);
        std::from_chars(choices.data() + dash + 1, choices.data() + choices.size(), high);
        // Both ends are included: "38-94" draws below 57, which gives 0 to 56, and so yields 38 to
        // 94. The digits go into the caller's string because the returned view points at them.
        number = std::to_string(low + random.below(high - low + 1));
        return number;
    }
    // One more choice than there are bars.
    std::size_t count = 1 + static_cast<std::size_t>(std::count(choices.begin(), choices.end(), '|'));
    std::size_t pick = random.below(count);
    std::size_t start = 0;
    // Each step moves start just past the next bar. For "0|3|4" and a pick of 2 it goes from 0 to
    // 2 to 4, which leaves "4".
    while (pick-- > 0)
        start = choices.find('|', start) + 1;
    // The last choice has no bar after it, so the view then runs to the end of the list. This view
    // points into the catalogue text, not into number.
    const std::size_t end = choices.find('|', start);
    return choices.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Fills the placeholders of a catalogue format with values; `format` gets it as the
// program would have written it (without the value ranges).
void expandFormat(std::string_view catalogue, Random& random, std::string& out, std::string& format)
{
    // Both strings are cleared and refilled, so the caller can pass the same buffers for every
    // entry.
    out.clear();
    format.clear();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        // Ordinary characters go to both outputs. A percent sign at the very end has no kind after
        // it and is copied as it stands.
        if (catalogue[i] != '%' || i + 1 >= catalogue.size()) {
            out.push_back(catalogue[i]);
            format.push_back(catalogue[i]);
            continue;
        }
        std::string_view choices;
        if (catalogue[i + 1] == '[') {
            // The closing bracket must be there. In "%[0-3]d" with i at the percent sign, close is
            // 5, choices is "0-3", and i moves to the bracket so that the next step reads the "d".
            const auto close = catalogue.find(']', i);
            choices = catalogue.substr(i + 2, close - i - 2);
            i = close;
        }
        const char kind = catalogue[++i];
        // The format gets just the percent sign and the kind, so "%[0-3]d" is recorded as "%d".
        format.push_back('%');
        format.push_back(kind);
        // Declared outside the call because pickFrom may return a view of it, which has to stay
        // valid until it is appended.
        std::string number;
        // With a list or range the kind no longer matters for the value: the chosen text is
        // appended as it is, for numbers and words alike.
        if (!choices.empty()) {
            out += pickFrom(choices, random, number);
            continue;
        }
        switch (kind) {
        case 'd':
            out += std::to_string(random.below(5000));
            break;
        case 'x': {
            char hex[24];
            // Below 2^24, so at most six digits. The 0x prefix is part of the message although the
            // format says only %x.
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(random.below(1u << 24)));
            out += hex;
            break;
        }
        case 's':
            out += kWords[random.below(kWords.size())];
            break;
        case '@':
            out += '"';
            out += kWords[random.below(kWords.size())];
            out += '"';
            break;
        // An escaped percent sign is one character in the message but stays doubled in the format.
        // It takes no draw.
        case '%':
            out.push_back('%');
            break;
        // An unknown kind is passed through to the message unchanged, also without a draw.
        default:
            out.push_back('%');
            out.push_back(kind);
        }
    }
}

// The time to live a program gave an entry: most keep the store's default (0); some
// state dumps, and now and then a default or info entry, ask for a few days. Taken
// from bits already drawn, so the rest of the entry is the same for a seed.
std::uint8_t timeToLive(const EntryView& e)
{
    // In days. The index comes from two bits of the trace identifier, so the table's length and
    // the "% 4" below have to match.
    static constexpr std::uint8_t kDays[] = {1, 3, 7, 14};
    // Each state entry gets 3 days, whatever its trace identifier.
    if (e.eventType == EventType::State)
        return 3;
    const bool ordinary = e.eventType == EventType::Log
                          && (e.messageType == MessageType::Default || e.messageType == MessageType::Info);
    // One ordinary entry in 16 gets a lifetime: the low four bits must be zero, and the next two
    // choose the days. A trace identifier of 48 passes, 48 >> 4 is 3, and the entry gets 14 days;
    // 49 gets 0.
    return ordinary && e.traceID % 16 == 0 ? kDays[(e.traceID >> 4) % 4] : 0;
}

} // namespace

// Builds one entry for the given time and returns a reference to the generator's own copy, which
// the next call overwrites. A caller must use or copy it before then. Times are taken as given;
// keeping them in order is up to the caller.
const EntryView& EntryGenerator::make(std::int64_t timeMicros)
{
    Random& r = random_;
    // A weighted choice: the draw is reduced by each weight until it falls inside one. With
    // weights 9, 6, 4 a draw of 11 passes the 9, becomes 2, and lands on the second process. The
    // loop ends within the list because the draw is below the sum.
    std::uint64_t pick = r.below(static_cast<std::uint64_t>(catalogue_->totalWeight));
    std::size_t index = 0;
    while (pick >= static_cast<std::uint64_t>(catalogue_->weights[index])) {
        pick -= static_cast<std::uint64_t>(catalogue_->weights[index]);
        ++index;
    }
    const Catalogue::Process& process = catalogue_->processes[index];
    const ProcessSpec& spec = *process.spec;
    const SubsystemSpec& subsystem = spec.subsystems[r.below(spec.subsystems.size())];
    // Drawn even when the process has no subsystem and the category is dropped further down.
    const char* category = subsystem.categories[r.below(subsystem.categories.size())];
    const char* format = subsystem.formats[r.below(subsystem.formats.size())];
    // A process without extra senders logs from its own image and skips the second draw, which
    // would otherwise have an empty range. The others use their own image about four times in ten.
    const bool ownImage = process.senders.empty() || r.chance(0.4);
    const Catalogue::Image& sender =
        ownImage ? process.image : process.senders[r.below(process.senders.size())];

    EntryView e;
    e.timeMicros = timeMicros;
    // Nanoseconds since boot: the microseconds times 1000, with a random remainder below 1000 to
    // fill the last three digits. A time before boot counts as 0 instead of wrapping round to a
    // huge unsigned number.
    e.machTimestamp = static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeMicros - bootMicros_)) * 1000
                      + r.below(1000);
    e.threadID = process.threads[r.below(process.threads.size())];
    e.processUniqueID = process.uniqueID;
    e.processID = spec.pid;
    // Trace identifiers are wide: many lie above 2^53, where doubles lose digits.
    e.traceID = r.next() >> 1;
    e.senderProgramCounter = r.below(1u << 22);
    e.processImagePath = process.image.path;
    e.processImageUUID = process.image.uuid;
    e.senderImagePath = sender.path;
    e.senderImageUUID = sender.uuid;
    e.subsystem = subsystem.subsystem;
    // An entry without a subsystem has no category either. In the catalogue this concerns the
    // kernel and distnoted.
    e.category = e.subsystem.empty() ? std::string_view{} : std::string_view(category);
    e.eventType = pickEventType(r);
    // Only log entries draw a message type; all other events are Default.
    e.messageType = e.eventType == EventType::Log ? pickMessageType(r) : MessageType::Default;
    // About three log entries in ten belong to one of the latest 50 activities. The bound shrinks
    // while there are fewer: with nextActivity_ at 3 the draw is 0 to 2 and the result 1 to 3, so
    // it does not reach 0.
    if (e.eventType == EventType::Log && r.chance(0.3))
        e.activityIdentifier = nextActivity_ - r.below(std::min<std::uint64_t>(nextActivity_, 50));

    // Runs for every event type, before the switch, even though several cases replace the text.
    // Moving it into the cases would change the number of draws and with it the rest of the
    // stream.
    expandFormat(format, r, message_, format_);
    switch (e.eventType) {
    case EventType::Signpost: {
        e.signpostName = kSignpostNames[r.below(kSignpostNames.size())];
        // Type and scope are cast from 1 to 3, so these numbers must remain valid values of both
        // enumerations.
        e.signpostType = static_cast<SignpostType>(1 + r.below(3));
        e.signpostScope = static_cast<SignpostScope>(1 + r.below(3));
        e.signpostID = r.next() >> 8;
        // Replaces the expanded catalogue text, giving for example "RenderFrame step 42".
        format_ = "%{public}s step %d";
        message_ = std::string(e.signpostName) + " step " + std::to_string(r.below(100));
        break;
    }
    case EventType::ActivityCreate:
        // Raised before use, so the new activity gets a number of its own and later log entries
        // can refer to it.
        e.activityIdentifier = ++nextActivity_;
        e.parentActivityIdentifier = r.chance(0.5) ? nextActivity_ - 1 - r.below(10) : 0;
        e.creatorActivityID = e.parentActivityIdentifier;
        format_ = "%s";
        message_ = std::string("activity: ") + kWords[r.below(kWords.size())];
        break;
    case EventType::ActivityTransition:
        // Moves into the newest activity without creating one. The creator is the number before
        // it, or 0 when there is none.
        e.activityIdentifier = nextActivity_;
        e.creatorActivityID = nextActivity_ > 1 ? nextActivity_ - 1 : 0;
        break;
    case EventType::State:
        format_ = "state dump";
        message_ = "state: {\"queue\": " + std::to_string(r.below(64)) + ", \"busy\": true}";
        break;
    case EventType::Loss:
        format_ = "";
        message_ = "lost " + std::to_string(1 + r.below(400)) + " unreliable messages";
        break;
    case EventType::Timesync:
        format_ = "";
        message_ = "timesync point";
        break;
    // Log, UserAction and Trace entries keep the text expanded from the catalogue.
    default:
        break;
    }
    if (e.eventType == EventType::Log) {
        // One draw decides between the variants: 0 to 39 adds an odd tail (4 in 100), 40 and 41
        // make a very long message (2 in 1000), and the rest stay as they are.
        const std::uint64_t oddity = r.below(1000);
        if (oddity < 40) {
            message_ += " ";
            message_ += kOddities[r.below(kOddities.size())];
        } else if (oddity < 42) {
            // A few messages of several thousand characters.
            const std::size_t length = 2000 + r.below(6000);
            // Each pass adds 17 characters until the length is reached, so the message can end up
            // to 16 beyond it. From 30 characters to a length of 2000 it takes 116 passes and ends
            // at 2002.
            message_ += " payload:";
            while (message_.size() < length)
                message_ += " 0123456789abcdef";
        }
        if (e.messageType == MessageType::Error && r.chance(0.5))
            message_ += " (error " + std::to_string(r.below(200)) + ")";
    }
    // Set only now, when message_ and format_ have their final text. Editing either of them after
    // this point would leave the entry out of step with it.
    e.formatString = format_;
    e.eventMessage = message_;
    e.timezoneName = zone_;
    // Has to come after the event type, message type and trace identifier, which it reads.
    e.ttlDays = timeToLive(e);
    entry_ = e;
    return entry_;
}

// Writes count entries between the two times and flushes the store. It stops at the first failure
// with the store's message in error; entries already written are not taken back. A count of 0
// writes nothing but still flushes.
bool generateEntries(StoreWriter& store, EntryGenerator& generator, std::uint64_t count,
                     std::int64_t startMicros, std::int64_t endMicros, std::uint64_t seed, std::string& error)
{
    // The spacing has a stream of its own, apart from the generator's, so the choice of times
    // takes no draws from the entries' content.
    Random spacing(seed ^ 0xA5A5A5A5ull);
    const double span = static_cast<double>(endMicros - startMicros);
    std::int64_t previous = INT64_MIN;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entry i falls in the i-th slice of the span: always in order, never outside it.
        const double slot = (static_cast<double>(i) + spacing.unit()) / static_cast<double>(count);
        std::int64_t t = startMicros + static_cast<std::int64_t>(span * slot);
        // Guards against rounding in the floating-point arithmetic: a time may equal the previous
        // one but not precede it, and it does not pass the end.
        t = std::min(std::max(t, previous), endMicros);
        previous = t;
        // The entry is handed over at once because the next make() reuses its buffers.
        if (!store.write(generator.make(t))) {
            error = store.lastError();
            return false;
        }
    }
    if (!store.flush()) {
        error = store.lastError();
        return false;
    }
    return true;
}

} // namespace lumora::loggen
