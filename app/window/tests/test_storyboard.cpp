/*
 * Registers a small controller with a storyboard, runs its menu actions and finds it again from
 * its widgets. The controller counts calls in public fields, which tells a test which bound method
 * ran and how often. Each test makes its own storyboard or controller, so they can run in any
 * order.
 */
#include "window/menu_action.h"
#include "window/storyboard.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// A window of one label that counts the actions it performs.
class CountingController : public WindowController {
public:
    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override
    {
        // One table serves all instances, since it holds only member pointers; bind() adds the
        // object.
        static const ActionMap<CountingController> map{{actions::copy, &CountingController::copy},
                                                       {actions::incFontSize, &CountingController::bigger}};
        return map.bind(this, action);
    }
    void copy() { ++copies; }
    void bigger() { ++biggers; }

    int copies = 0;
    int biggers = 0;
    int loads = 0;

protected:
    QWidget* makeWindow() override { return new QLabel(u"counting"_s); }
    void windowDidLoad() override { ++loads; }
};

} // namespace

// The window base: the storyboard makes what is registered, action maps bind methods.
class StoryboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makesOnlyWhatIsRegistered();
    void actionMapsBindTheirMethods();
    void controllerIsFoundFromAnyWidgetOfItsWindow();
};

void StoryboardTest::makesOnlyWhatIsRegistered()
{
    Storyboard storyboard;
    QVERIFY(!storyboard.canInstantiate(kArchWindow));
    QVERIFY(!storyboard.instantiateController(kArchWindow));
    storyboard.registerController<CountingController>(kArchWindow);
    QVERIFY(storyboard.canInstantiate(kArchWindow));
    const std::unique_ptr<WindowController> made = storyboard.instantiateController(kArchWindow);
    QVERIFY(dynamic_cast<CountingController*>(made.get()));
    // The first controller is still alive, so a different address proves that a second one was
    // made.
    QVERIFY(storyboard.instantiateController(kArchWindow) != made);
    storyboard.setFactory(kArchWindow, {});
    QVERIFY(!storyboard.canInstantiate(kArchWindow));
    QCOMPARE(Storyboard::identifiers().size(), 7);
    QVERIFY(Storyboard::identifiers().contains(u"ArchWindow"_s));
}

void StoryboardTest::actionMapsBindTheirMethods()
{
    CountingController controller;
    // The handler keeps a plain pointer to the controller, which must outlive it.
    ActionHandler copy = controller.handlerFor(actions::copy);
    QVERIFY(copy);
    copy();
    copy();
    controller.handlerFor(actions::incFontSize)();
    QCOMPARE(controller.copies, 2);
    QCOMPARE(controller.biggers, 1);
    QVERIFY(!controller.handlerFor(actions::paste));
    // Selectors compare by their text: a trailing space makes another action, while an equal text
    // built apart from the constant matches.
    QVERIFY(!controller.handlerFor(MenuAction{"copy "}));
    QVERIFY(controller.handlerFor(MenuAction{"copy"}));
}

void StoryboardTest::controllerIsFoundFromAnyWidgetOfItsWindow()
{
    CountingController controller;
    QVERIFY(!controller.isWindowLoaded());
    QWidget* window = controller.window();
    QCOMPARE(controller.window(), window);
    // Two calls of window() load once, because the second returns the window already made.
    QCOMPARE(controller.loads, 1);
    // Added after the window was marked, the child carries no mark itself; the lookup climbs to
    // its top-level window.
    auto* child = new QLabel(window);
    QCOMPARE(WindowController::controllerOf(child), &controller);
    QLabel stranger;
    QVERIFY(!WindowController::controllerOf(&stranger));
    QVERIFY(!WindowController::controllerOf(nullptr));
}

QTEST_MAIN(StoryboardTest)
#include "test_storyboard.moc"
