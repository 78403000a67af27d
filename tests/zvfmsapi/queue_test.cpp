#include "zvfmsapi/commands/queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

TZVFMSCommand* Packet(uint32_t aId) {
  TZVFMSCommand* command = TZVFMSCommand::CreateEmpty();
  command->SetSourcePID(aId);
  return command;
}

// Queues the ids in arrival order (dropping the creator's references) and
// returns the ids released after each arrival.
std::vector<std::vector<uint32_t>> Deliver(TZVFMSNodeClient& aClient, const std::vector<uint32_t>& aArrivals) {
  std::vector<std::vector<uint32_t>> released;
  for (uint32_t id : aArrivals) {
    std::lock_guard<TCriticalSection> guard(aClient);
    TZVFMSCommand* command = Packet(id);
    aClient.QueuePacket(command);
    command->_Release();
    std::vector<uint32_t> now;
    while (TZVFMSCommand* next = aClient.GetNextCommand()) {
      now.push_back(next->SourcePID());
      next->_Release();
    }
    released.push_back(now);
  }
  return released;
}

// The connection's thread queues commands in the order it read them, and they
// are released in that order whatever packet ids their senders gave them: a
// service node numbers the packets of all its connections from one counter,
// so one connection sees gaps, ids that do not start at 1, or repeats after
// the service restarted its count.
TEST(TZVFMSNodeClient, ReleasesInArrivalOrderWhateverTheIds) {
  const std::vector<std::vector<uint32_t>> cases = {
      {1, 2, 3}, {2, 3, 1}, {5, 9, 6}, {7, 7, 1}, {0xFFFFFFFF, 0, 4},
  };
  for (const auto& arrivals : cases) {
    TZVFMSNodeClient client(7);
    std::vector<std::vector<uint32_t>> each;
    for (uint32_t id : arrivals) each.push_back({id});
    EXPECT_EQ(each, Deliver(client, arrivals));  // each released as it arrived
    {
      std::lock_guard<TCriticalSection> guard(client);
      for (uint32_t id : arrivals) {
        TZVFMSCommand* command = Packet(id);
        client.QueuePacket(command);
        command->_Release();
      }
      EXPECT_EQ(arrivals.size(), client.QueuedCount());
    }
    std::vector<uint32_t> released;
    std::lock_guard<TCriticalSection> guard(client);
    while (TZVFMSCommand* next = client.GetNextCommand()) {
      released.push_back(next->SourcePID());
      next->_Release();
    }
    EXPECT_EQ(arrivals, released);  // queued together, released in the same order
  }
}

TEST(TZVFMSNodeClient, RequiresItsLockAndReleasesQueuedCommandsOnDestruction) {
  TZVFMSCommand* command = Packet(5);
  {
    TZVFMSNodeClient client(1);
    EXPECT_THROW(client.QueuePacket(command), EAssertionException);
    std::lock_guard<TCriticalSection> guard(client);
    client.QueuePacket(command);
    EXPECT_EQ(2, command->RefCount());
  }
  EXPECT_EQ(1, command->RefCount());
  command->_Release();
}

TEST(TZVFMSNodeClientList, FindNeedsTheLockAndUnregisterOfUnknownIdChangesNothing) {
  TZVFMSNodeClientList list;
  list.RegisterClient(3);
  try {
    list.FindClient(3);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("FindClient: Caller did not aquire the TZVFMSNodePacketQueue", e.Message());
  }
  list.UnRegisterClient(99);
  EXPECT_EQ(1u, list.Count());
  {
    std::lock_guard<TCriticalSection> guard(list);
    ASSERT_NE(nullptr, list.FindClient(3));
    EXPECT_EQ(nullptr, list.FindClient(4));
  }
  list.UnRegisterClient(3);
  EXPECT_EQ(0u, list.Count());
}

// A client numbers every connection 0: the one that ended may still be listed
// when the one replacing it registers. Arrivals go to the newest; the cleanup
// of the ended one removes the oldest.
TEST(TZVFMSNodeClientList, AReusedIdReachesTheNewestQueueAndCleanupTakesTheOldest) {
  TZVFMSNodeClientList list;
  const auto find = [&](uint32_t aId) {
    std::lock_guard<TCriticalSection> guard(list);
    return &*list.FindClient(aId);
  };
  list.RegisterClient(0);
  TZVFMSNodeClient* ended = find(0);
  list.RegisterClient(0);
  TZVFMSNodeClient* replacing = find(0);
  EXPECT_NE(ended, replacing);
  list.UnRegisterClient(0);
  EXPECT_EQ(1u, list.Count());
  EXPECT_EQ(replacing, find(0));
}

}  // namespace
