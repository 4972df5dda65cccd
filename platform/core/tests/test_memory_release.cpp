#include "platform/memory_release.h"

#include <QTest>

#include <cstring>
#include <vector>

using namespace lumora::platform;

class MemoryReleaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textBlocksHoldWhatIsWritten();
    void largeTablesGrowAndKeepTheirElements();
};

// Small and large blocks, two of one size alive at once; a large block let go is given
// again for the same size, whole, and none is given twice.
void MemoryReleaseTest::textBlocksHoldWhatIsWritten()
{
    for (const std::size_t bytes : {std::size_t(100), kLargeMemoryBytes - 1, 3 * kLargeMemoryBytes + 5}) {
        const std::shared_ptr<char[]> first = allocateTextBlock(bytes);
        const std::shared_ptr<char[]> second = allocateTextBlock(bytes);
        QVERIFY(first && second && first.get() != second.get());
        std::memset(first.get(), 'a', bytes);
        std::memset(second.get(), 'b', bytes);
        QCOMPARE(first[bytes - 1], 'a');
        QCOMPARE(second[0], 'b');
    }
    returnFreedMemory();
    const std::size_t bytes = 3 * kLargeMemoryBytes;
    std::shared_ptr<char[]> block = allocateTextBlock(bytes);
    const char* const address = block.get();
    block.reset();
    const std::shared_ptr<char[]> again = allocateTextBlock(bytes);
    const std::shared_ptr<char[]> other = allocateTextBlock(bytes);
    QVERIFY(again.get() != other.get());
#if defined(__linux__)
    QCOMPARE(static_cast<const char*>(again.get()), address);
#else
    Q_UNUSED(address);
#endif
    std::memset(again.get(), 'c', bytes);
    std::memset(other.get(), 'd', bytes);
    QCOMPARE(again[bytes - 1], 'c');
    returnFreedMemory();
}

void MemoryReleaseTest::largeTablesGrowAndKeepTheirElements()
{
    // Past the large size and back below it as the table grows and is copied.
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> table;
    for (std::uint64_t i = 0; i < 1'000'000; ++i)
        table.push_back(i * 3);
    const auto copy = table;
    table.clear();
    table.shrink_to_fit();
    QCOMPARE(copy.size(), std::size_t(1'000'000));
    QCOMPARE(copy[999'999], std::uint64_t(2'999'997));
    QCOMPARE(copy[12'345], std::uint64_t(37'035));
    returnFreedMemory();
}

QTEST_GUILESS_MAIN(MemoryReleaseTest)
#include "test_memory_release.moc"
