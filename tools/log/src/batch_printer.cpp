#include "logstore/batch_printer.h"

#include "logstore/trace_file.h"

#include <algorithm>
#include <cstring>

namespace lumora::logstore {

namespace {

// Formatting is spread over this many threads at most; more mostly wait on memory.
std::size_t workerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

} // namespace

BatchPrinter::BatchPrinter(Style style, int fd) : style_(style), sink_(fd), printer_(style, sink_) {}

BatchPrinter::~BatchPrinter()
{
    {
        const std::lock_guard lock(mutex_);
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
    sink_.writeBlock(run->output.text());
    run->owners.clear();
    spare_.push_back(std::move(run));
}

void BatchPrinter::format(Run& run, EntryPrinter& printer)
{
    run.output.clear();
    printer.setSink(run.output);
    printer.startAt(run.first);
    for (const EntryView& entry : run.entries)
        printer.write(entry);
    EntryView entry;
    TextIds ids;
    for (const EntryRecord& record : run.records) {
        decodeEntryRecord(record, entry, ids);
        printer.write(entry, &ids);
    }
}

void BatchPrinter::work()
{
    // One printer a thread keeps its escaped values and time zone from run to run.
    OutputSink none(OutputSink::kInMemory);
    EntryPrinter printer(style_, none);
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
        format(*run, printer);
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
        format(*filling_, printer);
        sink_.writeBlock(filling_->output.text());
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
