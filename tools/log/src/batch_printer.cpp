#include "logstore/batch_printer.h"

#include "logstore/show_command.h"
#include "logstore/trace_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace lumora::logstore {

namespace {

// Formatting is spread over this many threads at most; more mostly wait on memory.
std::size_t workerCount()
{
    // hardware_concurrency() may give 0 when the count is unknown, which ends as one worker. One
    // core is left to the calling thread: 4 cores give 3 workers, 16 give 6.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

} // namespace

BatchPrinter::BatchPrinter(Style style, int fd) : style_(style), sink_(fd), printer_(style, sink_) {}

BatchPrinter::~BatchPrinter()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to wait cannot miss it. Workers leave only
        // once queue_ is empty, so inFlight_ must keep its runs alive until the joins are done.
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void BatchPrinter::prefix(std::string_view text)
{
    sink_.append(text);
}

void BatchPrinter::begin()
{
    printer_.begin();
}

std::unique_ptr<BatchPrinter::Run> BatchPrinter::newRun(std::size_t textBytes)
{
    // Written runs are used again: fresh memory would cost a page fault every 4 KiB.
    std::unique_ptr<Run> run;
    if (!spare_.empty() && spare_.back()->textCapacity >= textBytes) {
        run = std::move(spare_.back());
        spare_.pop_back();
        run->entries.clear();
        run->records.clear();
        run->textUsed = 0;
        run->done = false;
    } else {
        run = std::make_unique<Run>();
        run->textCapacity = std::max(textBytes, kRunTextBytes);
        run->texts = std::make_unique_for_overwrite<char[]>(run->textCapacity);
    }
    run->first = written_;
    return run;
}

std::string_view BatchPrinter::keep(Run& run, std::string_view text)
{
    if (text.empty())
        return {};
    char* at = run.texts.get() + run.textUsed;
    copyShortText(at, text.data(), text.size());
    run.textUsed += text.size();
    return {at, text.size()};
}

void BatchPrinter::write(const EntryView& entry, const TextOwners* owners)
{
    if (budgetSpent())
        return;
    if (owners && owners->record.body) {
        if (filling_ && (filling_->records.size() == kRunEntries || !filling_->entries.empty()))
            submit();
        if (!filling_)
            filling_ = newRun(0);
        Run& run = *filling_;
        for (const std::shared_ptr<const void>* owner : {&owners->bytes, &owners->strings}) {
            // A run's entries come from a few buffers and tables, the newest mostly last.
            const auto held = std::find_if(run.owners.rbegin(), run.owners.rend(),
                                           [&](const auto& o) { return o.get() == owner->get(); });
            if (held == run.owners.rend())
                run.owners.push_back(*owner);
        }
        if (run.records.capacity() == 0)
            run.records.reserve(kRunEntries);
        run.records.push_back(owners->record);
        if (predicateText_.empty())
            printer_.count(entry);
        ++written_;
        return;
    }
    const std::size_t bytes = entry.subsystem.size() + entry.category.size() + entry.processImagePath.size()
                              + entry.processImageUUID.size() + entry.senderImagePath.size()
                              + entry.senderImageUUID.size() + entry.signpostName.size()
                              + entry.formatString.size() + entry.timezoneName.size()
                              + entry.eventMessage.size() + entry.bootUUID.size();
    if (filling_
        && (filling_->entries.size() == kRunEntries || filling_->textUsed + bytes > filling_->textCapacity
            || !filling_->records.empty()))
        submit();
    if (!filling_)
        filling_ = newRun(bytes);
    Run& run = *filling_;
    EntryView copy = entry;
    for (std::string_view* text :
         {&copy.subsystem, &copy.category, &copy.processImagePath, &copy.processImageUUID,
          &copy.senderImagePath, &copy.senderImageUUID, &copy.signpostName, &copy.formatString,
          &copy.timezoneName, &copy.eventMessage, &copy.bootUUID})
        *text = keep(run, *text);
    if (run.entries.capacity() == 0)
        run.entries.reserve(kRunEntries);
    run.entries.push_back(copy);
    if (predicateText_.empty())
        printer_.count(entry);
    ++written_;
}

void BatchPrinter::startWorkers()
{
    const std::size_t count = workerCount();
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        workers_.emplace_back([this] { work(); });
}

void BatchPrinter::submit()
{
    if (!filling_ || (filling_->entries.empty() && filling_->records.empty()))
        return;
    if (workers_.empty())
        startWorkers();
    // A few runs per thread keep every thread busy while the oldest is written.
    while (inFlight_.size() >= 2 * workers_.size())
        writeOldest();
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(filling_.get());
        inFlight_.push_back(std::move(filling_));
    }
    workReady_.notify_one();
}

void BatchPrinter::writeOldest()
{
    std::unique_ptr<Run> run;
    {
        std::unique_lock lock(mutex_);
        runDone_.wait(lock, [this] { return inFlight_.front()->done; });
        run = std::move(inFlight_.front());
        inFlight_.pop_front();
    }
    writeRun(*run);
    run->owners.clear();
    spare_.push_back(std::move(run));
}

void BatchPrinter::writeRun(Run& run)
{
    if (discarding_)
        return;
    std::string_view text = run.output.text();
    if (!predicateText_.empty()) {
        // Its entries were written as if some came before them (see format()).
        if (printed_ == 0 && style_ == Style::Json && !text.empty() && text.front() == ',')
            text.remove_prefix(1);
        printed_ += run.printed;
        printer_.count(run.printed, run.summary);
        // What follows a run stopped part-way is not written: the listing stays a prefix.
        discarding_ = run.cut;
    }
    sink_.writeBlock(text);
}

// The predicate's tests of one thread, their time added to the listing's budget every so
// many entries (the shared counters are not touched for each one).
class BatchPrinter::Tests {
public:
    Tests(BatchPrinter& printer, Predicate& predicate) : printer_(printer), predicate_(predicate) {}
    ~Tests() { settle(); }
    Tests(const Tests&) = delete;
    Tests& operator=(const Tests&) = delete;

    enum class Verdict { Keep, Drop, Stop };
    Verdict test(const EntryView& entry)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool matched = predicate_.matches(entry);
        spent_ += std::chrono::steady_clock::now() - start;
        if (++evaluated_ == kSettleEvery && settle())
            return Verdict::Stop;
        return matched ? Verdict::Keep : Verdict::Drop;
    }
    // Adds what was spent here to the listing's counts; true when the budget is spent.
    bool settle()
    {
        if (evaluated_ > 0) {
            const std::int64_t spent =
                printer_.spentNanos_.fetch_add(spent_.count(), std::memory_order_relaxed) + spent_.count();
            const std::uint64_t evaluated =
                printer_.evaluated_.fetch_add(evaluated_, std::memory_order_relaxed) + evaluated_;
            spent_ = {};
            evaluated_ = 0;
            if (PredicateBudget::exceeded(printer_.budgetPer100k_, static_cast<double>(spent) / 1e9,
                                          evaluated))
                printer_.stop_.store(true, std::memory_order_relaxed);
        }
        return printer_.budgetSpent();
    }

private:
    static constexpr std::uint64_t kSettleEvery = 64;
    BatchPrinter& printer_;
    Predicate& predicate_;
    std::chrono::nanoseconds spent_{};
    std::uint64_t evaluated_ = 0;
};

bool BatchPrinter::filter(const std::string& predicate, double secondsPer100k)
{
    auto parsed = Predicate::parse(predicate);
    if (!std::holds_alternative<Predicate>(parsed))
        return false;
    predicate_ = std::make_unique<Predicate>(std::move(std::get<Predicate>(parsed)));
    predicateText_ = predicate;
    budgetPer100k_ = secondsPer100k;
    return true;
}

void BatchPrinter::format(Run& run, EntryPrinter& printer, Predicate* predicate)
{
    run.output.clear();
    run.printed = 0;
    run.summary = {};
    run.cut = false;
    printer.setSink(run.output);
    // A filtered run does not know whether anything before it was printed: its entries are
    // written as if something was, and writeRun() drops the comma that is then too many.
    printer.startAt(predicate ? 1 : run.first);
    std::optional<Tests> tests;
    if (predicate)
        tests.emplace(*this, *predicate);
    const auto print = [&](const EntryView& entry, const TextIds* ids) {
        if (tests) {
            const Tests::Verdict verdict = budgetSpent() ? Tests::Verdict::Stop : tests->test(entry);
            if (verdict == Tests::Verdict::Stop) {
                run.cut = true;
                return false;
            }
            if (verdict == Tests::Verdict::Drop)
                return true;
            ++run.printed;
            if (style_ == Style::Default)
                run.summary.count(entry);
        }
        printer.write(entry, ids);
        return true;
    };
    for (const EntryView& entry : run.entries)
        if (!print(entry, nullptr))
            return;
    EntryView entry;
    TextIds ids;
    for (const EntryRecord& record : run.records) {
        decodeEntryRecord(record, entry, ids);
        if (!print(entry, &ids))
            return;
    }
    // The budget is judged on every test, the last ones too.
    if (tests && tests->settle())
        run.cut = true;
}

void BatchPrinter::work()
{
    // One printer a thread keeps its escaped values and time zone from run to run, and one
    // predicate its matchers and scratch texts.
    OutputSink none(OutputSink::kInMemory);
    EntryPrinter printer(style_, none);
    std::unique_ptr<Predicate> predicate;
    if (!predicateText_.empty())
        if (auto parsed = Predicate::parse(predicateText_); std::holds_alternative<Predicate>(parsed))
            predicate = std::make_unique<Predicate>(std::move(std::get<Predicate>(parsed)));
    for (;;) {
        Run* run = nullptr;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            run = queue_.front();
            queue_.pop_front();
        }
        format(*run, printer, predicate.get());
        {
            const std::lock_guard lock(mutex_);
            run->done = true;
        }
        runDone_.notify_all();
    }
}

bool BatchPrinter::failed()
{
    return sink_.failed();
}

void BatchPrinter::writePending()
{
    // A short listing is formatted here: starting threads would cost more.
    if (filling_ && workers_.empty()) {
        OutputSink none(OutputSink::kInMemory);
        EntryPrinter printer(style_, none);
        format(*filling_, printer, predicate_.get());
        writeRun(*filling_);
        filling_.reset();
    }
    submit();
    while (!inFlight_.empty())
        writeOldest();
}

void BatchPrinter::end()
{
    writePending();
    printer_.end();
}

bool BatchPrinter::flush()
{
    writePending();
    return sink_.flush();
}

} // namespace lumora::logstore
