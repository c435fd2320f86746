/*
 * These tests cover an ownership tree of components. An owner keeps the components it owns in
 * creation order, finds them by name ignoring case, refuses duplicate or non-identifier names, and
 * frees them newest first when it is freed; a freed component leaves its owner's list. A component
 * can ask to hear when another is freed, through Notification with opRemove; the request works
 * from either side, and siblings under one owner hear of each other's removal without asking.
 * BeginLoading and EndLoading bracket a loading phase that ends by calling Loaded on the root and
 * then on owned components in creation order. Probe writes each destructor run, removal notice and
 * Loaded call into a shared journal, so the tests can compare event sequences.
 */
#include "util/Component.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using qel::util::TComponent;
using qel::util::TObjectComponent;
using qel::util::TOperation;

namespace {

// Records what happens to it in a shared journal.
class Probe : public TComponent
{
public:
    // The journal is not owned and must outlive the probe, whose destructor writes into it; each
    // test declares it before its probes.
    Probe(TComponent *owner, std::string name, std::vector<std::string> *journal)
        : TComponent(owner, std::move(name)), m_journal(journal)
    {
    }
    // Runs before the base destructor frees owned components, which is why "free root" comes first
    // in the journal.
    ~Probe() override { m_journal->push_back("free " + Name()); }

    void Notification(TComponent *component, TOperation operation) override
    {
        // Only a notice about the watched component clears watched; every notice, matched or not,
        // is still passed to the base.
        if (component == watched && operation == TOperation::opRemove) {
            m_journal->push_back(Name() + " forgets");
            watched = nullptr;
        }
        TComponent::Notification(component, operation);
    }

    TComponent *watched = nullptr;

protected:
    // Called by the loading phase, never by the tests directly.
    void Loaded() override { m_journal->push_back("loaded " + Name()); }

private:
    std::vector<std::string> *m_journal;
};

} // namespace

TEST(Component, OwnerKeepsCreationOrderAndFreesNewestFirst)
{
    std::vector<std::string> journal;
    auto *root = new Probe(nullptr, "root", &journal);
    new Probe(root, "a", &journal);
    auto *b = new Probe(root, "b", &journal);
    new Probe(b, "b1", &journal);
    // root owns a, b and c; b owns b1.
    new Probe(root, "c", &journal);

    ASSERT_EQ(root->ComponentCount(), 3);
    EXPECT_EQ(root->Components(0)->Name(), "a");
    EXPECT_EQ(root->Components(2)->Name(), "c");
    // An index past the last component gives null instead of throwing.
    EXPECT_EQ(root->Components(3), nullptr);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(b->Owner(), root);

    delete root;
    // A component's own destructor runs before the ones it owns are freed.
    EXPECT_EQ(journal, (std::vector<std::string>{"free root", "free c", "free b", "free b1", "free a"}));
}

TEST(Component, FreeingOneTakesItOutOfItsOwner)
{
    std::vector<std::string> journal;
    // root lives on the stack; its destructor at the end of the test frees b.
    Probe root(nullptr, "root", &journal);
    auto *a = new Probe(&root, "a", &journal);
    new Probe(&root, "b", &journal);
    delete a;
    ASSERT_EQ(root.ComponentCount(), 1);
    EXPECT_EQ(root.Components(0)->Name(), "b");
    EXPECT_EQ(root.FindComponent("a"), nullptr);
}

TEST(Component, NamesAreUniqueIgnoringCaseAndMustBeIdentifiers)
{
    TComponent root;
    auto *a = new TComponent(&root, "Button1");
    EXPECT_EQ(root.FindComponent("BUTTON1"), a);
    // If the constructor throws inside a new-expression, C++ releases the memory, and the count
    // staying at 1 shows the rejected component was never added.
    EXPECT_THROW(new TComponent(&root, "button1"), std::invalid_argument);
    EXPECT_EQ(root.ComponentCount(), 1);

    auto *b = new TComponent(&root);
    // Empty names never clash with each other.
    auto *c = new TComponent(&root); // two empty names are fine
    EXPECT_THROW(b->SetName("BUTTON1"), std::invalid_argument);
    EXPECT_NO_THROW(b->SetName("Button2"));
    EXPECT_EQ(root.FindComponent("button2"), b);
    // Names must start with a letter or underscore and contain no spaces: "2nd" and "a b" fail,
    // while "_x9" passes.
    EXPECT_THROW(c->SetName("2nd"), std::invalid_argument);
    EXPECT_THROW(c->SetName("a b"), std::invalid_argument);
    EXPECT_NO_THROW(c->SetName("_x9"));
    // The clash check skips the component being renamed.
    EXPECT_NO_THROW(a->SetName("button1")); // renaming to itself in another case is allowed
}

TEST(Component, RemovalNoticeReachesComponentsThatAsked)
{
    std::vector<std::string> journal;
    // Two separate trees: only the notice request links them.
    Probe left(nullptr, "left", &journal);
    auto *target = new Probe(nullptr, "target", &journal);
    left.watched = target;
    target->FreeNotification(&left);
    delete target;
    EXPECT_EQ(left.watched, nullptr);
    // The destructor body runs before the notice goes out, so "free target" comes before "left
    // forgets".
    EXPECT_EQ(journal, (std::vector<std::string>{"free target", "left forgets"}));
}

TEST(Component, RemovalNoticeCanBeWithdrawnAndWorksFromEitherSide)
{
    std::vector<std::string> journal;
    Probe watcher(nullptr, "watcher", &journal);
    {
        Probe target(nullptr, "target", &journal);
        watcher.watched = &target;
        target.FreeNotification(&watcher);
        // After the request is withdrawn, freeing target at the end of the block sends no notice,
        // so watched keeps its old value.
        target.RemoveFreeNotification(&watcher);
    }
    EXPECT_NE(watcher.watched, nullptr) << "a withdrawn request must not be answered";

    // The request is mutual: when the watcher goes first, the target must not call it later.
    auto *target = new Probe(nullptr, "target2", &journal);
    {
        Probe shortLived(nullptr, "short", &journal);
        shortLived.watched = target;
        target->FreeNotification(&shortLived);
    }
    journal.clear();
    delete target; // would touch the freed watcher if the link survived
    // Only target2's own destructor appears, with no "short forgets".
    EXPECT_EQ(journal, (std::vector<std::string>{"free target2"}));
}

TEST(Component, SiblingsHearOfRemovalThroughTheirOwner)
{
    std::vector<std::string> journal;
    Probe form(nullptr, "form", &journal);
    auto *user = new Probe(&form, "user", &journal);
    auto *used = new Probe(&form, "used", &journal);
    user->watched = used;
    delete used;
    // Neither probe called FreeNotification; the shared owner passes the notice to user.
    EXPECT_EQ(user->watched, nullptr);
}

TEST(Component, InsertMovesBetweenOwners)
{
    TComponent first;
    TComponent second;
    auto *c = new TComponent(&first, "c");
    // Inserting into second takes c out of first.
    second.InsertComponent(c);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(second.FindComponent("c"), c);
    EXPECT_EQ(c->Owner(), &second);
    new TComponent(&first, "dup");
    auto *dup = new TComponent(&second, "dup");
    // A name clash in the destination refuses the move with an exception.
    EXPECT_THROW(first.InsertComponent(dup), std::invalid_argument);
    EXPECT_EQ(dup->Owner(), &second) << "a refused move leaves the component where it was";
}

TEST(Component, LoadingPhaseEndsWithLoadedRootFirstThenCreationOrder)
{
    std::vector<std::string> journal;
    Probe root(nullptr, "root", &journal);
    root.BeginLoading();
    auto *a = new Probe(&root, "a", &journal);
    new Probe(a, "a1", &journal);
    new Probe(&root, "b", &journal);
    EXPECT_TRUE(root.IsLoading());
    EXPECT_TRUE(a->IsLoading()) << "components created while the owner loads are loading";
    root.EndLoading();
    EXPECT_FALSE(a->IsLoading());
    // Loaded runs depth first in creation order: root, a, a1, then b.
    EXPECT_EQ(journal, (std::vector<std::string>{"loaded root", "loaded a", "loaded a1", "loaded b"}));
}

namespace {
// Frees a sibling from its Loaded step.
class Killer : public TComponent
{
public:
    using TComponent::TComponent;
    TComponent *victim = nullptr;

protected:
    // Frees the victim from inside the loading loop.
    void Loaded() override { delete victim; }
};
} // namespace

TEST(Component, LoadedSkipsComponentsFreedDuringLoading)
{
    std::vector<std::string> journal;
    Probe root(nullptr, "root", &journal);
    root.BeginLoading();
    auto *killer = new Killer(&root, "killer");
    killer->victim = new Probe(&root, "victim", &journal);
    root.EndLoading();
    // The victim came after the killer, so its Loaded would have run later; being freed first, it
    // gets no "loaded victim" entry, and the killer writes nothing because it is not a Probe.
    EXPECT_EQ(journal, (std::vector<std::string>{"loaded root", "free victim"}));
}

TEST(Component, ObjectComponentStandsForAQtObjectWithoutOwningIt)
{
    TComponent form;
    auto object = std::make_unique<QObject>();
    object->setObjectName(QStringLiteral("btnScan"));
    auto *stand = new TObjectComponent(&form, object.get());
    EXPECT_EQ(stand->Name(), "btnScan");
    EXPECT_EQ(stand->Object(), object.get());
    object.reset();
    EXPECT_EQ(stand->Object(), nullptr) << "the stand-in forgets an object that Qt freed";
    // The lookup ignores case, like names elsewhere.
    EXPECT_EQ(form.FindComponent("btnscan"), stand);
}
