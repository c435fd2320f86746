// The component model the library is built on: every component has an owner that frees it, a
// name, the components it owns in creation order, removal notices for components that refer to
// each other, and a loading phase that ends with a "loaded" step.
//
// Ownership is kept apart from the Qt parent on purpose: a widget's Qt parent only places it on
// screen, while its owner decides who frees it and in which window's section of the language
// texts it is translated. A widget takes part either by deriving from TComponent as well (and
// returning itself from Object()), or through a TObjectComponent that stands for it.
#pragma once

#include <QPointer>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace qel::util {

enum class TOperation { opInsert, opRemove };

class TComponent
{
public:
    explicit TComponent(TComponent *owner = nullptr, std::string name = {});
    virtual ~TComponent();

    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    [[nodiscard]] TComponent *Owner() const { return m_owner; }
    [[nodiscard]] const std::string &Name() const { return m_name; }
    // Names are unique (ignoring ASCII case) among the components of one owner; an empty name is
    // always allowed. Throws std::invalid_argument on a clash or a name that is not an identifier.
    // Components that name inner parts after themselves override it and call this one first.
    virtual void SetName(std::string name);

    [[nodiscard]] int ComponentCount() const { return static_cast<int>(m_components.size()); }
    [[nodiscard]] TComponent *Components(int index) const;
    [[nodiscard]] const std::vector<TComponent *> &ComponentList() const { return m_components; }
    // Position of this component in its owner's list, -1 without an owner.
    [[nodiscard]] int ComponentIndex() const;
    // The owned component of that name (ASCII case ignored), or nullptr.
    [[nodiscard]] TComponent *FindComponent(std::string_view name) const;

    // Moves a component under this owner (it leaves its previous owner first).
    void InsertComponent(TComponent *component);
    // Takes a component out of this owner's list without freeing it.
    void RemoveComponent(TComponent *component);
    // Frees every owned component, newest first.
    void DestroyComponents();

    // Asks for a removal notice: when this component is freed, `other` receives
    // Notification(this, opRemove). The request is mutual, so either side may go first.
    void FreeNotification(TComponent *other);
    void RemoveFreeNotification(TComponent *other);

    // The loading phase: components created under an owner that is loading are loading too.
    // EndLoading() leaves the phase for the whole tree and calls Loaded() on this component and
    // then on every owned component, depth first in creation order.
    [[nodiscard]] bool IsLoading() const { return m_loading; }
    [[nodiscard]] bool IsDestroying() const { return m_destroying; }
    void BeginLoading();
    void EndLoading();

    // The Qt object this component is or stands for, if any.
    [[nodiscard]] virtual QObject *Object() const { return nullptr; }

    // Sent to the owner (which passes it to everything it owns) when a component is inserted or
    // removed, and to every component that asked for a removal notice. During removal the
    // component may already be partly destroyed: compare the pointer, never call into it.
    virtual void Notification(TComponent *component, TOperation operation);

protected:
    virtual void Loaded() {}

private:
    void collectLoaded(std::vector<TComponent *> &out);
    void setLoadingTree(bool loading);

    TComponent *m_owner = nullptr;
    std::string m_name;
    std::vector<TComponent *> m_components;
    std::vector<TComponent *> m_freeNotifies;
    bool m_loading = false;
    bool m_destroying = false;
};

// A component that stands for a plain Qt object (a stock widget or action) so that it can be
// owned, named and walked like any other component. It does not free the object: the Qt parent
// does. Its name follows the object's objectName unless given.
class TObjectComponent : public TComponent
{
public:
    TObjectComponent(TComponent *owner, QObject *object, std::string name = {});
    [[nodiscard]] QObject *Object() const override { return m_object.data(); }

private:
    QPointer<QObject> m_object;
};

// Case-insensitive comparison of ASCII identifiers, as component names are compared.
[[nodiscard]] bool SameName(std::string_view a, std::string_view b);

} // namespace qel::util
