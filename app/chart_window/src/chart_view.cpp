#include "chart_window/chart_view.h"

#include <platform/dates.h>
#include <platform/pasteboard.h>
#include <platform/text_style.h>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// The platform's standard light grey (two thirds white), readable on light and dark.
const QColor kLightGrey(0xAA, 0xAA, 0xAA);

// An edge at `points` on the device pixel grid, so that bars and the line stay crisp at
// every scale and neighbouring bars meet without a seam.
double snapped(double points, qreal pixelRatio)
{
    return std::round(points * pixelRatio) / pixelRatio;
}

QRectF snappedRect(const QRectF& rect, qreal pixelRatio)
{
    const double left = snapped(rect.left(), pixelRatio);
    const double top = snapped(rect.top(), pixelRatio);
    return QRectF(left, top, snapped(rect.right(), pixelRatio) - left,
                  snapped(rect.bottom(), pixelRatio) - top);
}

} // namespace

QRectF chartBarRect(const QList<qint64>& values, qsizetype index, QSizeF size)
{
    if (values.isEmpty() || index < 0 || index >= values.size())
        return {};
    const qint64 tallest = *std::max_element(values.begin(), values.end());
    if (tallest <= 0)
        return {};
    const double yScale = (size.height() - chart::kVerticalRoom) / static_cast<double>(tallest);
    const double barWidth = size.width() / static_cast<double>(values.size());
    const double height = static_cast<double>(values[index]) * yScale;
    // Bottom-up: the bar stands on y = 6; in Qt's coordinates its bottom is 6 above the
    // view's bottom edge.
    return QRectF(barWidth * static_cast<double>(index), size.height() - chart::kBarBottom - height, barWidth,
                  height);
}

BinIndex chartBarAt(double x, double width, qsizetype barCount)
{
    if (barCount <= 0)
        return BinIndex{0};
    const double index = std::trunc(x / (width / static_cast<double>(barCount)));
    if (!(index >= 0.0))
        return BinIndex{0};
    if (index >= static_cast<double>(barCount))
        return BinIndex{barCount - 1};
    return BinIndex{static_cast<qsizetype>(index)};
}

ChartView::ChartView(QWidget* parent) : QWidget(parent)
{
    theReturnedDate = ReferenceSeconds{platform::currentReferenceSeconds()};
    setMouseTracking(false);
}

QSize ChartView::sizeHint() const
{
    return {640, 320};
}

QSize ChartView::minimumSizeHint() const
{
    return {240, 80};
}

void ChartView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    draw(painter, QSizeF(size()));
}

QImage ChartView::renderImage(qreal pixelRatio)
{
    if (!(pixelRatio > 0.0))
        pixelRatio = 1.0;
    const QSize pixels = (QSizeF(size()) * pixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(pixelRatio);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    draw(painter, QSizeF(size()));
    painter.end();
    return image;
}

void ChartView::draw(QPainter& painter, QSizeF size)
{
    const qreal pixelRatio = painter.device()->devicePixelRatioF();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    theTooltipTags.clear();
    theTooltipList.clear();
    tooltipRects_.clear();

    // The line of y = 5 fills the point row just below it.
    painter.fillRect(
        snappedRect(QRectF(0.0, size.height() - chart::kBaseLineY, size.width(), 1.0), pixelRatio),
        kLightGrey);

    const bool anyBar = std::any_of(logBarValue.begin(), logBarValue.end(), [](qint64 v) { return v > 0; });
    if (anyBar) {
        const QColor blue = platform::textColor(TextColor::Blue, palette());
        for (qsizetype i = 0; i < logBarValue.size(); ++i) {
            const QRectF bar = chartBarRect(logBarValue, i, size);
            if (bar.height() > 0.0)
                painter.fillRect(snappedRect(bar, pixelRatio), blue);
            theTooltipTags.append(static_cast<int>(i) + 1);
            theTooltipList.append(i < logBarLabel.size() ? logBarLabel.at(i) : QString());
            tooltipRects_.append(bar);
        }
    }
    drawTopLine(painter, size);
}

void ChartView::drawTopLine(QPainter& painter, QSizeF size)
{
    QString text;
    double x = 0.0;
    if (drawString) {
        if (logBarDate.isEmpty())
            return;
        const platform::DateFormatter formatter(chart::kTopLineDatePattern);
        text = formatter.format(theReturnedDate.value);
        x = size.width() - chart::kDateTextInset;
    } else {
        text = selectedTitle ? selectedTitle() : QString();
        x = chart::kSubsystemTextX;
    }
    if (text.isEmpty())
        return;
    QFont font = this->font();
    if (drawString) {
        // The date must fit the room the layout leaves it; a wide default font is made smaller.
        const double room = chart::kDateTextInset - chart::kSubsystemTextX;
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        if (width > room && font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * room / width);
    }
    painter.setFont(font);
    // The text's line box stands on y = height - 15, bottom-up: its bottom is 15 below the top.
    const QFontMetricsF metrics(font);
    const QPointF origin(x, chart::kTextY - metrics.descent());
    // A tall bar may reach under the text: a veil of the background keeps it legible.
    QColor veil = palette().color(QPalette::Window);
    veil.setAlphaF(0.75);
    painter.fillRect(metrics.boundingRect(text).translated(origin).adjusted(-2.0, 0.0, 2.0, 0.0), veil);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(origin, text);
}

bool ChartView::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    for (qsizetype i = 0; i < tooltipRects_.size(); ++i) {
        if (tooltipRects_.at(i).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), theTooltipList.at(i), this,
                               tooltipRects_.at(i).toAlignedRect());
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void ChartView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        Q_EMIT fewerBinsRequested();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Qt reports macOS's Command key as Control, so this is Command there and Control here.
    if (event->modifiers().testFlag(Qt::ControlModifier) && !logBarDate.isEmpty()) {
        pickBar(event->position().x());
        return;
    }
    Q_EMIT moreBinsRequested();
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has asked for more bars already; the second picks the
    // bar now under the pointer. Any other double click counts as a second click.
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier || logBarDate.isEmpty()) {
        mousePressEvent(event);
        return;
    }
    Q_EMIT barDoubleClicked(chartBarAt(event->position().x(), width(), logBarDate.size()));
}

void ChartView::pickBar(double x)
{
    const BinIndex bar = chartBarAt(x, width(), logBarDate.size());
    theReturnedDate = logBarDate.at(bar.value);
    repaint();
    platform::clearPasteboard();
    platform::setPasteboardText(platform::PasteboardDateText::write(theReturnedDate.value));
}

} // namespace lumora
