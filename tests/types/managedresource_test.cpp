/*
 * Tests that a reference-counted resource is destroyed only by its last release and that Free
 * raises while a reference is held. It also checks that copies made and dropped on several threads
 * destroy it exactly once. The tracked subclass bumps a caller-owned counter in its destructor, so
 * each test reads that counter.
 */
#include "types/managedresource.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class TTracked : public TManagedResource {
 public:
  explicit TTracked(int* aDestroyed) : fDestroyed(aDestroyed) {}

 protected:
  ~TTracked() override { ++*fDestroyed; }

 private:
  int* fDestroyed;
};

TEST(TManagedResource, LastReleaseDestroys) {
  int destroyed = 0;
  auto* object = new TTracked(&destroyed);
  // A new object already holds one reference, so this first _AddRef returns 2.
  EXPECT_EQ(2, object->_AddRef());
  EXPECT_EQ(1, object->_Release());
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(0, object->_Release());
  EXPECT_EQ(1, destroyed);
}

TEST(TManagedResource, FreeWhileHeldRaisesAndKeepsItAlive) {
  int destroyed = 0;
  auto* object = new TTracked(&destroyed);
  try {
    object->Free();
    FAIL() << "no exception";
  } catch (const EAssertionException& e) {
    EXPECT_EQ("Do not free Managed resources yourself, use _Release instead", e.Message());
  }
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(1, object->RefCount());
  object->_Release();
  EXPECT_EQ(1, destroyed);
}

TEST(TManagedResource, HoldersOnManyThreadsReleaseExactlyOnce) {
  int destroyed = 0;
  {
    TManagedRef<TTracked> first = MakeManaged<TTracked>(&destroyed);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([copy = first] {
        // Each loop pass adds and drops one reference, so 4000 paired changes must leave the count
        // unchanged.
        for (int k = 0; k < 1000; ++k) TManagedRef<TTracked> again = copy;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(1, first->RefCount());
  }
  EXPECT_EQ(1, destroyed);
}

}  // namespace
