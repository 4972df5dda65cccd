// Build-time tool: turns the help's Markdown source into the PDF that the application
// bundles as its help document. Usage: lumora-helpgen <input.md> <output.pdf>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Every top-level heading after the first starts a new page, so that each topic
// begins at the top of a page.
void breakPagesBeforeTopHeadings(QTextDocument& document)
{
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 1)
            continue;
        if (first) {
            first = false;
            continue;
        }
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.setBlockFormat(format);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3) {
        err << "usage: lumora-helpgen <input.md> <output.pdf>\n";
        return 2;
    }
    const std::optional<QString> markdown = readUtf8File(args.at(1));
    if (!markdown) {
        err << "lumora-helpgen: cannot read " << args.at(1) << "\n";
        return 1;
    }

    QTextDocument document;
    document.setDefaultFont(QFont(u"DejaVu Sans"_s, 11));
    document.setMarkdown(*markdown, QTextDocument::MarkdownDialectGitHub);
    breakPagesBeforeTopHeadings(document);

    {
        QPdfWriter writer(args.at(2));
        writer.setTitle(u"Lumora Help"_s);
        writer.setCreator(u"Lumora"_s);
        // Printing adds margins of 2 cm inside the page of its own.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // The page size stays the writer's own: giving the document one would scale the
        // text down to a fraction of its size.
        document.print(&writer);
    }

    QFile out(args.at(2));
    if (!out.exists() || out.size() == 0) {
        err << "lumora-helpgen: no PDF written to " << args.at(2) << "\n";
        return 1;
    }
    return 0;
}
