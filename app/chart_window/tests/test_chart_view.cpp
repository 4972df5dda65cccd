/*
 * Checks the chart's bar geometry and ChartView's clicks, tooltip areas and drawn pixels. The two
 * geometry functions run against tables of expected numbers. Most of the other tests fill a view's
 * public fields through filledView(), then either send it mouse or help events and watch its
 * signals, or draw it with renderImage() and look at single pixels. The views have fixed sizes and
 * no layout, and the pixel tests set their own palettes, so that expected positions and colours do
 * not depend on the desktop.
 */
#include "chart_window/chart_view.h"

#include <platform/dates.h>
#include <platform/pasteboard.h>
#include <platform/text_style.h>

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// 2021-01-01 00:00:00 UTC and a bar every 72 seconds.
constexpr double kFirstBar = 631152000.0;

// Gives dates, labels and values the same length, since clicks go by logBarDate and drawing by
// logBarValue. The parent owns the view, so a test's window on the stack cleans it up.
ChartView* filledView(QWidget* parent, const QList<qint64>& values, QSize size)
{
    auto* view = new ChartView(parent);
    view->resize(size);
    view->logBarValue = values;
    for (qsizetype i = 0; i < values.size(); ++i) {
        view->logBarDate.append(ReferenceSeconds{kFirstBar + 72.0 * static_cast<double>(i)});
        view->logBarLabel.append(u"2021-01-01\n01:00:00.000\n"_s + QString::number(values[i]));
    }
    // Replaces the current time set by the constructor, so that the date line is the same in each
    // run.
    view->theReturnedDate = ReferenceSeconds{kFirstBar};
    return view;
}

// Window is the colour renderImage() fills the background with and WindowText the ink of the top
// line; setting both keeps the system's theme out of the pixel checks.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    return palette;
}

// The colour at a point given in points, in an image of any scale.
QColor colorAt(const QImage& image, double x, double y)
{
    // Truncation picks the pixel that contains the point: y = 53.9 is row 53 at scale 1 and row
    // 107 at scale 2, in both cases the last row above an edge at 54.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

} // namespace

// The chart view: its geometry, its tooltip areas, its clicks and how it looks.
class TestChartView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scalesBarsToTheTallest_data();
    void scalesBarsToTheTallest();
    void findsTheBarUnderAClick_data();
    void findsTheBarUnderAClick();
    void controlClickPicksABar();
    void clicksAskForMoreOrFewerBars_data();
    void clicksAskForMoreOrFewerBars();
    void doubleClickNamesTheBar();
    void installsOneTooltipAreaPerBar();
    void showsTheLabelOfTheBarHovered();
    void allZeroShowsTheBaseLineAlone();
    void drawsCrisplyAtScales_data();
    void drawsCrisplyAtScales();
    void topLineShowsDateOrSubsystem();
    void newViewDrawsOnlyTheBaseLine();
};

void TestChartView::scalesBarsToTheTallest_data()
{
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<qsizetype>>("indexes");
    QTest::addColumn<QList<QRectF>>("bars"); // Qt coordinates, y downwards
    // Counts 0, 5 and 10 in 110 points: 0, 50 and 100 high; the tallest reaches y = 106
    // from the bottom, 4 from the top.
    QTest::newRow("worked example") << QList<qint64>{0, 5, 10} << QSize(300, 110) << QList<qsizetype>{0, 1, 2}
                                    << QList<QRectF>{QRectF(0, 104, 100, 0), QRectF(100, 54, 100, 50),
                                                     QRectF(200, 4, 100, 100)};
    // The room is 210 - 10 = 200 points and the tallest count is 1, so each bar is 200 high with
    // its top at 210 - 6 - 200 = 4. The first, second and last bars are compared.
    QTest::newRow("50 bars in 500 points are 10 wide")
        << QList<qint64>(50, 1) << QSize(500, 210) << QList<qsizetype>{0, 1, 49}
        << QList<QRectF>{QRectF(0, 4, 10, 200), QRectF(10, 4, 10, 200), QRectF(490, 4, 10, 200)};
    // With a tallest count of 0 there is no scale to divide by, and the result is a null
    // rectangle, unlike the 0 in the worked example, which keeps its place and width.
    QTest::newRow("all zero") << QList<qint64>{0, 0} << QSize(100, 100) << QList<qsizetype>{0, 1}
                              << QList<QRectF>{QRectF(), QRectF()};
    // Index 0 is already out of range in an empty list.
    QTest::newRow("no bars") << QList<qint64>{} << QSize(100, 100) << QList<qsizetype>{0}
                             << QList<QRectF>{QRectF()};
}

void TestChartView::scalesBarsToTheTallest()
{
    QFETCH(QList<qint64>, values);
    QFETCH(QSize, size);
    QFETCH(QList<qsizetype>, indexes);
    QFETCH(QList<QRectF>, bars);
    for (qsizetype i = 0; i < indexes.size(); ++i)
        QCOMPARE(chartBarRect(values, indexes[i], size), bars[i]);
}

void TestChartView::findsTheBarUnderAClick_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<qsizetype>("bars");
    QTest::addColumn<qsizetype>("bar");
    // A bar is 500 / 50 = 10 wide, and 25 / 10 = 2.5 is cut to 2.
    QTest::newRow("x = 25 of 50 bars in 500") << 25.0 << 500.0 << qsizetype(50) << qsizetype(2);
    QTest::newRow("left edge") << 0.0 << 500.0 << qsizetype(50) << qsizetype(0);
    // 500 / 10 gives 50, one past the last index, as the right edge belongs to no bar of its own.
    QTest::newRow("right edge clamps") << 500.0 << 500.0 << qsizetype(50) << qsizetype(49);
    QTest::newRow("beyond the right") << 900.0 << 500.0 << qsizetype(50) << qsizetype(49);
    // -3 / 10 is cut to -0.0, which counts as not below 0 and converts to bar 0.
    QTest::newRow("left of 0") << -3.0 << 500.0 << qsizetype(50) << qsizetype(0);
    QTest::newRow("10 bars") << 499.0 << 500.0 << qsizetype(10) << qsizetype(9);
    // Bars of 2.5 points: 2.6 / 2.5 = 1.04, just inside bar 1.
    QTest::newRow("200 bars") << 2.6 << 500.0 << qsizetype(200) << qsizetype(1);
}

void TestChartView::findsTheBarUnderAClick()
{
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(qsizetype, bars);
    QFETCH(qsizetype, bar);
    QCOMPARE(chartBarAt(x, width, bars).value, bar);
}

void TestChartView::controlClickPicksABar()
{
    QWidget window;
    ChartView* view = filledView(&window, QList<qint64>(50, 3), QSize(500, 200));
    window.show();
    QSignalSpy more(view, &ChartView::moreBinsRequested);
    // A known text beforehand shows that the click itself wrote the pasteboard.
    platform::setPasteboardText(u"before"_s);
    // x = 25 with bars 10 wide is bar 2, which starts 2 * 72 = 144 seconds after the first.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(25, 100));
    QCOMPARE(view->theReturnedDate.value, kFirstBar + 2 * 72.0);
    QCOMPARE(platform::pasteboardText(), platform::PasteboardDateText::write(kFirstBar + 144.0));
    // Picking a bar must not ask for more bars as well, or the chart would be divided anew under
    // the pointer.
    QCOMPARE(more.count(), 0);
    // The right edge picks the last bar.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(499, 100));
    // 499 / 10 is cut to 49, the last of the 50 bars.
    QCOMPARE(view->theReturnedDate.value, kFirstBar + 49 * 72.0);
    // The first bar of 2021 is the Overview's example.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(1, 100));
    QCOMPARE(platform::pasteboardText(), u"631152000.0"_s);
}

void TestChartView::clicksAskForMoreOrFewerBars_data()
{
    QTest::addColumn<bool>("withBars");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("more");
    QTest::addColumn<int>("fewer");
    QTest::newRow("plain click") << true << int(Qt::LeftButton) << int(Qt::NoModifier) << 1 << 0;
    QTest::newRow("plain click, no bars") << false << int(Qt::LeftButton) << int(Qt::NoModifier) << 1 << 0;
    // Without dates there is nothing to pick, so a Control-click counts as a plain one.
    QTest::newRow("control click, no bars")
        << false << int(Qt::LeftButton) << int(Qt::ControlModifier) << 1 << 0;
    QTest::newRow("control click picks") << true << int(Qt::LeftButton) << int(Qt::ControlModifier) << 0 << 0;
    // Only Control changes what a left click does; other modifiers are ignored.
    QTest::newRow("shift click") << true << int(Qt::LeftButton) << int(Qt::ShiftModifier) << 1 << 0;
    QTest::newRow("right click") << true << int(Qt::RightButton) << int(Qt::NoModifier) << 0 << 1;
    QTest::newRow("right click, no bars") << false << int(Qt::RightButton) << int(Qt::NoModifier) << 0 << 1;
    QTest::newRow("middle click") << true << int(Qt::MiddleButton) << int(Qt::NoModifier) << 0 << 0;
}

void TestChartView::clicksAskForMoreOrFewerBars()
{
    QFETCH(bool, withBars);
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(int, more);
    QFETCH(int, fewer);
    QWidget window;
    ChartView* view = filledView(&window, withBars ? QList<qint64>{1, 2} : QList<qint64>{}, QSize(200, 100));
    window.show();
    QSignalSpy moreSpy(view, &ChartView::moreBinsRequested);
    QSignalSpy fewerSpy(view, &ChartView::fewerBinsRequested);
    QTest::mouseClick(view, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), QPoint(50, 50));
    QCOMPARE(moreSpy.count(), more);
    QCOMPARE(fewerSpy.count(), fewer);
    // No context menu and no other reaction to a right click.
    QVERIFY(!QApplication::activePopupWidget());
}

void TestChartView::doubleClickNamesTheBar()
{
    QWidget window;
    ChartView* view = filledView(&window, QList<qint64>(10, 1), QSize(500, 200));
    window.show();
    QSignalSpy more(view, &ChartView::moreBinsRequested);
    QSignalSpy picked(view, &ChartView::barDoubleClicked);
    // As a mouse does it: a click, then the second press arriving as a double click.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(260, 100));
    // Nothing answers moreBinsRequested here, so there are still 10 bars at the second press. In
    // the chart window the first click may have changed their number by then.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(260, 100));
    QCOMPARE(picked.count(), 1);
    // Bars are 500 / 10 = 50 wide, and 260 / 50 = 5.2 is cut to 5.
    QCOMPARE(picked.at(0).at(0).value<BinIndex>().value, 5);
    QCOMPARE(more.count(), 1); // the first click only
    // A right double click is two right clicks.
    QSignalSpy fewer(view, &ChartView::fewerBinsRequested);
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(260, 100));
    // A double click with another button is passed on to mousePressEvent(), so it asks for fewer
    // bars a second time and names no bar.
    QTest::mouseDClick(view, Qt::RightButton, Qt::NoModifier, QPoint(260, 100));
    QCOMPARE(fewer.count(), 2);
    QCOMPARE(picked.count(), 1);
}

void TestChartView::installsOneTooltipAreaPerBar()
{
    QWidget window;
    ChartView* view = filledView(&window, {0, 4, 8}, QSize(300, 110));
    (void)view->renderImage(1.0);
    // Tags are the bar's index plus 1. The bar of 0 gets one too, which keeps tags, texts and
    // rectangles in step by index.
    QCOMPARE(view->theTooltipTags, (QList<int>{1, 2, 3}));
    QCOMPARE(view->theTooltipList, view->logBarLabel);
    QCOMPARE(view->tooltipRects().size(), 3);
    QVERIFY(view->tooltipRects().at(0).isEmpty()); // a bar of 0 has an empty area
    // The scale is (110 - 10) / 8 = 12.5 points per entry, so the count of 8 is 100 high and its
    // top is at 110 - 6 - 100 = 4.
    QCOMPARE(view->tooltipRects().at(2), QRectF(200, 4, 100, 100));
    // Every drawing replaces the areas.
    view->logBarValue = {1};
    // The dates still number three; the areas follow logBarValue, so one is left.
    view->logBarLabel = {u"one"_s};
    (void)view->renderImage(1.0);
    QCOMPARE(view->theTooltipTags, QList<int>{1});
    QCOMPARE(view->theTooltipList, QStringList{u"one"_s});
}

void TestChartView::showsTheLabelOfTheBarHovered()
{
    QWidget window;
    ChartView* view = filledView(&window, {2, 8}, QSize(300, 110));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The areas exist only after a drawing, so one is forced before the help events are sent.
    view->repaint();
    // Two bars of 150 points: x = 200 lies in the second, which reaches from y = 4 to 104. The
    // event is sent directly, which avoids waiting for the pointer to rest.
    QHelpEvent onBar(QEvent::ToolTip, QPoint(200, 80), view->mapToGlobal(QPoint(200, 80)));
    QApplication::sendEvent(view, &onBar);
    // Tooltips are shown and hidden with the help of timers, hence the checks that retry.
    QTRY_COMPARE(QToolTip::text(), u"2021-01-01\n01:00:00.000\n8"_s);
    // Above the short bar there is no area.
    QHelpEvent above(QEvent::ToolTip, QPoint(50, 20), view->mapToGlobal(QPoint(50, 20)));
    // The first bar is 2 * 12.5 = 25 high and starts at y = 79, so y = 20 is well above it.
    QApplication::sendEvent(view, &above);
    QTRY_VERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
}

void TestChartView::allZeroShowsTheBaseLineAlone()
{
    QWidget window;
    ChartView* view = filledView(&window, {0, 0, 0}, QSize(300, 110));
    view->setPalette(lightPalette());
    const QImage image = view->renderImage(1.0);
    // With no count above 0, draw() skips the bars and their tooltip areas altogether.
    QVERIFY(view->theTooltipTags.isEmpty());
    const QColor blue = platform::textColor(TextColor::Blue, lightPalette());
    // Starts below the top line, which still shows the date here and whose text box ends at y =
    // 15.
    for (int y = 20; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(image.pixelColor(x, y) != blue);
    }
    QCOMPARE(colorAt(image, 150, 105.5), QColor(0xAA, 0xAA, 0xAA)); // the base line, y = 5 from the bottom
}

void TestChartView::drawsCrisplyAtScales_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1x light") << qreal(1.0) << false;
    QTest::newRow("2x light") << qreal(2.0) << false;
    QTest::newRow("1x dark") << qreal(1.0) << true;
    QTest::newRow("2x dark") << qreal(2.0) << true;
}

// Uses the worked example's bars: the middle one spans y = 54 to 104 and the tallest 4 to 104,
// each 100 wide. Points just on either side of an edge are checked, so an edge that is off by one
// pixel or blended fails at either scale.
void TestChartView::drawsCrisplyAtScales()
{
    QFETCH(qreal, scale);
    QFETCH(bool, dark);
    QWidget window;
    const QPalette palette = dark ? darkPalette() : lightPalette();
    ChartView* view = filledView(&window, {0, 5, 10}, QSize(300, 110));
    view->setPalette(palette);
    view->drawString = false; // no top line over the tallest bar
    const QImage image = view->renderImage(scale);
    // The image has scale times as many pixels each way, while the view is still laid out in
    // points.
    QCOMPARE(image.size(), QSize(300, 110) * scale);
    const QColor blue = platform::textColor(TextColor::Blue, palette);
    const QColor background = palette.color(QPalette::Window);
    // Inside the bars the blue, outside the background, and nothing in between at the
    // edges: every pixel of a bar's column is one or the other.
    QCOMPARE(colorAt(image, 250, 50), blue);
    QCOMPARE(colorAt(image, 150, 80), blue);
    QCOMPARE(colorAt(image, 150, 53.9), background);
    QCOMPARE(colorAt(image, 50, 80), background);
    // The column crosses the middle bar's top at 54 and stops at its foot at 104, before the gap
    // and the grey base line, whose colour is neither of the two.
    for (int y = static_cast<int>(30 * scale); y < static_cast<int>(104 * scale); ++y) {
        const QColor at = image.pixelColor(static_cast<int>(150 * scale), y);
        QVERIFY2(at == blue || at == background, qPrintable(at.name()));
    }
    // The tallest bar's top is at 4 from the top edge, on a pixel boundary.
    QCOMPARE(colorAt(image, 250, 3.9), background);
    QCOMPARE(colorAt(image, 250, 4.0), blue);
    // The base line fills the row of points just below y = 5 from the bottom, apart from
    // the bars, which stand one point above it.
    QCOMPARE(colorAt(image, 50, 105.0), QColor(0xAA, 0xAA, 0xAA));
    // The row from 104 to 105 is the gap between the bars' feet and the base line; 104.5 falls in
    // it at both scales.
    QCOMPARE(colorAt(image, 50, 104.5), background);
    QCOMPARE(colorAt(image, 250, 103.9), blue);
    QCOMPARE(colorAt(image, 250, 104.2), background);
    // In a dark palette the blue is a light one, legible on the dark background.
    if (dark)
        QVERIFY(blue.lightnessF() > 0.5);
}

void TestChartView::topLineShowsDateOrSubsystem()
{
    QWidget window;
    // No bars reach the top line, so any ink there is text.
    ChartView* view = filledView(&window, {0, 0}, QSize(400, 150));
    view->setPalette(lightPalette());
    // Set before the first drawing too, so that the date image also proves that the title stays
    // out while drawString is true.
    view->selectedTitle = [] { return u"com.apple.TimeMachine"_s; };
    const QImage withDate = view->renderImage(1.0);
    view->drawString = false;
    const QImage withTitle = view->renderImage(1.0);
    // An empty function must not be called; the view then has no text and draws no top line.
    view->selectedTitle = {};
    const QImage withNothing = view->renderImage(1.0);

    // True if a pixel in the area is darker than half. Black text on white passes that mark, while
    // the white background and its white veil do not.
    const auto inked = [](const QImage& image, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y).lightnessF() < 0.5)
                    return true;
            }
        }
        return false;
    };
    // The date begins 180 points from the right edge, at x = 220. QRect's right() and bottom() are
    // the last pixels inside, so the loops with <= cover x = 220 to 399 and y = 0 to 15.
    const QRect dateArea(400 - 180, 0, 180, 16);
    const QRect titleArea(5, 0, 150, 16);
    QVERIFY(inked(withDate, dateArea));
    QVERIFY(!inked(withDate, titleArea));
    QVERIFY(inked(withTitle, titleArea));
    QVERIFY(!inked(withTitle, dateArea));
    QVERIFY(!inked(withNothing, QRect(0, 0, 400, 16)));
    // The date line reads as the top-line pattern says.
    const platform::DateFormatter formatter(chart::kTopLineDatePattern);
    // Ten characters of date, a space, twelve of time with milliseconds and five of zone offset,
    // as in 2021-01-01 00:00:00.000+0000, make 28. Only the length is compared, so the local time
    // zone does not matter.
    QCOMPARE(formatter.format(kFirstBar).size(), 28);
}

void TestChartView::newViewDrawsOnlyTheBaseLine()
{
    QWidget window;
    auto* view = new ChartView(&window);
    view->resize(200, 100);
    view->setPalette(lightPalette());
    // The date line is switched on, yet nothing is drawn at the top, because it also needs
    // logBarDate to hold a bar.
    QVERIFY(view->drawString);
    // The constructor takes the current time; the margin allows for the moment that passes until
    // this check.
    QVERIFY(std::abs(view->theReturnedDate.value - platform::currentReferenceSeconds()) < 5.0);
    const QImage image = view->renderImage(1.0);
    // Stops short of the base line, which lies at 100 - 5 = 95.
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 200; ++x)
            QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
    }
    QCOMPARE(image.pixelColor(100, 95), QColor(0xAA, 0xAA, 0xAA));
}

QTEST_MAIN(TestChartView)
#include "test_chart_view.moc"
