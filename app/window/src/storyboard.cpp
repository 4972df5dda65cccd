/*
 * Looks up a factory by identifier and runs it anew on each request, handing the caller a
 * controller of its own.
 */
#include "window/storyboard.h"

namespace lumora {

QStringList Storyboard::identifiers()
{
    return {kDocumentWindowController,
            kGraphWindowController,
            kPrefsWindowController,
            kHelpWindowController,
            kFieldWindowController,
            kCheckLogWindow,
            kArchWindow};
}

bool Storyboard::canInstantiate(const QString& identifier) const
{
    return factories_.contains(identifier);
}

std::unique_ptr<WindowController> Storyboard::instantiateController(const QString& identifier) const
{
    const auto found = factories_.constFind(identifier);
    if (found == factories_.cend())
        return nullptr;
    return (*found)();
}

void Storyboard::setFactory(const QString& identifier, Factory factory)
{
    // An empty factory is never stored: canInstantiate() looks only for the key, and calling an
    // empty std::function throws.
    if (factory)
        factories_.insert(identifier, std::move(factory));
    else
        factories_.remove(identifier);
}

} // namespace lumora
