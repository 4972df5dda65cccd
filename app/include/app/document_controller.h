#pragma once

#include <document/document.h>
#include <window/menu_action.h>

#include <QList>
#include <QObject>
#include <QPointer>

namespace lumora {

class ViewController;

// A log document on the window side: it makes its main window from the storyboard and
// opens chart windows on request.
class LumoraDocument : public Document, public ActionResponder {
    Q_OBJECT
public:
    explicit LumoraDocument(QObject* parent = nullptr);

    void makeWindowControllers() override;
    // The main window's controller; null before makeWindowControllers().
    ViewController* mainWindowController() const;

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;
    void fetchBin(ReferenceSeconds start, double seconds) override;

public Q_SLOTS:
    void openGraphView() override;
    // Saves where the document was saved last, or asks where as Save As does.
    void saveDocument();
    // Asks for a place and a type (.txt or .rtf) in the save panel, then saves there.
    void saveDocumentAs();

protected:
    void entrySeriesDidFinish() override;
    SaveSource* saveSource() override;

private:
    void saveTo(const QString& path, const QString& typeName);
};

// The document machinery: a new untitled document with its main window at launch and for
// each New; a document closes with its main window.
class DocumentController : public QObject {
    Q_OBJECT
public:
    explicit DocumentController(QObject* parent = nullptr);
    ~DocumentController() override;

    // Creates a document, its main window controller, and shows the window.
    LumoraDocument* newDocument();
    QList<LumoraDocument*> documents() const;
    void closeAll();

Q_SIGNALS:
    void documentClosed();

private:
    QList<QPointer<LumoraDocument>> documents_;
};

} // namespace lumora
