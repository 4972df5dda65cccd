/*
 * Keeps the one installed Dialogs object and supplies the real, widget-based one on first use or
 * after a reset. Each real call builds a widget, runs it modally and turns its final state into
 * the answer.
 */
#include "platform/dialogs.h"

#include "platform/dialog_widgets.h"

#include <QPointer>

namespace lumora::platform {

namespace {

// Runs a dialog modally and deletes it afterwards, unless its parent went first and took
// it along.
template<typename Dialog, typename Answer>
auto runModal(std::unique_ptr<Dialog> dialog, Answer answer) -> decltype(answer(*dialog))
{
    // exec() runs a nested event loop in which the parent can be destroyed along with the dialog;
    // the guard then turns null.
    const QPointer<Dialog> guard(dialog.get());
    dialog->exec();
    // The dialog is already deleted, so ownership is dropped to avoid a second delete, and an
    // empty optional is returned.
    if (guard.isNull()) {
        (void)dialog.release();
        return {};
    }
    return answer(*dialog);
}

// The dialogs a person answers.
class WidgetDialogs final : public Dialogs {
public:
    int runAlert(QWidget* parent, const AlertSpec& alert) override
    {
        auto box = makeAlertBox(parent, alert);
        // Taken before the box is moved away, while no button is clicked, so it yields the escape
        // index.
        const int escape = alertAnswerIfClosed(*box);
        const std::optional<int> answer = runModal(
            std::move(box), [](const QMessageBox& done) { return std::optional<int>(alertAnswer(done)); });
        return answer.value_or(escape);
    }

    std::optional<QString> runOpenPanel(QWidget* parent, const OpenPanelSpec& panel) override
    {
        return runModal(makeOpenPanel(parent, panel),
                        [](const QFileDialog& done) { return chosenPath(done); });
    }

    std::optional<QString> runSavePanel(QWidget* parent, const SavePanelSpec& panel) override
    {
        return runModal(makeSavePanel(parent, panel),
                        [](const QFileDialog& done) { return chosenPath(done); });
    }

private:
    static int alertAnswerIfClosed(const QMessageBox& box) { return alertAnswer(box); }
};

std::unique_ptr<Dialogs>& installed()
{
    static std::unique_ptr<Dialogs> current;
    return current;
}

} // namespace

Dialogs& dialogs()
{
    std::unique_ptr<Dialogs>& current = installed();
    if (!current)
        current = std::make_unique<WidgetDialogs>();
    return *current;
}

void setDialogs(std::unique_ptr<Dialogs> replacement)
{
    // Destroys the previous object, so references obtained earlier from dialogs() become invalid.
    installed() = std::move(replacement);
}

} // namespace lumora::platform
