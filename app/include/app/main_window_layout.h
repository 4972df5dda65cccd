#pragma once

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora {

class LumoraMainWindow;
class ListComboBox;
class PeriodStepper;
class ProgressSpinner;
class FindBar;
class ResultsView;
class copiableDatePicker;

// The main window's controls, as the controller reaches them; owned by the window.
struct MainWindowOutlets {
    ProgressSpinner* progressSpinner = nullptr;
    // Beside the spinner while a fetch runs longer than half a second.
    QLabel* fetchProgress = nullptr;
    QPushButton* stopButton = nullptr;
    QLineEdit* textTimePeriod = nullptr;
    QComboBox* popupTimeUnits = nullptr;
    ListComboBox* comboPredicate = nullptr;
    ListComboBox* comboFilter = nullptr;
    ListComboBox* comboStyle = nullptr;
    PeriodStepper* periodStep = nullptr;
    copiableDatePicker* textBaseDate = nullptr;
    QPushButton* nowButton = nullptr;
    QPushButton* getLogButton = nullptr;
    // Follow, checkable: the live log's entries join the shown ones as they come.
    QPushButton* followButton = nullptr;
    QAbstractScrollArea* resultScroller = nullptr; // the results view scrolls itself
    ResultsView* theResText = nullptr;
    FindBar* findBar = nullptr; // under the results view, hidden until Find
    QLabel* entryCount = nullptr;
    QLabel* lineCount = nullptr;
    QLabel* fileSourceIndicator = nullptr;
    QLabel* liveSourceIndicator = nullptr; // which live source the stand-in reads
    QLabel* selectionStatus = nullptr;     // says when the pattern filter gave up
};

// Lays out the main window: the query controls together at the top, the filter and style
// boxes, the results taking the space, the counts and the source mark beneath. Sets the
// tooltips, the tab order, the stepper's range and the window's minimum size; no logic.
MainWindowOutlets layOutMainWindow(LumoraMainWindow& window);

} // namespace lumora
