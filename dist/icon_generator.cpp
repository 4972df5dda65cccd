// Build-time tool: draws Lumora's application icon (coloured log lines under a lens)
// and writes it as PNG files of the sizes a desktop's icon theme asks for.
// Usage: lumora-icongen <output-dir> <size>...  writes <output-dir>/<size>x<size>/apps/app.lumora.Lumora.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// One coloured run of a log line, in the 128-unit design grid.
struct Dash {
    // Ends of the centre line; the round caps of the 7-unit pen reach 3.5 units further, so 24 to
    // 40 is painted from 20.5 to 43.5.
    double x1;
    double x2;
    double y;
    QColor color;
};

const QColor kRed(0xff, 0x5f, 0x57);
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kBlue(0x0a, 0x84, 0xff);
const QColor kText(0xd9, 0xe1, 0xee);
const QColor kLens(0xff, 0xd8, 0x5a);

void drawBackground(QPainter& painter)
{
    // Runs over the tile's height, from 8 to 8 + 112 = 120.
    QLinearGradient gradient(0, 8, 0, 120);
    gradient.setColorAt(0, QColor(0x2b, 0x3a, 0x55));
    gradient.setColorAt(1, QColor(0x16, 0x1e, 0x2e));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 112, 112), 22, 22);
    painter.fillPath(tile, gradient);
}

void drawLogLines(QPainter& painter)
{
    const Dash dashes[] = {
        {24, 40, 34, kRed},  {48, 62, 34, kGreen}, {70, 104, 34, kText}, {24, 40, 52, kRed},
        {48, 58, 52, kBlue}, {66, 96, 52, kText},  {24, 40, 70, kRed},   {48, 62, 70, kGreen},
        {70, 84, 70, kText}, {24, 40, 88, kRed},   {48, 56, 88, kBlue},
    };
    for (const Dash& dash : dashes) {
        painter.setPen(QPen(dash.color, 7, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(dash.x1, dash.y), QPointF(dash.x2, dash.y));
    }
}

// Painted in three layers: glow, ring, handle.
void drawLens(QPainter& painter)
{
    const QPointF centre(92, 90);
    QRadialGradient glow(centre, 24);
    glow.setColorAt(0, QColor(0xff, 0xf6, 0xc8, 242));
    // At 0.7 of the radius, 16.8 units, just outside the ring's outer edge at 13 + 2.5 = 15.5.
    glow.setColorAt(0.7, QColor(0xff, 0xd8, 0x5a, 90));
    // Fully transparent at the rim, so the glow has no visible edge.
    glow.setColorAt(1, QColor(0xff, 0xd8, 0x5a, 0));
    // The pen of the last log line is still set and would outline the glow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, 24, 24);
    // Without this the ring would be filled with the glow a second time.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLens, 5));
    painter.drawEllipse(centre, 13, 13);
    painter.setPen(QPen(kLens, 7, Qt::SolidLine, Qt::RoundCap));
    // Starts about 12.7 units from the centre, on the ring's stroke, so the two join without a
    // gap.
    painter.drawLine(QPointF(101, 99), QPointF(111, 109));
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the tile are never painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 128-unit grid to pixels: at size 64 the factor is 0.5 and a 7-unit line is 3.5
    // pixels wide.
    painter.scale(size / 128.0, size / 128.0);
    // Later layers cover earlier ones, so this order must stay.
    drawBackground(painter);
    drawLogLines(painter);
    drawLens(painter);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QGuiApplication::arguments();
    // The program name counts too: a folder and at least one size make three.
    if (args.size() < 3) {
        err << "usage: lumora-icongen <output-dir> <size>...\n";
        return 2;
    }
    // Sizes are checked and written one at a time, so icons written before a bad argument remain.
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        // Text such as "48px" fails the conversion. Exit code 2 means bad arguments, 1 a failed
        // write.
        if (!ok || size < 16 || size > 1024) {
            err << "lumora-icongen: not an icon size: " << args.at(i) << "\n";
            return 2;
        }
        const QString folder = u"%1/%2x%2/apps"_s.arg(args.at(1)).arg(size);
        const QString path = folder + u"/app.lumora.Lumora.png"_s;
        if (!QDir().mkpath(folder) || !drawIcon(size).save(path, "PNG")) {
            err << "lumora-icongen: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
