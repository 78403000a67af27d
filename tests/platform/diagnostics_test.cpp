// Facts about the process that error reports print.
#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#ifdef _WIN32
// The report's "Memory" line: what the heap manager has handed out, which
// grows by what this test allocates (not the process's private commit, which
// wine reports as 0). On Linux the sanitizers' allocators keep it from
// glibc's counts.
TEST(Diagnostics, HeapAllocatedBytesCountsWhatTheHeapHandedOut) {
  constexpr size_t kBlock = 64 * 1024;
  constexpr size_t kBlocks = 256;  // 16 MiB
  const uint64_t before = platform::HeapAllocatedBytes();
  std::vector<void*> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::malloc(kBlock));
    ASSERT_NE(nullptr, blocks.back());
    std::memset(blocks.back(), 1, kBlock);
  }
  const uint64_t during = platform::HeapAllocatedBytes();
  for (void* block : blocks) std::free(block);
  EXPECT_GE(during, before + kBlock * kBlocks / 2) << "before " << before << ", during " << during;
}
#endif

}  // namespace
