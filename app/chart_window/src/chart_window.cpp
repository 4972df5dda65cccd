/*
 * Builds a document's chart window and turns its controls and mouse clicks into work on that
 * document. A change of the bars takes one path: the document's computeBars() works them out for
 * the pop-up's index, copySeriesIntoChart() hands the result to the ChartView, and the view is
 * drawn again. The number of bars lives in the document, the chosen subsystem in this window's
 * pop-up. The window can be gone while the controller lives on, so the outlets are tested where a
 * call may come late.
 */
#include "chart_window/chart_window.h"

#include <document/document.h>
#include <platform/dates.h>
#include <platform/dialogs.h>
#include <platform/file_system.h>
#include <platform/pasteboard.h>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora {

void registerChartWindow(Storyboard& storyboard)
{
    storyboard.registerController<GraphWindowController>(kGraphWindowController);
}

GraphWindowController::GraphWindowController(QObject* parent) : WindowController(parent) {}

GraphWindowController::~GraphWindowController()
{
    // Done in this body, while the object is still a whole GraphWindowController; once the base
    // class's destructor runs, the outlets and overrides of this class are gone.
    destroyWindow();
}

Document* GraphWindowController::document() const
{
    // Null without a parent and also for a parent of another type, so callers test the result.
    return qobject_cast<Document*>(parent());
}

ActionHandler GraphWindowController::handlerFor(MenuAction action)
{
    static const ActionMap<GraphWindowController> map{{actions::copy, &GraphWindowController::copy}};
    return map.bind(this, action);
}

QWidget* GraphWindowController::makeWindow()
{
    auto* window = new QWidget;
    // Closing deletes the window with its children, which sets the QPointer outlets to null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(kChartWindowStoryboardSize);

    susystPopup = new QComboBox(window);
    susystPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    susystPopup->addItem(kAllSubsystems);
    susystPopup->setToolTip(u"Entries of all subsystems, or of one"_s);
    pngButton = new QPushButton(u"Save as PNG…"_s, window);
    theChartView = new ChartView(window);
    // The function is stored in the view, so it holds a QPointer of its own and gives an empty
    // title once the pop-up is gone.
    theChartView->selectedTitle = [popup = QPointer<QComboBox>(susystPopup)] {
        return popup && popup->currentIndex() >= 0 ? popup->currentText() : QString();
    };

    auto* controls = new QHBoxLayout;
    controls->addWidget(susystPopup);
    controls->addStretch(1);
    controls->addWidget(pngButton);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(controls);
    layout->addWidget(theChartView, 1);

    // activated comes from the user's choice only, so refilling the pop-up in code does not start
    // selectSsystPopup().
    connect(susystPopup, &QComboBox::activated, this, &GraphWindowController::selectSsystPopup);
    connect(pngButton, &QPushButton::clicked, this, &GraphWindowController::writePNGFile);
    connect(theChartView, &ChartView::moreBinsRequested, this, &GraphWindowController::moreBins);
    connect(theChartView, &ChartView::fewerBinsRequested, this, &GraphWindowController::fewerBins);
    connect(theChartView, &ChartView::barDoubleClicked, this, &GraphWindowController::queryBar);
    // Connected only if the document is the parent by now; a parent set after the window is made
    // would not be followed.
    if (Document* owner = document())
        connect(owner, &Document::seriesGrew, this, &GraphWindowController::seriesGrew);
    return window;
}

void GraphWindowController::setTitleName(const QString& name)
{
    const Document* owner = document();
    if (owner && isWindowLoaded())
        window()->setWindowTitle(chartWindowTitle(name, owner->displayName()));
}

// Takes over what the last computeBars() left in the document, so call that first and redraw
// afterwards. theReturnedDate is left to the callers, which lets a picked date outlast a new
// choice of subsystem or bar count.
void GraphWindowController::copySeriesIntoChart()
{
    const Document* owner = document();
    if (!owner || !theChartView)
        return;
    theChartView->logBarValue = owner->logBarValue;
    theChartView->logSSystCount = owner->logSSystCount;
    theChartView->logBarLabel = owner->logBarLabel;
    theChartView->logBarDate = owner->logBarDate;
}

void GraphWindowController::windowDidAppear()
{
    Document* owner = document();
    if (!owner)
        return;
    setTitleName(kAllSubsystems);
    if (owner->popSSystTypes.isEmpty())
        return;
    // makeWindow() has put in the item for all subsystems already; without clear() it would be
    // there twice.
    susystPopup->clear();
    susystPopup->addItem(kAllSubsystems);
    susystPopup->addItems(owner->popSSystTypes);
    susystPopup->setCurrentIndex(0);
    // The argument is a pop-up index: 0 stands for all subsystems, n for popSSystTypes[n - 1].
    owner->computeBars(0);
    copySeriesIntoChart();
    // The period the bars were measured in, which a Get Log under way has not changed.
    theChartView->theReturnedDate = owner->seriesStartDate();
    theChartView->update();
}

void GraphWindowController::selectSsystPopup()
{
    Document* owner = document();
    if (!owner || owner->popSSystTypes.isEmpty())
        return;
    if (susystPopup->currentIndex() >= 0)
        setTitleName(chartTitleName(susystPopup->currentText()));
    owner->computeBars(susystPopup->currentIndex());
    copySeriesIntoChart();
    theChartView->repaint();
}

void GraphWindowController::seriesGrew()
{
    Document* owner = document();
    if (!owner || !theChartView || owner->popSSystTypes.isEmpty())
        return;
    // A new subsystem joins the pop-up in its place; the chosen one stays chosen.
    if (susystPopup->count() != owner->popSSystTypes.size() + 1) {
        // The pop-up has one item more than popSSystTypes: three types make four items, and a
        // fourth type leads here. The choice is kept by its text because its index may shift; a
        // name no longer found gives -1, which becomes 0, all subsystems.
        const QString chosen = susystPopup->currentText();
        susystPopup->clear();
        susystPopup->addItem(kAllSubsystems);
        susystPopup->addItems(owner->popSSystTypes);
        susystPopup->setCurrentIndex(std::max(0, susystPopup->findText(chosen)));
    }
    theChartView->theReturnedDate = owner->seriesStartDate();
    owner->computeBars(std::max(0, susystPopup->currentIndex()));
    copySeriesIntoChart();
    // update() merges requests, so several arrivals in a row can share one drawing.
    theChartView->update();
}

// The callers have checked that there is a document and have stored the new count in theNoBins,
// which computeBars() is not given as an argument.
void GraphWindowController::rebinAndRedraw()
{
    Document* owner = document();
    owner->computeBars(std::max(0, susystPopup->currentIndex()));
    copySeriesIntoChart();
    theChartView->repaint();
}

void GraphWindowController::moreBins()
{
    Document* owner = document();
    // Goes on only while a whole kBinStep still fits, that is, while theNoBins + kBinStep is at
    // most kMaxBinCount.
    if (!owner || owner->popSSystTypes.isEmpty() || owner->theNoBins >= kMaxBinCount - kBinStep + 1)
        return;
    // The namespace is needed: inside the class the plain name finds the slot, which takes no
    // argument.
    owner->theNoBins = lumora::moreBins(owner->theNoBins);
    rebinAndRedraw();
}

void GraphWindowController::fewerBins()
{
    Document* owner = document();
    // From 2 * kMinBinCount upwards, even taking away kMinBinCount bars leaves the minimum.
    if (!owner || owner->popSSystTypes.isEmpty() || owner->theNoBins < 2 * kMinBinCount)
        return;
    owner->theNoBins = lumora::fewerBins(owner->theNoBins);
    rebinAndRedraw();
}

void GraphWindowController::copy()
{
    if (!theChartView)
        return;
    platform::clearPasteboard();
    platform::setPasteboardText(platform::PasteboardDateText::write(theChartView->theReturnedDate.value));
}

QByteArray GraphWindowController::chartPng()
{
    if (!theChartView)
        return {};
    // The flag is shared with drawing on screen, so it is set back before any return; otherwise
    // the window would go on showing the subsystem in place of the date.
    theChartView->drawString = false;
    const QImage image = theChartView->renderImage(theChartView->devicePixelRatioF());
    theChartView->drawString = true;
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

void GraphWindowController::writePNGFile()
{
    // Made before the panel opens: the file shows the chart as it was at the click, and no panel
    // appears when there is no image.
    const QByteArray png = chartPng();
    const Document* owner = document();
    if (png.isEmpty() || !owner)
        return;
    platform::SavePanelSpec panel;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = {kPngFileType};
    panel.title = kSavePngPanelTitle;
    panel.suggestedName = owner->displayName();
    const std::optional<QString> path = platform::dialogs().runSavePanel(window(), panel);
    if (!path || path->isEmpty())
        return;
    // The temporary file keeps an older image whole; the user learns where and why the
    // write failed, as when saving the text.
    if (const std::optional<QString> failure = platform::writeFileAtomically(*path, png)) {
        platform::AlertSpec alert;
        alert.style = platform::AlertSpec::Style::Critical;
        alert.messageText = u"An error occurred in your last action:"_s;
        // Both values go into one arg() call, so a "%2" within the path is not taken for the place
        // of the reason.
        alert.informativeText = u"The file \u201c%1\u201d couldn\u2019t be saved: %2."_s.arg(
            QDir::toNativeSeparators(*path), *failure);
        platform::dialogs().runAlert(window(), alert);
    }
}

void GraphWindowController::queryBar(BinIndex bar)
{
    Document* owner = document();
    if (!owner || !theChartView || bar.value < 0 || bar.value >= theChartView->logBarDate.size())
        return;
    // The seconds one bar covers: 3600 seconds in 50 bars give 72. The index check above also
    // rules out a division by zero, as no index passes it when the list is empty.
    const double width = std::abs(owner->seriesEndDate().value - owner->seriesStartDate().value)
                         / static_cast<double>(theChartView->logBarDate.size());
    owner->fetchBin(theChartView->logBarDate.at(bar.value), width);
}

} // namespace lumora
