// UNC locator speed, as ratios measured in one run on a generated tree in a
// temporary folder (made here, removed at the end; never part of make test):
// - the indexer walking 100,000 files in 1,000 folders (every found-files
//   packet built and handed over) against a bare recursive walk that does
//   what the indexer's listing does per entry: readdir, then one statx at the
//   directory's descriptor (goal at most 1.2x); the std::filesystem walk
//   (three full-path stats per file) is shown beside it;
// - the grab path for a 100 MB file (a pool worker reads it in chunks within
//   the read budget and the reply command is built) against plain reads of
//   the same file into one buffer, goal at least 0.5x the bandwidth. The pipe
//   transport under both is the router's and is measured by its own bench.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dirtyaapie/unclocator.h"
#include "fontlib/unclocator/provider.h"
#include "fontlib/unclocator/wire.h"
#include "platform/platform.h"
#include "support/bench_support.h"
#include "support/gbench_figures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 10, kFoldersPerGroup = 100, kFilesPerFolder = 100;  // 1,000 folders, 100,000 files
constexpr size_t kBigFile = 100u << 20;

fs::path gRoot;

void MakeTree() {
  gRoot = fs::temp_directory_path() / ("zvf-bench-unc-" + std::to_string(platform::CurrentProcessId()));
  for (int g = 0; g < kGroups; ++g) {
    for (int f = 0; f < kFoldersPerGroup; ++f) {
      const fs::path folder = gRoot / ("g" + std::to_string(g)) / ("f" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        // Nine fonts in ten; every tenth file is something else.
        std::ofstream(folder / ("file" + std::to_string(i) + (i % 10 == 9 ? ".txt" : ".ttf")));
      }
    }
  }
  std::ofstream big(gRoot / "big.ttf", std::ios::binary);
  std::string chunk(1u << 20, 'x');
  for (size_t written = 0; written < kBigFile; written += chunk.size()) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

void BM_BareWalkWithStat(benchmark::State& aState) {
  size_t files = 0;
  for (auto _ : aState) {
    files = 0;
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(gRoot)) {
      const fs::file_status status = entry.status();
      if (fs::is_regular_file(status)) {
        bytes += entry.file_size();
        benchmark::DoNotOptimize(entry.last_write_time());
        ++files;
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  aState.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_BareWalkWithStat)->Unit(benchmark::kMillisecond)->Iterations(3);

// Walks the folder aDirFd (which it closes): readdir, one statx per entry
// at the folder's descriptor, into subfolders; counts files and their bytes.
void WalkAt(int aDirFd, size_t& aFiles, uint64_t& aBytes) {
  DIR* dir = fdopendir(aDirFd);
  if (dir == nullptr) {
    close(aDirFd);
    return;
  }
  while (const dirent* item = readdir(dir)) {
    const char* name = item->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct statx info;
    if (statx(aDirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) continue;
    if (S_ISDIR(info.stx_mode)) {
      const int child = openat(aDirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) WalkAt(child, aFiles, aBytes);
    } else {
      aBytes += info.stx_size + static_cast<uint64_t>(info.stx_mtime.tv_sec);
      ++aFiles;
    }
  }
  closedir(dir);
}

void BM_ReaddirStatxWalk(benchmark::State& aState) {
  size_t files = 0;
  for (auto _ : aState) {
    files = 0;
    uint64_t bytes = 0;
    const int root = open(gRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root >= 0) WalkAt(root, files, bytes);
    benchmark::DoNotOptimize(bytes);
  }
  aState.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ReaddirStatxWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_Indexer(benchmark::State& aState) {
  TUNCLocatorProvider provider;
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  size_t fonts = 0;
  provider.SetOnIndexDataReady([&](const RawByteString& aData) {
    // Counting the fonts reads the packet as the service would.
    const TUNCLocatorPacket packet = DecodeFoundFilesPacket(aData.data(), aData.size());
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& record : packet.fRecords) fonts += record.fFiles.size();
    closed = closed || packet.fLast;
    changed.notify_all();
  });
  for (auto _ : aState) {
    {
      std::lock_guard<std::mutex> guard(lock);
      closed = false;
      fonts = 0;
    }
    provider.IndexDirectory(gRoot.u16string() + u"\\", true, false, 1);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return closed; });
  }
  aState.counters["fonts"] = static_cast<double>(fonts);
}
BENCHMARK(BM_Indexer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

void BM_PlainRead(benchmark::State& aState) {
  std::vector<char> buffer(kBigFile);
  for (auto _ : aState) {
    std::ifstream in(gRoot / "big.ttf", std::ios::binary);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations() * kBigFile));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reads into a new buffer each time, as any reader that hands the
// bytes on must use (the grab path's buffers go with each reply).
void BM_PlainReadFresh(benchmark::State& aState) {
  for (auto _ : aState) {
    std::unique_ptr<char[]> buffer(new char[kBigFile]);
    std::ifstream in(gRoot / "big.ttf", std::ios::binary);
    in.read(buffer.get(), static_cast<std::streamsize>(kBigFile));
    benchmark::DoNotOptimize(buffer.get());
  }
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations() * kBigFile));
}
BENCHMARK(BM_PlainReadFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrabPath(benchmark::State& aState) {
  TUNCLocatorProvider provider;
  std::mutex lock;
  std::condition_variable changed;
  uint32_t replySize = 0;
  bool done = false;
  const std::u16string path = (gRoot / "big.ttf").u16string();
  for (auto _ : aState) {
    done = false;
    auto request = TManagedRef<TUNCLocatorGrabberRequest>::Adopt(new TUNCLocatorGrabberRequest([&](auto* aRequest) {
      TZVFMSCommand* reply =
          BuildGrabReply(1, aRequest->fFile1.fData.get(), aRequest->fFile1.fSize, false, nullptr, 0);
      std::lock_guard<std::mutex> guard(lock);
      replySize = reply->DataSize();
      reply->_Release();
      done = true;
      changed.notify_all();
    }));
    provider.GetResources(request.get(), path, u"");
    request.reset();
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return done; });
  }
  aState.counters["reply"] = static_cast<double>(replySize);
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations() * kBigFile));
}
BENCHMARK(BM_GrabPath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  MakeTree();
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);
  std::error_code ignored;
  fs::remove_all(gRoot, ignored);

  const double statxWalk = figures.Seconds("BM_ReaddirStatxWalk");
  const double walk = figures.Seconds("BM_BareWalkWithStat");
  const double index = figures.Seconds("BM_Indexer");
  const double plain = figures.Seconds("BM_PlainRead");
  const double fresh = figures.Seconds("BM_PlainReadFresh");
  const double grab = figures.Seconds("BM_GrabPath");
  if (statxWalk > 0 && index > 0) {
    zvfbench::Report("index of 100,000 files in 1,000 folders %.0f ms, readdir+statx walk %.0f ms, ratio %.2f (goal "
                     "<= 1.20); std::filesystem walk with three stats per file %.0f ms",
                     index * 1e3, statxWalk * 1e3, index / statxWalk, walk * 1e3);
  }
  if (plain > 0 && fresh > 0 && grab > 0) {
    zvfbench::Report("unclocator: grab path of a 100 MB file %.0f MB/s; plain reads into a new buffer %.0f MB/s: "
                     "%.2fx, into one reused buffer %.0f MB/s: %.2fx the bandwidth (goal >= 0.5x)",
                     100.0 / grab, 100.0 / fresh, fresh / grab, 100.0 / plain, plain / grab);
  }
  return 0;
}
