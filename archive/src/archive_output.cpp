/*
 * Holds UTF-8 text as a list of views into reference-counted blocks. Plain text is copied into
 * blocks of the object's own through ownRoom, while shared text adds a view and a reference to its
 * block and copies no bytes. Both ways end in addPiece, which keeps the size and merges
 * neighbours. A view is valid only while its block is held, so blocks_ and pieces_ are copied,
 * moved and cleared together.
 */
#include "archive/archive_output.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

// Own blocks for the short texts the operations write (headings, errors, progress lines).
constexpr std::size_t kOwnBlockBytes = 16 * 1024;

} // namespace

// ownFree_ and ownLeft_ stay at their empty defaults, so the copy's next text opens a new block.
// Taking them over would let both objects write to the same free bytes.
OutputText::OutputText(const OutputText& other)
    : blocks_(other.blocks_),
      pieces_(other.pieces_),
      size_(other.size_)
{}

OutputText& OutputText::operator=(const OutputText& other)
{
    if (&other != this) {
        blocks_ = other.blocks_;
        pieces_ = other.pieces_;
        size_ = other.size_;
        ownFree_ = nullptr;
        ownLeft_ = 0;
    }
    return *this;
}

OutputText::OutputText(OutputText&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      pieces_(std::move(other.pieces_)),
      size_(other.size_),
      ownFree_(other.ownFree_),
      ownLeft_(other.ownLeft_)
{
    // A moved-from text must forget the write position it handed over, and its size must match its
    // now empty pieces.
    other.clear();
}

OutputText& OutputText::operator=(OutputText&& other) noexcept
{
    // Without this check, moving a text onto itself would end in clear() and lose it.
    if (&other != this) {
        blocks_ = std::move(other.blocks_);
        pieces_ = std::move(other.pieces_);
        size_ = other.size_;
        ownFree_ = other.ownFree_;
        ownLeft_ = other.ownLeft_;
        other.clear();
    }
    return *this;
}

void OutputText::clear()
{
    blocks_.clear();
    pieces_.clear();
    size_ = 0;
    ownFree_ = nullptr;
    ownLeft_ = 0;
}

// Reserves nothing: the caller moves ownFree_ and ownLeft_ on by what it really wrote. When the
// text does not fit, the rest of the old block is left unused. A request for 18,000 bytes gets a
// block of that size, as it is above 16,384.
char* OutputText::ownRoom(std::size_t bytes)
{
    if (bytes > ownLeft_) {
        const std::size_t size = std::max(bytes, kOwnBlockBytes);
        std::shared_ptr<char[]> block(new char[size]);
        ownFree_ = block.get();
        ownLeft_ = size;
        blocks_.push_back(std::move(block));
    }
    return ownFree_;
}

void OutputText::addPiece(std::string_view piece)
{
    if (piece.empty())
        return;
    size_ += static_cast<qint64>(piece.size());
    // A piece that starts where the last one ends extends it, so a run of short own texts stays a
    // single piece: 5 bytes followed by 3 become one view of 8.
    if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == piece.data()) {
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + piece.size());
        return;
    }
    pieces_.push_back(piece);
}

void OutputText::append(QStringView text)
{
    if (text.isEmpty())
        return;
    // At most three bytes for each UTF-16 unit.
    char* const room = ownRoom(static_cast<std::size_t>(text.size()) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* const end = encoder.appendToBuffer(room, text);
    // Room is asked for the worst case but only the bytes written are used up: 10 ASCII characters
    // ask for 30 bytes and take 10, and the next text follows directly.
    const auto written = static_cast<std::size_t>(end - room);
    ownFree_ += written;
    ownLeft_ -= written;
    addPiece(std::string_view(room, written));
}

void OutputText::appendUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return;
    char* const room = ownRoom(utf8.size());
    std::memcpy(room, utf8.data(), utf8.size());
    ownFree_ += utf8.size();
    ownLeft_ -= utf8.size();
    addPiece(std::string_view(room, utf8.size()));
}

void OutputText::appendShared(const TextBlock& block, std::string_view piece)
{
    if (piece.empty())
        return;
    // Compares with the last block only. Pieces that alternate between two blocks add repeated
    // references, which cost a little space and do no harm.
    if (blocks_.empty() || blocks_.back() != block)
        blocks_.push_back(block);
    // Our own block stays the last one we write into: a shared block after it changes
    // nothing there, and a later own piece is simply not merged with this one.
    addPiece(piece);
}

void OutputText::append(const OutputText& other)
{
    // Appending a text to itself does nothing; the loops below would otherwise grow the vectors
    // they are walking.
    if (&other == this || other.isEmpty())
        return;
    for (const TextBlock& block : other.blocks_)
        blocks_.push_back(block);
    for (const std::string_view piece : other.pieces_)
        addPiece(piece);
}

QByteArray OutputText::toUtf8() const
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(size_));
    for (const std::string_view piece : pieces_)
        bytes.append(piece.data(), static_cast<qsizetype>(piece.size()));
    return bytes;
}

QString OutputText::toString() const
{
    // The pieces are joined before decoding because one may end in the middle of a multi-byte
    // character.
    return QString::fromUtf8(toUtf8());
}

QByteArray OutputText::leadingBytes(qint64 limit) const
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min(limit, size_)));
    for (const std::string_view piece : pieces_) {
        const auto left = static_cast<std::size_t>(limit - bytes.size());
        if (left == 0)
            break;
        bytes.append(piece.data(), static_cast<qsizetype>(std::min(left, piece.size())));
    }
    // Only a part that was cut is trimmed; a text that fits whole is returned as it is, even
    // without a final line feed. With a limit of 4, "ab\ncd" gives "ab\n".
    if (bytes.size() < size_) {
        const qsizetype lineEnd = bytes.lastIndexOf('\n');
        if (lineEnd >= 0) {
            bytes.truncate(lineEnd + 1);
        } else {
            // One line longer than the part: cut before its last character if that one
            // does not fit whole.
            qsizetype lead = bytes.size() - 1;
            // Steps back over continuation bytes (binary 10xxxxxx) to the lead byte, which tells
            // the character's length. For "a€" with a limit of 3, the lead is at 1 and needs 3
            // bytes; 1 + 3 is more than 3, so "a" remains.
            while (lead > 0 && (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80)
                --lead;
            const auto first = static_cast<unsigned char>(bytes[lead]);
            const qsizetype length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            if (lead + length > bytes.size())
                bytes.truncate(lead);
        }
    }
    return bytes;
}

std::vector<std::string_view> OutputText::piecesFrom(qint64 from) const
{
    std::vector<std::string_view> rest;
    qint64 at = 0;
    for (const std::string_view piece : pieces_) {
        const auto size = static_cast<qint64>(piece.size());
        // Pieces that end at or before `from` are left out. With pieces of 4 and 6 bytes and
        // `from` 5, the second is returned without its first byte. The views still point into this
        // text's blocks and must not outlive them.
        if (at + size > from)
            rest.push_back(piece.substr(static_cast<std::size_t>(std::max<qint64>(0, from - at))));
        at += size;
    }
    return rest;
}

qint64 OutputText::lineFeedsFrom(qint64 from) const
{
    qint64 count = 0;
    for (const std::string_view piece : piecesFrom(from))
        count += std::count(piece.begin(), piece.end(), '\n');
    return count;
}

} // namespace lumora
