#pragma once

#include "chart_window/chart_view.h"

#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QByteArray>
#include <QPointer>
#include <QSize>

class QComboBox;
class QPushButton;

namespace lumora {

class Document;

// Registers the "GraphWindowController" in `storyboard`.
void registerChartWindow(Storyboard& storyboard);

inline constexpr QSize kChartWindowStoryboardSize{720, 380};
inline const QString kSavePngPanelTitle = QStringLiteral("Save as PNG file");
inline const QString kPngFileType = QStringLiteral("png");

// One chart window of a document: the subsystem pop-up, the chart, ten more or fewer bars
// shared by all the document's chart windows, Copy of the chosen date, and the PNG. It
// finds its document as its owner (the document adds it as a window controller); with
// none, every operation does nothing.
class GraphWindowController : public WindowController {
    Q_OBJECT
public:
    explicit GraphWindowController(QObject* parent = nullptr);
    ~GraphWindowController() override;

    // Outlets; valid once the window is made.
    QPointer<ChartView> theChartView;
    QPointer<QComboBox> susystPopup;
    QPointer<QPushButton> pngButton;

    Document* document() const;

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

    // The chart as a PNG without the date line (the subsystem's name instead), at the
    // screen's pixel scale; empty when no image could be made.
    QByteArray chartPng();

public Q_SLOTS:
    void selectSsystPopup();
    void moreBins();
    void fewerBins();
    void copy();
    void writePNGFile();

protected:
    QWidget* makeWindow() override;
    void windowDidAppear() override;

private:
    void setTitleName(const QString& name);
    void rebinAndRedraw();
    // Follow: the document's series took entries that arrived.
    void seriesGrew();
    void copySeriesIntoChart();
    void queryBar(BinIndex bar);
};

} // namespace lumora
