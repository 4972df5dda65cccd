#pragma once

#include "core/field_set.h"
#include "core/styled_text.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace lumora {

// How a column's letters cut its field's text.
enum class TextCut : std::uint8_t {
    None,
    TimeOfDay,   // "h", field 0: characters 11 to 25
    DateAndTime, // "d", field 0: characters 0 to 25
    First21,     // "t": the first 21 characters
    DropLast20,  // "T": without the last 20 characters, when there are 21 or more
    FileName,    // "f": the part after the last "/"
};

// One column of a style: a field number clamped to the set, the token it came from,
// and what its letters choose.
struct StyleColumn {
    FieldNumber field;
    QString letters;
    TextCut cut = TextCut::None;
    TextColor color = TextColor::Standard;
};

// A parsed style string: its columns in order; a field may appear more than once.
struct StyleSpec {
    std::vector<StyleColumn> columns;
};

// Splits at spaces after collapsing runs of them (so a leading or trailing space and
// the empty string give empty tokens), reads each token's leading integer, clamps it
// to 0..lastField and resolves its letters.
StyleSpec parseStyleSpec(QStringView style, FieldNumber lastField);

// A token's leading integer as the platform reads a text's integer value: optional
// white space, an optional sign, digits; no digits give 0; too large saturates.
qint64 leadingInteger(QStringView token);

} // namespace lumora
