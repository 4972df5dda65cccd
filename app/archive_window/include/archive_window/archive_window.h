#pragma once

#include "archive/archive_output.h"
#include "archive/statistics_analysis.h"

#include <vocabulary/view_switches.h>
#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace lumora {

class ResultsView;

// Registers the "ArchWindow" in `storyboard`.
void registerArchiveWindow(Storyboard& storyboard);

inline constexpr double kArchMinimumFontSize = 4.0;
inline constexpr double kArchMaximumFontSize = 60.0;
inline constexpr QSize kArchWindowStoryboardSize{1240, 700};
// The most of the output that the view holds, in bytes of UTF-8: far more than 100,000
// lines of any operation's output. An analysis of a large archive writes more; the view
// then shows its first part, whole lines, and a note says how much follows, which a save
// writes with the rest.
inline constexpr qint64 kShownOutputBytes = 16 * 1024 * 1024;

// The logarchive tool: catalogue a logarchive, analyse its statistics files (a report or
// CSV), build one from a copy of a log store; everything goes to one output view, which
// is saved as UTF-8 text. The build runs off the main thread, its lines appended as they
// come. The output is kept as the operations wrote it, in UTF-8 blocks shared with them;
// the view holds no more than its first kShownOutputBytes.
class ArchViewController : public QObject, public ArchiveOutput {
    Q_OBJECT
public:
    explicit ArchViewController(QObject* parent = nullptr);
    ~ArchViewController() override;

    // Reads "archFontSize" (below 4, or missing: 12).
    void viewDidLoad();
    // Titles the window "Logarchive Tool" and turns both check boxes off.
    void viewDidAppear(QWidget* window);

    void catalogueButton();
    void theAnalyseButton();
    void copyButton();
    void theSaveButton();
    void incFontSize();
    void decFontSize();

    void setOutputString(const QString& text) override;
    void appendOutputString(const QString& text) override;
    void appendOutputText(const OutputText& text) override;
    void restyleOutput();
    // The whole output's plain text, as a save writes it.
    QString outputPlainText() const;
    const OutputText& output() const { return output_; }
    void saveOutput();

    // Whether a build is running (the operations' buttons are off meanwhile).
    bool isBuilding() const { return building_; }

    QStringList theFileArray;
    StatsDict theStatsDict;
    double theFontSize = kDefaultTextSize;
    QPointer<ResultsView> outputText;
    QPointer<QCheckBox> debugCheckbox;
    QPointer<QCheckBox> csvCheckbox;
    QPointer<QPushButton> catalogueButtonControl;
    QPointer<QPushButton> analyseButtonControl;
    QPointer<QPushButton> copyButtonControl;
    // Says how much of a long output the view leaves out.
    QPointer<QLabel> outputNote;
    // kShownOutputBytes; tests lower it.
    qint64 shownOutputLimit = kShownOutputBytes;

Q_SIGNALS:
    // A build has ended (tests wait for it).
    void buildFinished();

private:
    void setFontSize(double points);
    void setOperationsEnabled(bool enabled);
    std::optional<QString> chooseLogarchive(const QString& title);
    QWidget* panelParent() const;
    // Brings the view up to the output after it grew from `before` bytes; `appended` is
    // the text added, when it came as one.
    void showAppended(qint64 before, const QString* appended);
    void updateOutputNote();

    OutputText output_;
    qint64 shownBytes_ = 0;  // the bytes of output_ the view holds, from its start
    qint64 hiddenLines_ = 0; // line feeds in the rest
    bool building_ = false;
    std::shared_ptr<std::atomic<bool>> stopBuild_;
};

// Owns one logarchive tool window and its ArchViewController.
class ArchWindowController : public WindowController {
    Q_OBJECT
public:
    explicit ArchWindowController(QObject* parent = nullptr);
    ~ArchWindowController() override;
    ArchViewController& viewController() { return viewController_; }

    // Bigger and Smaller of the View menu change the output's size.
    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;
    void incFontSize() { viewController_.incFontSize(); }
    void decFontSize() { viewController_.decFontSize(); }
    // A logarchive being built is work that quitting would end.
    [[nodiscard]] bool hasWorkRunning() const override { return viewController_.isBuilding(); }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    ArchViewController viewController_;
};

} // namespace lumora
