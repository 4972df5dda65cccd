/*
 * Runs one logarchive window: a click opens a panel, the chosen operation writes its text back
 * through the ArchiveOutput methods, and the text lands in output_, the complete record, before
 * showAppended brings the view up to it. The view may hold only a leading part; shownBytes_ and
 * hiddenLines_ say where it stops and what is left out, and they must change together with
 * output_. Catalogue and analysis run within the click, while a build works on a thread pool and
 * reports through callbacks. makeWindow creates the widgets and hands them to the controller,
 * which keeps them in QPointers and tests them before use.
 */
#include "archive_window/archive_window.h"

#include "archive/archive_build_job.h"
#include "archive/catalogue.h"
#include "archive/statistics_analysis.h"

#include <platform/dialogs.h>
#include <platform/file_system.h>
#include <platform/settings_store.h>
#include <results_view/results_view.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// The object name is what findChild looks a button up by, so changing one breaks lookups by name.
QPushButton* makeButton(const QString& title, const QString& name, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* makeCheckBox(const QString& title, const QString& name, const QString& tip, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

} // namespace

ArchViewController::ArchViewController(QObject* parent) : QObject(parent) {}

// stopBuild_ is non-null only while a build runs, because the build's completion callback resets
// it.
ArchViewController::~ArchViewController()
{
    // A build still running ends between two items; nothing waits for it.
    if (stopBuild_)
        stopBuild_->store(true);
}

void ArchViewController::viewDidLoad()
{
    theFontSize = readArchFontSize(platform::settingsStore());
    if (outputText) {
        StyledText empty;
        empty.setFontSize(theFontSize);
        outputText->setStyledText(std::move(empty));
    }
}

// Runs at every showing, not just the first, so the check boxes do not carry over from an earlier
// one.
void ArchViewController::viewDidAppear(QWidget* window)
{
    if (window)
        window->setWindowTitle(u"Logarchive Tool"_s);
    if (debugCheckbox)
        debugCheckbox->setChecked(false);
    if (csvCheckbox)
        csvCheckbox->setChecked(false);
}

// Null once the view is gone, since the QPointer clears itself; a panel then opens without a
// parent.
QWidget* ArchViewController::panelParent() const
{
    return outputText ? outputText->window() : nullptr;
}

std::optional<QString> ArchViewController::chooseLogarchive(const QString& title)
{
    platform::OpenPanelSpec panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowedFileTypes = {u"logarchive"_s};
    panel.title = title;
    std::optional<QString> path = platform::dialogs().runOpenPanel(panelParent(), panel);
    // A cancelled panel and an empty path mean the same to the callers: leave everything as it is.
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void ArchViewController::catalogueButton()
{
    if (const std::optional<QString> path = chooseLogarchive(u"Catalogue a Logarchive"_s))
        catalogueArchive(*path, *this, theFileArray);
}

void ArchViewController::theAnalyseButton()
{
    const std::optional<QString> path = chooseLogarchive(u"Analyse the Statistics of a Logarchive"_s);
    if (!path)
        return;
    // Read after the panel has closed, so the state at that moment decides; without a check box
    // the form is a report.
    const bool csv = csvCheckbox && csvCheckbox->isChecked();
    StatisticsAnalysis analysis(csv ? AnalysisForm::Csv : AnalysisForm::Report, *this);
    analysis.analyseArchive(*path);
    // The analysis writes its text through this object while it runs; its file names and
    // statistics are taken over afterwards, replacing those of the operation before.
    theFileArray = analysis.fileNames();
    theStatsDict = std::move(analysis.theStatsDict);
}

void ArchViewController::copyButton()
{
    // The button is off during a build, but this method can also be called directly. A second
    // start would replace stopBuild_ and leave the first build with no way to be stopped.
    if (building_)
        return;
    platform::OpenPanelSpec sourcePanel;
    sourcePanel.canChooseFiles = false;
    sourcePanel.canChooseDirectories = true;
    sourcePanel.showsHiddenFiles = true;
    sourcePanel.title = u"Choose the Folder That Holds the Log Store (diagnostics and uuidtext)"_s;
    const std::optional<QString> source = platform::dialogs().runOpenPanel(panelParent(), sourcePanel);
    if (!source || source->isEmpty())
        return;
    // Replaces the output as soon as a source is chosen, so cancelling the next panel leaves this
    // line standing alone.
    setOutputString(u"Source: "_s + *source + u'\n');
    platform::SavePanelSpec destinationPanel;
    destinationPanel.canCreateDirectories = true;
    destinationPanel.allowedFileTypes = {u"logarchive"_s};
    destinationPanel.title = u"Save the New Logarchive"_s;
    const std::optional<QString> destination =
        platform::dialogs().runSavePanel(panelParent(), destinationPanel);
    if (!destination || destination->isEmpty())
        return;
    appendOutputString(u"Destination:"_s + *destination + u'\n');
    // The check box as it is now decides for the whole build.
    const bool progress = debugCheckbox && debugCheckbox->isChecked();
    // Set before the build starts, so that the completion callback, however soon it comes, has
    // this state to undo.
    building_ = true;
    setOperationsEnabled(false);
    stopBuild_ = std::make_shared<std::atomic<bool>>(false);
    // Both callbacks change members and widgets, so they have to run on the thread of this object,
    // not on the pool's.
    startArchiveBuild(
        *QThreadPool::globalInstance(), *source, *destination, progress, this,
        [this](const QString& text) { appendOutputString(text); },
        [this] {
            // The state is restored before the signal goes out: a slot on buildFinished sees
            // isBuilding() false and the buttons on, and may start the next build.
            building_ = false;
            stopBuild_.reset();
            setOperationsEnabled(true);
            Q_EMIT buildFinished();
        },
        stopBuild_);
}

void ArchViewController::setOperationsEnabled(bool enabled)
{
    // Each operation replaces the output that the build is still writing to.
    for (QPushButton* button :
         {catalogueButtonControl.data(), analyseButtonControl.data(), copyButtonControl.data()}) {
        // Save, Smaller and Bigger are not in the list and go on working during a build.
        if (button)
            button->setEnabled(enabled);
    }
}

void ArchViewController::theSaveButton()
{
    saveOutput();
}

// An empty output is saved too, as an empty file.
void ArchViewController::saveOutput()
{
    // The text of this moment: what arrives while the panel is open is not saved. The copy
    // shares the output's blocks.
    const OutputText text = output_;
    platform::SavePanelSpec panel;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = {u"txt"_s, u"text"_s};
    panel.title = u"Save the Output"_s;
    const std::optional<QString> path = platform::dialogs().runSavePanel(panelParent(), panel);
    if (!path || path->isEmpty())
        return;
    // Written beside the file and renamed over it, so that a failed save leaves the old
    // file as it was rather than half overwritten.
    if (const std::optional<QString> failure = platform::writeFileAtomically(*path, text.pieces())) {
        // Keeps the file name alone: in /tmp/a/out.txt the last slash is at 6 and mid(7) gives
        // out.txt. Without a slash lastIndexOf returns -1, and mid(0) keeps the whole path.
        const qsizetype slash = path->lastIndexOf(u'/');
        // Both values go into one arg call, which replaces in a single pass, so a "%2" in a file
        // name is not taken for a placeholder. The message becomes part of the output, and a later
        // save includes it.
        appendOutputString(
            u"The file \u201C%1\u201D couldn\u2019t be saved: %2."_s.arg(path->mid(slash + 1), *failure));
    }
}

void ArchViewController::setOutputString(const QString& text)
{
    output_.clear();
    output_.append(text);
    // Both counts return to zero before showAppended, which would otherwise take the view for one
    // that had already stopped.
    shownBytes_ = 0;
    hiddenLines_ = 0;
    if (outputText) {
        StyledText empty;
        empty.setFontSize(theFontSize);
        outputText->setStyledText(std::move(empty));
    }
    // Called for an empty text as well, unlike in the append methods, so that a note left from a
    // longer output is hidden.
    showAppended(0, &text);
}

void ArchViewController::appendOutputString(const QString& text)
{
    const qint64 before = output_.size();
    output_.append(text);
    if (output_.size() > before)
        showAppended(before, &text);
}

void ArchViewController::appendOutputText(const OutputText& text)
{
    const qint64 before = output_.size();
    output_.append(text);
    // Null because the text came in blocks, not as one string; showAppended then decodes it from
    // output_.
    if (output_.size() > before)
        showAppended(before, nullptr);
}

// Before an append the view either held everything, shownBytes_ equal to `before`, or had stopped
// short. With a limit of 1000 bytes, growing from 900 to 950 shows all the new text, growing from
// 900 to 1200 shows whole lines up to 1000, and any later growth is only counted.
void ArchViewController::showAppended(qint64 before, const QString* appended)
{
    if (!outputText)
        return;
    const qint64 total = output_.size();
    // Once short, the view stays short until setOutputString: text added now would follow a gap in
    // what is shown.
    if (shownBytes_ < before) {
        // The view stopped at its limit before: only the count of what follows grows.
        for (const std::string_view piece : output_.piecesFrom(before))
            hiddenLines_ += std::count(piece.begin(), piece.end(), '\n');
        updateOutputNote();
        return;
    }
    if (total <= shownOutputLimit) {
        if (appended) {
            outputText->appendText(*appended);
        } else {
            // The pieces are joined before decoding, so a UTF-8 character whose bytes lay in two
            // pieces would still come out whole.
            QByteArray rest;
            for (const std::string_view piece : output_.piecesFrom(shownBytes_))
                rest.append(piece.data(), static_cast<qsizetype>(piece.size()));
            outputText->appendText(QString::fromUtf8(rest));
        }
        shownBytes_ = total;
        updateOutputNote();
        return;
    }
    // Past the limit: the view takes whole lines up to it, and the note counts the rest.
    const QByteArray leading = output_.leadingBytes(shownOutputLimit);
    // The leading part can end before what is already shown: if the view holds 990 bytes and its
    // last, unfinished line began at 900, a longer line may no longer fit. Nothing is then taken
    // back from the view.
    if (leading.size() > shownBytes_) {
        outputText->appendText(QString::fromUtf8(leading.mid(static_cast<qsizetype>(shownBytes_))));
        shownBytes_ = leading.size();
    }
    // Counted afresh, not added to, because part of the new text may just have been shown. With
    // lines of 100 bytes and a limit of 1000, growing from 900 to 1200 leaves 2 line feeds hidden.
    hiddenLines_ = output_.lineFeedsFrom(shownBytes_);
    updateOutputNote();
}

void ArchViewController::updateOutputNote()
{
    if (!outputNote)
        return;
    const qint64 total = output_.size();
    // An empty output leaves here too, so below there is at least one piece to take the last of.
    if (shownBytes_ >= total) {
        outputNote->hide();
        return;
    }
    const std::string_view last = output_.pieces().back();
    // A last line without a line feed still counts: a hidden "a\nb" has one line feed but two
    // lines.
    const qint64 restLines = hiddenLines_ + (last.back() == '\n' ? 0 : 1);
    const qint64 shownLines = outputText ? outputText->lineCount() : 0;
    // Decimal megabytes with one place: the full limit of 16777216 bytes reads as 16.8.
    const auto megabytes = [](qint64 bytes) {
        return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
    };
    outputNote->setText(
        u"Showing the first %L1 of %L2 lines (%3 of %4 MB); Save\u2026 writes them all."_s.arg(shownLines)
            .arg(shownLines + restLines)
            .arg(megabytes(shownBytes_), megabytes(total)));
    outputNote->show();
}

void ArchViewController::restyleOutput()
{
    // Every piece carries the same style, so restyling is a change of size alone; the
    // view keeps the text, the scroll position and the selection.
    if (outputText)
        outputText->restyleFont(theFontSize);
}

QString ArchViewController::outputPlainText() const
{
    return output_.toString();
}

// Stored at every step, so a window opened later starts with this size; windows already open keep
// their own.
void ArchViewController::setFontSize(double points)
{
    theFontSize = points;
    platform::settingsStore().writeReal(keys::kArchFontSize, theFontSize);
    restyleOutput();
}

// The bound also pulls in a stored size beyond it: from 80, min(81, 60) gives 60.
void ArchViewController::incFontSize()
{
    setFontSize(std::min(theFontSize + 1.0, kArchMaximumFontSize));
}

void ArchViewController::decFontSize()
{
    setFontSize(std::max(theFontSize - 1.0, kArchMinimumFontSize));
}

ArchWindowController::ArchWindowController(QObject* parent) : WindowController(parent) {}

// Destroys the window here, while viewController_ still exists; members go only after this body
// has run.
ArchWindowController::~ArchWindowController()
{
    destroyWindow();
}

// The map is shared by all windows and bound to this one on request. An action it lacks gives an
// empty handler.
ActionHandler ArchWindowController::handlerFor(MenuAction action)
{
    static const ActionMap<ArchWindowController> map{
        {actions::incFontSize, &ArchWindowController::incFontSize},
        {actions::decFontSize, &ArchWindowController::decFontSize},
    };
    return map.bind(this, action);
}

QWidget* ArchWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing deletes the window with its child widgets, and the controller's QPointers to them
    // turn null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"archWindow"_s);
    auto* layout = new QVBoxLayout(window);

    auto* operations = new QHBoxLayout;
    auto* catalogue =
        makeButton(u"Catalogue\u2026"_s, u"catalogueButton"_s,
                   u"List the tracev3 files of a logarchive with their dates, sizes and periods"_s, window);
    auto* analyse =
        makeButton(u"Analyse Statistics\u2026"_s, u"theAnalyseButton"_s,
                   u"Show which processes filled each rotated Persist file of a logarchive"_s, window);
    auto* copy = makeButton(u"Build Logarchive\u2026"_s, u"copyButton"_s,
                            u"Make a logarchive from a copy of a log store"_s, window);
    auto* csv = makeCheckBox(u"CSV"_s, u"csvCheckbox"_s, u"Write the analysis as CSV"_s, window);
    auto* debug = makeCheckBox(u"Show Progress"_s, u"debugCheckbox"_s,
                               u"Report each step while a logarchive is built"_s, window);
    operations->addWidget(catalogue);
    operations->addWidget(analyse);
    operations->addWidget(copy);
    operations->addSpacing(16);
    operations->addWidget(csv);
    operations->addWidget(debug);
    operations->addStretch(1);
    layout->addLayout(operations);

    auto* output = new ResultsView(window);
    output->setObjectName(u"outputText"_s);
    // The stretch of 1 gives the output whatever height the two button rows leave.
    layout->addWidget(output, 1);

    auto* bottom = new QHBoxLayout;
    auto* save = makeButton(u"Save\u2026"_s, u"theSaveButton"_s, u"Save the output as UTF-8 text"_s, window);
    auto* smaller = makeButton(u"Smaller"_s, u"decFontSize"_s, u"Make the output's text smaller"_s, window);
    auto* bigger = makeButton(u"Bigger"_s, u"incFontSize"_s, u"Make the output's text bigger"_s, window);
    auto* note = new QLabel(window);
    note->setObjectName(u"outputNote"_s);
    note->hide();
    bottom->addWidget(save);
    bottom->addWidget(note);
    bottom->addStretch(1);
    bottom->addWidget(smaller);
    bottom->addWidget(bigger);
    layout->addLayout(bottom);

    ArchViewController& controller = viewController_;
    // The controller is the context object of these connections, so they end with it and the
    // captured reference is not used afterwards.
    connect(catalogue, &QPushButton::clicked, &controller, [&controller] { controller.catalogueButton(); });
    connect(analyse, &QPushButton::clicked, &controller, [&controller] { controller.theAnalyseButton(); });
    connect(copy, &QPushButton::clicked, &controller, [&controller] { controller.copyButton(); });
    connect(save, &QPushButton::clicked, &controller, [&controller] { controller.theSaveButton(); });
    connect(smaller, &QPushButton::clicked, &controller, [&controller] { controller.decFontSize(); });
    connect(bigger, &QPushButton::clicked, &controller, [&controller] { controller.incFontSize(); });

    // The controller reaches the widgets only through these pointers; one left unset makes the
    // code that uses it do nothing, without an error.
    controller.outputText = output;
    controller.outputNote = note;
    controller.csvCheckbox = csv;
    controller.debugCheckbox = debug;
    controller.catalogueButtonControl = catalogue;
    controller.analyseButtonControl = analyse;
    controller.copyButtonControl = copy;
    window->resize(kArchWindowStoryboardSize);
    return window;
}

void ArchWindowController::windowDidLoad()
{
    viewController_.viewDidLoad();
}

void ArchWindowController::windowDidAppear()
{
    viewController_.viewDidAppear(window());
}

void registerArchiveWindow(Storyboard& storyboard)
{
    storyboard.registerController<ArchWindowController>(kArchWindow);
}

} // namespace lumora
