// Runs a fuzz target's input function once over every file of its seed
// corpus (and any findings kept beside the seeds), without libFuzzer: the
// regression run of `make test`, in the ordinary sanitizer builds. A crash,
// a sanitizer report or an abort of the target is the failure; the exit code
// says whether every input was run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize);

namespace {

bool RunFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", aPath.string().c_str());
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An exact-size heap copy, so an over-read past the input is reported.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int run = 0;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path root(argv[i]);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(root, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(root);
    }
    for (const auto& file : files) {
      ++run;
      if (!RunFile(file)) ++failed;
    }
  }
  // The empty input is every parser's first edge case.
  LLVMFuzzerTestOneInput(nullptr, 0);
  ++run;
  std::printf("ZVF-TESTS-COMPLETE failed=%d run=%d passed=%d\n", failed, run, run - failed);
  return failed == 0 && run > 1 ? 0 : 1;
}
