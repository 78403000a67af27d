/*
 * Checks how TZVFMSCommandList shares ownership of reference-counted commands: Add takes a
 * reference of its own, so a command outlives its creator's release. Remove drops that reference,
 * Extract returns it to the caller, and destroying the list releases whatever it still holds.
 */
#include "zvfmsapi/commandlist.h"

#include <gtest/gtest.h>

namespace {

// Counts its destructor calls in a shared int, so a test can tell exactly when the last reference
// went.
class TCountedCommand : public TZVFMSCommand {
 public:
  explicit TCountedCommand(int* aDestroyed) : TZVFMSCommand(0), fDestroyed(aDestroyed) {}

 protected:
  ~TCountedCommand() override { ++*fDestroyed; }

 private:
  int* fDestroyed;
};

TEST(TZVFMSCommandList, QueuedCommandOutlivesItsCreatorUntilRemoved) {
  int destroyed = 0;
  TZVFMSCommandList list;
  auto* command = new TCountedCommand(&destroyed);
  list.Add(command);
  command->_Release();  // the creator is done
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(0, list.Remove(command));
  EXPECT_EQ(1, destroyed);
}

TEST(TZVFMSCommandList, ExtractHandsTheListReferenceBackAndDestructionReleases) {
  int destroyed = 0;
  {
    TZVFMSCommandList list;
    auto* kept = new TCountedCommand(&destroyed);
    auto* extracted = new TCountedCommand(&destroyed);
    list.Add(kept);
    list.Add(extracted);
    kept->_Release();
    extracted->_AddRef();  // our own hold beyond the creator's
    extracted->_Release();
    // Index 1 is the second command added.
    TZVFMSCommand* out = list.Extract(1);
    EXPECT_EQ(extracted, out);
    EXPECT_EQ(1, out->RefCount());  // the creator's reference; the list's was dropped
    out->_Release();
    EXPECT_EQ(1, destroyed);
  }
  EXPECT_EQ(2, destroyed);
}

}  // namespace
