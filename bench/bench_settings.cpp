// Settings speed, as figures measured in one run:
//   - a read of one value among 500 settings (10 sections of 50) from the
//     store, against a std::unordered_map lookup of the same keys: ratio;
//   - a 500-value "GSET" answer loaded by the settings node (parsed into a
//     fresh store and swapped in): microseconds per load, and the bare
//     store's Deserialize of the same bytes beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/bench_support.h"
#include "support/gbench_figures.h"
#include "fontlib/nodes/settings/settings.h"
#include "utils/settings.h"
#include "zvfmsapi/commands.h"

namespace {

constexpr int kSections = 10;
constexpr int kValuesPerSection = 50;
constexpr int kValues = kSections * kValuesPerSection;

class TPlainSettings final : public TCustomSettings {
 public:
  void FlushChanges() override {}
};

struct Key {
  std::u16string section, name;
};

std::u16string Number(int aValue) {
  std::u16string text;
  for (char c : std::to_string(aValue)) text += static_cast<char16_t>(c);
  return text;
}

// Names shaped like real ones: a common prefix, so misses must look past it.
std::vector<Key> Keys() {
  std::vector<Key> keys;
  for (int s = 0; s < kSections; ++s) {
    for (int v = 0; v < kValuesPerSection; ++v) keys.push_back({u"Section." + Number(s), u"Setting.Value." + Number(v)});
  }
  return keys;
}

RawByteString FullForm() {
  TPlainSettings store;
  for (const Key& key : Keys()) store.WriteString(key.section, key.name, u"value of " + key.name);
  return store.Serialize();
}

void BM_StoreRead(benchmark::State& aState) {
  TPlainSettings store;
  store.Deserialize(FullForm());
  const std::vector<Key> keys = Keys();
  std::u16string out;
  for (auto _ : aState) {
    for (const Key& key : keys) {
      store.ReadStringEx(key.section, key.name, out);
      benchmark::DoNotOptimize(out);
    }
  }
  aState.SetItemsProcessed(aState.iterations() * kValues);
}
BENCHMARK(BM_StoreRead);

void BM_UnorderedMapRead(benchmark::State& aState) {
  std::unordered_map<std::u16string, std::u16string> map;
  const std::vector<Key> keys = Keys();
  for (const Key& key : keys) map[key.section + u'\0' + key.name] = u"value of " + key.name;
  std::u16string out;
  std::u16string lookup;
  for (auto _ : aState) {
    for (const Key& key : keys) {
      // The map needs one key: build it the way a caller with two names would.
      lookup.assign(key.section);
      lookup += u'\0';
      lookup += key.name;
      out = map.find(lookup)->second;
      benchmark::DoNotOptimize(out);
    }
  }
  aState.SetItemsProcessed(aState.iterations() * kValues);
}
BENCHMARK(BM_UnorderedMapRead);

void BM_StoreDeserialize(benchmark::State& aState) {
  const RawByteString data = FullForm();
  TPlainSettings store;
  for (auto _ : aState) {
    store.Deserialize(data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StoreDeserialize)->Unit(benchmark::kMicrosecond);

void BM_NodeLoadAnswer(benchmark::State& aState) {
  const RawByteString data = FullForm();
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 1u, 0);
  auto* settings = static_cast<IFontLibSettings*>(TFontLibSettingsNode::CreateInstance(router.get()));
  auto* node = static_cast<TFontLibSettingsNode*>(settings);
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(data.data(), static_cast<uint32_t>(data.size())));
  command->SetCommandSig(TFontLibSettingsNode::kLoadCode);
  for (auto _ : aState) {
    node->DeliverCommand(command.get());
    benchmark::ClobberMemory();
  }
  settings->Release();
}
BENCHMARK(BM_NodeLoadAnswer)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  zvfbench::TFigures reporter;
  zvfbench::RunBenchmarks(argc, argv, reporter, false);

  const double store = reporter.Seconds("BM_StoreRead") / kValues;
  const double map = reporter.Seconds("BM_UnorderedMapRead") / kValues;
  const double deserialize = reporter.Seconds("BM_StoreDeserialize");
  const double load = reporter.Seconds("BM_NodeLoadAnswer");
  if (store > 0 && map > 0) {
    zvfbench::Report("settings: read of one value among %d: store %.1f ns, std::unordered_map %.1f ns: %.2fx the map's time",
                kValues, store * 1e9, map * 1e9, store / map);
  }
  if (load > 0 && deserialize > 0) {
    zvfbench::Report("settings: %d-value GSET answer loaded by the node %.1f us (bare Deserialize %.1f us: %.2fx)",
                kValues, load * 1e6, deserialize * 1e6, load / deserialize);
  }
  return 0;
}
