#pragma once

#include "logstore/log_entry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace lumora::logstore {

// Where and why a predicate did not parse. `offset` counts bytes from the start.
struct PredicateError {
    std::size_t offset = 0;
    std::string message;
    // The message with the position in characters, counted from 1, and the text marked.
    std::string describe(std::string_view predicate) const;
};

// A compiled filter in the predicate language of the log command: comparisons,
// CONTAINS, BEGINSWITH, ENDSWITH, LIKE, MATCHES and IN with [c], [d] and [cd],
// AND/OR/NOT in their word and symbol forms, parentheses.
class Predicate {
public:
    static std::variant<Predicate, PredicateError> parse(std::string_view text);

    bool matches(const EntryView& entry) const;

    Predicate(Predicate&&) noexcept;
    Predicate& operator=(Predicate&&) noexcept;
    ~Predicate();

    struct Node;

private:
    explicit Predicate(std::unique_ptr<Node> root);
    std::unique_ptr<Node> root_;
};

} // namespace lumora::logstore
