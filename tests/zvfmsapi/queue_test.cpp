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

TEST(TZVFMSNodeClient, ReleasesInSequenceWithoutGaps) {
  const struct {
    std::vector<uint32_t> arrivals;
    std::vector<std::vector<uint32_t>> released;
    size_t waiting = 0;  // commands still queued at the end
  } cases[] = {
      {{2, 3, 1}, {{}, {}, {1, 2, 3}}},
      {{1, 3}, {{1}, {}}, 1},
      {{1, 3, 2}, {{1}, {}, {2, 3}}},
      // A stale (already delivered) id must not block the connection.
      {{1, 1, 2}, {{1}, {}, {2}}},
      // Nor may a copy of an id that is still waiting: the second 3 is
      // dropped on arrival, so 4 and 5 follow.
      {{1, 3, 3, 2, 4, 5}, {{1}, {}, {}, {2, 3}, {4}, {5}}},
      {{3, 3, 1, 2, 2, 4}, {{}, {}, {1}, {2, 3}, {}, {4}}},
      // A stale id that arrives while later ones wait is dropped as well.
      {{1, 2, 4, 2, 1, 3}, {{1}, {2}, {}, {}, {}, {3, 4}}},
  };
  for (const auto& c : cases) {
    TZVFMSNodeClient client(7);
    EXPECT_EQ(c.released, Deliver(client, c.arrivals));
    std::lock_guard<TCriticalSection> guard(client);
    EXPECT_EQ(c.waiting, client.QueuedCount());  // no dropped copy left behind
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

}  // namespace
