/*
 * Checks fittedInto on plain rectangles through a data table, then fitWindowToScreen on a real
 * widget against the screen the test runs on. The table feeds fitsIntoTheScreen one row at a time,
 * while the widget test compares with the screen's own geometry and so assumes no screen size.
 */
#include "platform/window_geometry.h"

#include <QTest>
#include <QWidget>

using namespace lumora::platform;

// Windows fitted to their screen: moved in first, shrunk only where they must.
class WindowGeometryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitsIntoTheScreen_data();
    void fitsIntoTheScreen();
    void shrinksBelowItsMinimumOnASmallScreen();
};

void WindowGeometryTest::fitsIntoTheScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("fitted");
    const QRect screen(0, 30, 800, 470); // 1600 × 1000 at scale 2, a panel on top
    QTest::newRow("inside stays") << QRect(10, 40, 300, 200) << screen << QRect(10, 40, 300, 200);
    // The right edge of the screen is 0 + 800, so a width of 300 leaves 500 as the largest x.
    QTest::newRow("off the right edge moves in")
        << QRect(700, 40, 300, 200) << screen << QRect(500, 40, 300, 200);
    QTest::newRow("above the panel moves down")
        << QRect(10, 0, 300, 200) << screen << QRect(10, 30, 300, 200);
    QTest::newRow("larger than the screen shrinks")
        << QRect(0, 0, 1180, 720) << screen << QRect(0, 30, 800, 470);
    // Each axis is held on its own: x rises to the left edge 0, y falls to 30 + 470 - 200 = 300.
    QTest::newRow("far away comes back") << QRect(-5000, 9000, 300, 200) << screen << QRect(0, 300, 300, 200);
    QTest::newRow("second screen") << QRect(2000, 100, 300, 200) << QRect(1600, 0, 1024, 768)
                                   << QRect(2000, 100, 300, 200);
    QTest::newRow("no screen known") << QRect(1, 2, 3, 4) << QRect() << QRect(1, 2, 3, 4);
}

void WindowGeometryTest::fitsIntoTheScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, fitted);
    QCOMPARE(fittedInto(frame, available), fitted);
}

void WindowGeometryTest::shrinksBelowItsMinimumOnASmallScreen()
{
    QWidget window;
    // Qt keeps a widget at least as large as its minimum, so the window can shrink only if the
    // minimum is lowered too.
    window.setMinimumSize(100000, 100000);
    window.resize(100000, 100000);
    fitWindowToScreen(window);
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(window.width() <= available.width());
    QVERIFY(window.height() <= available.height());
    QVERIFY(window.minimumWidth() <= available.width());
}

QTEST_MAIN(WindowGeometryTest)
#include "test_window_geometry.moc"
