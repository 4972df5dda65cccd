#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lumora {

// A block of UTF-8 text that pieces of output point into; shared, never moved or resized.
using TextBlock = std::shared_ptr<const char[]>;

// Output as UTF-8 in pieces. A piece lies in a block of the text's own or in one that was
// written elsewhere (an analysis writes its records into blocks as it reads), which the
// text shares: a large output is never joined, nor copied to be kept, shown or saved.
class OutputText {
public:
    OutputText() = default;
    // A copy shares the blocks and writes its own later text into blocks of its own.
    OutputText(const OutputText& other);
    OutputText& operator=(const OutputText& other);
    OutputText(OutputText&& other) noexcept;
    OutputText& operator=(OutputText&& other) noexcept;
    ~OutputText() = default;

    void clear();
    void append(QStringView text);
    void appendUtf8(std::string_view utf8);
    // Appends `piece`, which lies in `block`; the text keeps the block.
    void appendShared(const TextBlock& block, std::string_view piece);
    void append(const OutputText& other);
    // Keeps `block` for pieces appended with appendKept, which must lie in a kept block.
    void keep(const TextBlock& block) { blocks_.push_back(block); }
    void appendKept(std::string_view piece) { addPiece(piece); }

    // In bytes of UTF-8.
    qint64 size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // In order; adjacent pieces of one block are one.
    std::span<const std::string_view> pieces() const { return pieces_; }

    QByteArray toUtf8() const;
    QString toString() const;
    // The first bytes, at most `limit`, cut after the last line feed inside them (or at a
    // character boundary when they hold none), so the part ends on a whole line.
    QByteArray leadingBytes(qint64 limit) const;
    // The line feeds from byte `from` to the end.
    qint64 lineFeedsFrom(qint64 from) const;
    // The pieces that the bytes from `from` to the end lie in, the first one cut.
    std::vector<std::string_view> piecesFrom(qint64 from) const;

private:
    // Room for `bytes` more in the last block of our own.
    char* ownRoom(std::size_t bytes);
    void addPiece(std::string_view piece);

    std::vector<TextBlock> blocks_;
    std::vector<std::string_view> pieces_;
    qint64 size_ = 0;
    char* ownFree_ = nullptr;
    std::size_t ownLeft_ = 0;
};

// Where the logarchive tool's operations write: the window's output view, or a text that a
// test or a benchmark reads. Neither operation adds a line break or scrolls: each writes
// exactly the text it is given.
class ArchiveOutput {
public:
    virtual ~ArchiveOutput() = default;
    // Replaces everything shown.
    virtual void setOutputString(const QString& text) = 0;
    virtual void appendOutputString(const QString& text) = 0;
    // Appends text already in UTF-8 blocks; an output that keeps it shares them.
    virtual void appendOutputText(const OutputText& text) { appendOutputString(text.toString()); }
};

// Keeps what was written.
class TextOutput final : public ArchiveOutput {
public:
    void setOutputString(const QString& text) override
    {
        text_.clear();
        text_.append(text);
    }
    void appendOutputString(const QString& text) override { text_.append(text); }
    void appendOutputText(const OutputText& text) override { text_.append(text); }
    const OutputText& output() const { return text_; }
    QString text() const { return text_.toString(); }

private:
    OutputText text_;
};

} // namespace lumora
