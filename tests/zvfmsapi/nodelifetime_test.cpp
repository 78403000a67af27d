// A node's lifetime against the router: a node is reachable for commands only
// while it is fully built and still referenced. Commands are handed to the
// router the way a connection's thread hands them over (ISocketReadComplete),
// from inside test hooks that sit in the windows where a node is half built
// or already released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "zvfmsapi/commands/router.h"

namespace {

constexpr uint32_t kNodeSig = MakeSignature("LIFE");
// The bound of every wait for something that must happen.
constexpr auto kBound = std::chrono::seconds(20);

// Hands one command for kNodeSig to the router as a connection's thread does.
void Arrive(TZVFMSCommandRouter& aRouter) {
  TManagedRef<TZVFMSCommand> command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(4));
  std::memset(command->Data(), 0, 4);
  command->SetCommandSig(MakeSignature("PING"));
  command->SetDestNID(kNodeSig);
  bool handled = false;
  aRouter.ISocketReadComplete(nullptr, command.get(), handled);
}

// Counts what it handles; reports commands handled while it was not whole.
struct Census {
  std::atomic<int> handled{0};
  std::atomic<int> handledWhileNotWhole{0};
  std::promise<void> firstHandled;
  std::atomic<bool> signalled{false};
};

class LifeNode : public TZVFMSCommandNode {
 public:
  // aDuringConstruction runs after the base is built and before this class
  // is; aDuringDestruction runs at the start of this class's destructor.
  LifeNode(TZVFMSCommandRouter* aRouter, std::shared_ptr<Census> aCensus, std::function<void()> aDuringConstruction,
           std::function<void()> aDuringDestruction)
      : TZVFMSCommandNode(u"life", kNodeSig, false, aRouter), fCensus(std::move(aCensus)) {
    if (aDuringConstruction) aDuringConstruction();
    fDuringDestruction = std::move(aDuringDestruction);
    fWhole.store(true);
  }
  // Runs when the last reference has gone, before the node leaves its router.
  std::function<void()> atLastRelease;

  ~LifeNode() override {
    fWhole.store(false);
    if (fDuringDestruction) fDuringDestruction();
  }

 protected:
  void BeforeDestruction() noexcept override {
    if (atLastRelease) atLastRelease();
    TZVFMSCommandNode::BeforeDestruction();
  }
  void HandleCommand(TZVFMSCommand*) override {
    if (!fWhole.load()) fCensus->handledWhileNotWhole.fetch_add(1);
    fCensus->handled.fetch_add(1);
    if (!fCensus->signalled.exchange(true)) fCensus->firstHandled.set_value();
  }

 private:
  const std::shared_ptr<Census> fCensus;  // outlives jobs still holding the node
  std::function<void()> fDuringDestruction;
  std::atomic<bool> fWhole{false};
};

TEST(NodeLifetime, CommandArrivingWhileTheDerivedConstructorRunsIsNotDelivered) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  auto census = std::make_shared<Census>();
  bool reachableWhileBuilding = true;
  TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(
      router.get(), census,
      [&] {
        reachableWhileBuilding = router->Nodes().NodeExists(kNodeSig);
        Arrive(*router);
      },
      nullptr);
  EXPECT_FALSE(reachableWhileBuilding);
  EXPECT_TRUE(router->Nodes().NodeExists(kNodeSig));
  // A command after construction is delivered; the one before never is.
  Arrive(*router);
  ASSERT_EQ(std::future_status::ready, census->firstHandled.get_future().wait_for(kBound));
  node.reset();
  router.reset();  // waits for the deliveries still running
  EXPECT_EQ(census->handled.load(), 1);
  EXPECT_EQ(census->handledWhileNotWhole.load(), 0);
}

TEST(NodeLifetime, CommandArrivingWhileTheNodeIsDestroyedIsNotDelivered) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  auto census = std::make_shared<Census>();
  bool reachableWhileDestroying = true;
  TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(router.get(), census, nullptr, [&] {
    reachableWhileDestroying = router->Nodes().NodeExists(kNodeSig);
    Arrive(*router);
  });
  node.reset();  // last reference: the node goes
  EXPECT_FALSE(router->Nodes().NodeExists(kNodeSig));
  router.reset();  // waits for the deliveries still running
  EXPECT_FALSE(reachableWhileDestroying);
  EXPECT_EQ(census->handled.load(), 0);
}

// The window between the count reaching zero and the node leaving its
// router: the node is still listed, but must not be handed out again.
TEST(NodeLifetime, CommandArrivingAfterTheLastReleaseIsDropped) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  auto census = std::make_shared<Census>();
  bool listedAtLastRelease = false;
  TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(router.get(), census, nullptr, nullptr);
  node->atLastRelease = [&] {
    listedAtLastRelease = router->Nodes().NodeExists(kNodeSig);
    Arrive(*router);
  };
  node.reset();
  router.reset();  // waits for the deliveries still running
  EXPECT_TRUE(listedAtLastRelease);
  EXPECT_EQ(census->handled.load(), 0);
}

// Commands for a node keep arriving from another thread while its last
// reference goes: every command is either delivered to a whole node or
// dropped, never delivered to a node on its way out (ASan/TSan watch the
// rest).
TEST(NodeLifetime, NodeReleasedWhileCommandsKeepArriving) {
  for (int round = 0; round < 20; ++round) {
    auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
    auto census = std::make_shared<Census>();
    TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(router.get(), census, nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::promise<void> started;
    std::thread sender([&] {
      Arrive(*router);
      started.set_value();
      while (!stop.load()) Arrive(*router);
    });
    started.get_future().wait();
    node.reset();
    stop.store(true);
    sender.join();
    router.reset();  // waits for the deliveries still running
    EXPECT_EQ(census->handledWhileNotWhole.load(), 0);
  }
}

// A node outliving its router (held by a host, or by a finished route job
// the collector has not freed yet) leaves it while the router is being
// destroyed on another thread. The hook holds the node inside its use of the
// router (its last release, unregistering) while the destructor runs, and a
// command for the node arrives then.
struct HeldWindow {
  TZVFMSCommandRouter* router = nullptr;
  std::promise<void> held;            // the node holds the router
  std::shared_future<void> gone;      // the router's destructor returned
  bool goneWhileHeld = false;         // the destructor returned inside the hold
};
HeldWindow* gWindow = nullptr;

void HoldRouterWhileItIsDestroyed() {
  HeldWindow* window = std::exchange(gWindow, nullptr);
  if (window == nullptr) return;
  window->held.set_value();
  // Arrives for a node whose last reference is gone: never delivered.
  Arrive(*window->router);
  // Guarded, the destructor cannot return while the node holds the router,
  // so this wait only runs out. Unguarded, it returns inside the wait (and
  // ASan reports the use that follows). A thread that is blocked can be
  // told from a slow one only by a wait; this one decides nothing when the
  // code is right, it only bounds how long a fault has to show.
  window->goneWhileHeld = window->gone.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
}

TEST(NodeLifetime, NodeLeavingWhileTheRouterIsDestroyedNeverTouchesIt) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  auto census = std::make_shared<Census>();
  TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(router.get(), census, nullptr, nullptr);
  HeldWindow window;
  window.router = router.get();
  std::promise<void> gone;
  window.gone = gone.get_future().share();
  std::future<void> held = window.held.get_future();
  gWindow = &window;
  TZVFMSCommandNode::SetRouterHeldHookForTests(&HoldRouterWhileItIsDestroyed);
  std::thread destroyer([&] {
    if (held.wait_for(kBound) == std::future_status::ready) router.reset();
    gone.set_value();
  });
  node.reset();  // leaves the router from this thread while it is destroyed
  destroyer.join();
  TZVFMSCommandNode::SetRouterHeldHookForTests(nullptr);
  EXPECT_EQ(nullptr, gWindow) << "the node never held its router";
  EXPECT_EQ(nullptr, router.get());
  EXPECT_FALSE(window.goneWhileHeld) << "the router was destroyed while a node was using it";
  EXPECT_EQ(census->handled.load(), 0);
}

// A node a host still holds after its router went sends into nothing, and
// says so: 0, never a packet id.
TEST(NodeLifetime, NodeSendingAfterItsRouterWentDropsTheCommand) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  auto census = std::make_shared<Census>();
  TRef<LifeNode> node = TZVFMSCommandNode::Create<LifeNode>(router.get(), census, nullptr, nullptr);
  router.reset();
  EXPECT_EQ(node->Router(), nullptr);
  TManagedRef<TZVFMSCommand> command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(4));
  std::memset(command->Data(), 0, 4);
  EXPECT_EQ(node->SendEx(MakeSignature("PING"), command.get()), 0u);
  // Nothing took the command to write it: the caller's is its only reference.
  EXPECT_EQ(1, command->RefCount());
  node.reset();
}

}  // namespace
