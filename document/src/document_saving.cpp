/*
 * Writes a saved log either as UTF-8 plain text or as RTF, with a line naming the fetch time and
 * command at its end. The text is completed first, the line is built next, and the type name then
 * picks the writer.
 */
#include "document/document_saving.h"

#include "core/write_all.h"

#include <QFileInfo>
#include <QIODevice>
#include <QStringEncoder>

namespace lumora {

namespace {

constexpr qsizetype kChunkUnits = 32 * 1024;

} // namespace

QString saveHeader(const QString& theNowStr, const QStringList& theFullCmdStr)
{
    return QStringLiteral("\nAt ") + theNowStr + QStringLiteral(" for command log ")
           + theFullCmdStr.join(u' ');
}

QString savedTypeForPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"rtf", Qt::CaseInsensitive) == 0 ? kRichTextType
                                                                              : kPlainTextType;
}

bool writeUtf8(QStringView text, QIODevice& out)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray bytes;
    // One UTF-16 unit gives at most 3 UTF-8 bytes and a surrogate pair 4 for its two units, so
    // this capacity holds a full piece.
    bytes.reserve(3 * kChunkUnits + 4);
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = std::min(text.size(), at + kChunkUnits);
        // A surrogate pair stays in one piece.
        if (end < text.size() && text[end - 1].isHighSurrogate())
            --end;
        bytes.resize(3 * (end - at));
        char* const written = encoder.appendToBuffer(bytes.data(), text.sliced(at, end - at));
        if (!writeAll(out, bytes.constData(), written - bytes.data()))
            return false;
        at = end;
    }
    return true;
}

bool writeSavedText(SaveSource& source, const QString& typeName, QIODevice& out)
{
    source.completeSavedText();
    const QString header = saveHeader(source.savedFetchTime(), source.savedCommand());
    if (typeName == kPlainTextType)
        return writeUtf8(source.savedText().text(), out) && writeUtf8(header, out);
    // RTF is written from the styled text as a whole, so the line must join that text before
    // writeRtf reads it.
    source.appendToSavedText(header);
    return writeRtf(source.savedText(), source.rtfStyle(), out);
}

} // namespace lumora
