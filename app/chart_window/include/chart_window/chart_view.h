#pragma once

#include <document/chart_series.h>
#include <vocabulary/reference_seconds.h>

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

namespace lumora {

// The drawing's constants, in points from the view's bottom left with y upwards, as the
// chart is specified; the view converts them to Qt's top-left coordinates when it draws.
namespace chart {
inline constexpr double kBaseLineY = 5.0;
inline constexpr double kBarBottom = 6.0;
inline constexpr double kVerticalRoom = 10.0;
inline constexpr double kDateTextInset = 180.0; // from the right edge
inline constexpr double kSubsystemTextX = 5.0;
inline constexpr double kTextY = 15.0; // below the top edge
inline const QString kTopLineDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss.SSSZZZ");
} // namespace chart

// A bar in Qt's coordinates (y downwards) of a view `size` big: bar `index` of `values`,
// scaled to the tallest. Empty for a bar of count 0 or when every count is 0.
QRectF chartBarRect(const QList<qint64>& values, qsizetype index, QSizeF size);
// The bar under horizontal position `x` of `barCount` bars across `width`, clamped to them.
BinIndex chartBarAt(double x, double width, qsizetype barCount);

// The bar chart of one document's series: blue bars scaled to the tallest, a grey base
// line, a tooltip per bar and one line of text at the top (the chosen bar's date, or the
// subsystem while a PNG is made). A Control-click (Command on macOS) picks a bar and puts
// its date on the pasteboard; plain clicks ask for ten more bars, right clicks ten fewer.
class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);

    QList<qint64> logBarValue;
    qint64 logSSystCount = 0;
    QStringList logBarLabel;
    // The tooltip areas of the last drawing: a tag and a text per bar, and its rectangle.
    QList<int> theTooltipTags;
    QStringList theTooltipList;
    QList<ReferenceSeconds> logBarDate;
    ReferenceSeconds theReturnedDate;
    bool drawString = true;
    // The subsystem pop-up's chosen title, drawn instead of the date while drawString is
    // false; unset or empty when there is no chart window or no choice.
    std::function<QString()> selectedTitle;

    // The view as it draws on screen, at `pixelRatio` device pixels per point, on the
    // window's background.
    QImage renderImage(qreal pixelRatio);
    // The rectangles of the tooltip areas of the last drawing, one per tag.
    const QList<QRectF>& tooltipRects() const { return tooltipRects_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A plain click: ten more bars. A right click: ten fewer.
    void moreBinsRequested();
    void fewerBinsRequested();
    // A double click on a bar (the bars are not empty).
    void barDoubleClicked(BinIndex bar);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void draw(QPainter& painter, QSizeF size);
    void drawTopLine(QPainter& painter, QSizeF size);
    void pickBar(double x);

    QList<QRectF> tooltipRects_;
};

} // namespace lumora
