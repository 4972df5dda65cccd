#pragma once

#include "core/rtf_writer.h"
#include "core/styled_text.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

namespace lumora {

// The two type names saving tells apart; any name but the plain-text one is rich text.
inline const QString kPlainTextType = QStringLiteral("public.plain-text");
inline const QString kRichTextType = QStringLiteral("public.rtf");
// The extensions the save panel offers, the first proposed.
inline const QStringList kSavedFileTypes{QStringLiteral("txt"), QStringLiteral("rtf")};

// What saving reads from the main window, and the one change it makes there: a rich-text
// save appends its header to the window's own text.
class SaveSource {
public:
    virtual ~SaveSource() = default;
    // Makes the shown text whole before it is read (a rendering may still be on its way).
    virtual void completeSavedText() {}
    // The main text view's text.
    virtual const StyledText& savedText() const = 0;
    // When the last fetch's entries arrived ("yyyy-MM-dd HH:mm:ss"; empty before one).
    virtual QString savedFetchTime() const = 0;
    // The last `log` command's arguments.
    virtual QStringList savedCommand() const = 0;
    // Appends `text` to the shown text in the default font and the standard colour.
    virtual void appendToSavedText(const QString& text) = 0;
    // The platform's shades and fonts for the RTF.
    virtual RtfStyle rtfStyle() const = 0;
};

// "\nAt " + the fetch time + " for command log " + the arguments joined by single spaces.
QString saveHeader(const QString& theNowStr, const QStringList& theFullCmdStr);

// The type a path is saved as: rich text for ".rtf" (any case), plain text otherwise.
QString savedTypeForPath(const QString& path);

// Writes `text` as UTF-8 a piece at a time; false when a write fails.
[[nodiscard]] bool writeUtf8(QStringView text, QIODevice& out);

// The file's bytes for `typeName`, streamed into `out`: the plain text and the header, or
// (after appending the header to the source's text) the whole text as RTF.
[[nodiscard]] bool writeSavedText(SaveSource& source, const QString& typeName, QIODevice& out);

} // namespace lumora
