/*
 * Keeps the ownership tree. An owner lists what it owns and each member points back;
 * InsertComponent and RemoveComponent keep the two in step, and a destroyed component frees its
 * members newest first. Removal notices are mutual pointer lists: destruction empties them and
 * calls Notification on each partner, and Notification also travels down from an owner to its
 * members. Loading is a flag set through the whole tree, and EndLoading calls Loaded over a
 * pre-order snapshot.
 */
#include "util/Component.h"

#include "util/AsciiText.h"

#include <QObject>
#include <algorithm>
#include <stdexcept>

namespace qel::util {

namespace {
bool isIdentifier(std::string_view name)
{
    // An empty name passes, which lets SetName clear a name.
    if (name.empty())
        return true;
    // ASCII letters, digits and underscore, not starting with a digit: "Button1" passes, while
    // "1Button" and "my-button" fail.
    auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!isAlpha(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return isAlpha(c) || (c >= '0' && c <= '9'); });
}
} // namespace

bool SameName(std::string_view a, std::string_view b)
{
    return SameTextAscii(a, b);
}

TComponent::TComponent(TComponent *owner, std::string name)
{
    if (!name.empty()) {
        if (!isIdentifier(name))
            throw std::invalid_argument("\"" + name + "\" is not a valid component name");
        // Checked before anything is stored or inserted, so a throw leaves the owner untouched.
        if (owner && owner->FindComponent(name))
            throw std::invalid_argument("A component named " + name + " already exists");
        m_name = std::move(name);
    }
    if (owner) {
        // Inherited so that a component created during loading also gets Loaded from the owner's
        // EndLoading.
        m_loading = owner->m_loading;
        owner->InsertComponent(this);
    }
}

TComponent::~TComponent()
{
    m_destroying = true;
    // Tell everyone that asked; they forget us and drop their own entry from our list.
    while (!m_freeNotifies.empty()) {
        // Popped first, and the partner drops its own entry, so each partner is told once.
        TComponent *other = m_freeNotifies.back();
        m_freeNotifies.pop_back();
        auto &theirs = other->m_freeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        other->Notification(this, TOperation::opRemove);
    }
    // Members go first; leaving the owner afterwards sends opRemove through the owner's tree.
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveComponent(this);
}

void TComponent::SetName(std::string name)
{
    // The comparison is exact, so a change of case only goes on; FindComponent then finds this
    // component itself, which the found != this test allows.
    if (name == m_name)
        return;
    if (!isIdentifier(name))
        throw std::invalid_argument("\"" + name + "\" is not a valid component name");
    if (!name.empty() && m_owner) {
        TComponent *found = m_owner->FindComponent(name);
        if (found && found != this)
            throw std::invalid_argument("A component named " + name + " already exists");
    }
    m_name = std::move(name);
}

TComponent *TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    return m_components[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const
{
    if (!m_owner)
        return -1;
    const auto &list = m_owner->m_components;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent *TComponent::FindComponent(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    for (TComponent *c : m_components)
        if (SameName(c->m_name, name))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent *component)
{
    if (!component || component->m_owner == this)
        return;
    // The clash is checked before the component leaves its old owner, so a throw leaves it where
    // it was.
    if (!component->m_name.empty() && FindComponent(component->m_name))
        throw std::invalid_argument("A component named " + component->m_name + " already exists");
    if (component->m_owner)
        component->m_owner->RemoveComponent(component);
    m_components.push_back(component);
    component->m_owner = this;
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent *component)
{
    if (!component || component->m_owner != this)
        return;
    // Sent while the component is still listed; the loop in Notification skips the component
    // itself.
    Notification(component, TOperation::opRemove);
    m_components.erase(std::remove(m_components.begin(), m_components.end(), component),
                       m_components.end());
    component->m_owner = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!m_components.empty()) {
        TComponent *last = m_components.back();
        // The component leaves our list in its destructor; take it out first so that a
        // component whose destructor does not run through TComponent still cannot loop.
        m_components.pop_back();
        // Cleared before delete so that the destructor's RemoveComponent step is skipped.
        last->m_owner = nullptr;
        Notification(last, TOperation::opRemove);
        delete last;
    }
}

void TComponent::FreeNotification(TComponent *other)
{
    if (!other || other == this)
        return;
    // Each side lists the other at most once, however many times this is called.
    if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), other) == m_freeNotifies.end())
        m_freeNotifies.push_back(other);
    if (std::find(other->m_freeNotifies.begin(), other->m_freeNotifies.end(), this) ==
        other->m_freeNotifies.end())
        other->m_freeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *other)
{
    if (!other)
        return;
    m_freeNotifies.erase(std::remove(m_freeNotifies.begin(), m_freeNotifies.end(), other),
                         m_freeNotifies.end());
    auto &theirs = other->m_freeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent *component, TOperation operation)
{
    // A removed component leaves both notice lists, so no later notice goes to it.
    if (operation == TOperation::opRemove && component)
        RemoveFreeNotification(component);
    // Pass the notice on to everything we own; copy, since a handler may free components.
    const std::vector<TComponent *> owned = m_components;
    for (TComponent *c : owned) {
        if (c != component &&
            std::find(m_components.begin(), m_components.end(), c) != m_components.end())
            c->Notification(component, operation);
    }
}

void TComponent::setLoadingTree(bool loading)
{
    m_loading = loading;
    for (TComponent *c : m_components)
        c->setLoadingTree(loading);
}

void TComponent::BeginLoading()
{
    setLoadingTree(true);
}

void TComponent::collectLoaded(std::vector<TComponent *> &out)
{
    out.push_back(this);
    for (TComponent *c : m_components)
        c->collectLoaded(out);
}

void TComponent::EndLoading()
{
    std::vector<TComponent *> order;
    collectLoaded(order);
    setLoadingTree(false);
    // Loaded() may create or free components; only call those still in the tree.
    for (size_t i = 0; i < order.size(); ++i) {
        // The tree is walked again before each call, so a component that an earlier Loaded freed
        // or moved out is not called.
        std::vector<TComponent *> now;
        collectLoaded(now);
        if (std::find(now.begin(), now.end(), order[i]) != now.end())
            order[i]->Loaded();
    }
}

// With no name given, objectName becomes the name and passes the same checks, so an objectName
// such as "main window" throws std::invalid_argument.
TObjectComponent::TObjectComponent(TComponent *owner, QObject *object, std::string name)
    : TComponent(owner,
                 name.empty() && object ? object->objectName().toStdString() : std::move(name)),
      m_object(object)
{
}

} // namespace qel::util
