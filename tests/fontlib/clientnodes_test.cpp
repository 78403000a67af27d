/*
 * Tests the client node registry. A registered factory runs only on the first GetInterface for its
 * GUID, and later lookups return that same instance. ClearInterfaces frees the held instances but
 * keeps the registrations, while FreeClientNodes drops both. The second test checks that a failed
 * lookup leaves the out parameter alone and that a factory's exception reaches the caller without
 * leaving the registry lock held.
 */
#include "fontlib/clientnodes.h"

#include <gtest/gtest.h>

#include <thread>

#include "fontlibapi/fontlibapi.h"
#include "utils/iobjectex.h"

namespace {

// Construction and destruction counts of TFakeNode, reset by the first test, show how many
// instances the registry made and freed.
int gCreated = 0;
int gDestroyed = 0;

class TFakeNode : public TIObjectEx {
 public:
  TFakeNode() {
    // The test expects the last Release to destroy the node, which gDestroyed then observes.
    fRefCounted = true;
    ++gCreated;
  }
  ~TFakeNode() override { ++gDestroyed; }
};

IInterface* CreateFake(TZVFMSCommandRouter*) {
  auto* node = new TFakeNode();
  // The single reference handed back is the registry's: the instance outlives both callers'
  // Releases until ClearInterfaces.
  node->AddRef();
  return static_cast<IInterface*>(node);
}
// Always throws, so the test can check that a failing factory leaves no instance behind and no
// lock held.
IInterface* CreateRaising(TZVFMSCommandRouter*) { throw Exception("A node with this same signature already exists!"); }

TEST(TClientNodeList, OneInstancePerGuidSharedUntilCleared) {
  gCreated = gDestroyed = 0;
  TClientNodeList list;
  list.RegisterClientNode(&CreateFake, GUID_VIEWGENERATOR);
  EXPECT_TRUE(list.HasInterface(GUID_VIEWGENERATOR));
  EXPECT_EQ(0, gCreated);  // registered, not yet created

  IInterface* first = nullptr;
  IInterface* second = nullptr;
  ASSERT_TRUE(list.GetInterface(GUID_VIEWGENERATOR, nullptr, &first));
  ASSERT_TRUE(list.GetInterface(GUID_VIEWGENERATOR, nullptr, &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, gCreated);
  first->Release();
  second->Release();
  EXPECT_EQ(0, gDestroyed);  // the registry still holds it
  list.ClearInterfaces();
  EXPECT_EQ(1, gDestroyed);
  EXPECT_TRUE(list.HasInterface(GUID_VIEWGENERATOR));

  IInterface* again = nullptr;
  ASSERT_TRUE(list.GetInterface(GUID_VIEWGENERATOR, nullptr, &again));
  EXPECT_EQ(2, gCreated);
  again->Release();
  list.FreeClientNodes();
  EXPECT_EQ(2, gDestroyed);
  EXPECT_FALSE(list.HasInterface(GUID_VIEWGENERATOR));
}

TEST(TClientNodeList, UnknownGuidLeavesTheOutParameterAndRaisingFactoryKeepsNoInstance) {
  TClientNodeList list;
  list.RegisterClientNode(&CreateRaising, GUID_SETTINGS);
  // A sentinel that is never dereferenced; it must survive both failed lookups unchanged.
  IInterface* out = reinterpret_cast<IInterface*>(0x1234);
  EXPECT_FALSE(list.GetInterface(GUID_FONTOPERATOR, nullptr, &out));
  const TGUID nil{};
  EXPECT_FALSE(list.GetInterface(nil, nullptr, &out));
  EXPECT_EQ(reinterpret_cast<IInterface*>(0x1234), out);
  EXPECT_THROW(list.GetInterface(GUID_SETTINGS, nullptr, &out), Exception);
  bool free = false;  // the lock was released on the way out
  // Tried from another thread, so a lock the throwing call still held makes TryAcquire fail even
  // if that lock is re-entrant.
  std::thread([&] {
    free = list.TryAcquire();
    if (free) list.Release();
  }).join();
  EXPECT_TRUE(free);
}

TEST(GuidSpelledName, SpellsTheRegistrationName) {
  EXPECT_EQ("FONTOPERATOR    ", GuidSpelledName(GUID_FONTOPERATOR));
}

}  // namespace
