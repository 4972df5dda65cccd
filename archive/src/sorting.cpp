#include "archive/sorting.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace lumora {

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Four units from `at` in one number that orders as the units do; a unit past the end
// counts below every unit.
std::uint64_t keyAt(QStringView text, qsizetype at)
{
    std::uint64_t key = 0;
    for (qsizetype i = at; i < at + 4; ++i)
        key = (key << 16) | (i < text.size() ? static_cast<std::uint64_t>(text[i].unicode()) + 1 : 0);
    return key;
}

qsizetype commonPrefix(const QStringList& texts, std::span<const std::uint32_t> order)
{
    qsizetype length = texts[order.front()].size();
    const QStringView first = texts[order.front()];
    for (const std::uint32_t i : order.subspan(1)) {
        const QStringView text = texts[i];
        qsizetype same = 0;
        const qsizetype most = std::min(length, text.size());
        while (same < most && text[same] == first[same])
            ++same;
        length = same;
    }
    return length;
}

// Stable, in UTF-16 order. A catalogue's lines share long beginnings ("Persist/0000..."),
// which make every comparison of whole texts long: a range is sorted on the four units
// after what it shares, as numbers, and each run of equal numbers again the same way, so
// no text is ever compared whole.
void sortAscii(QStringList& texts)
{
    if (texts.size() < 2)
        return;
    std::vector<std::uint32_t> order(static_cast<std::size_t>(texts.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::vector<std::span<std::uint32_t>> ranges{std::span<std::uint32_t>(order)};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    while (!ranges.empty()) {
        const std::span<std::uint32_t> range = ranges.back();
        ranges.pop_back();
        const qsizetype from = commonPrefix(texts, range);
        // Texts that all end where they stop being alike are equal, and stay in order.
        if (std::all_of(range.begin(), range.end(), [&](std::uint32_t i) { return texts[i].size() == from; }))
            continue;
        keyed.clear();
        for (const std::uint32_t i : range)
            keyed.emplace_back(keyAt(texts[i], from), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < range.size(); ++i)
            range[i] = keyed[i].second;
        for (std::size_t begin = 0; begin < keyed.size();) {
            std::size_t end = begin + 1;
            while (end < keyed.size() && keyed[end].first == keyed[begin].first)
                ++end;
            if (end - begin > 1)
                ranges.push_back(range.subspan(begin, end - begin));
            begin = end;
        }
    }
    QStringList sorted;
    sorted.reserve(texts.size());
    for (const std::uint32_t i : order)
        sorted.append(std::move(texts[i]));
    texts = std::move(sorted);
}

} // namespace

void sortNormalised(QStringList& texts)
{
    // ASCII texts are their own normal form and UTF-16 order is code-point order there;
    // only a list that holds anything else pays for normalising.
    const bool ascii = std::all_of(texts.cbegin(), texts.cend(), [](const QString& t) { return isAscii(t); });
    if (ascii) {
        sortAscii(texts);
        return;
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return platform::compareNfc(a, b) < 0; });
}

} // namespace lumora
