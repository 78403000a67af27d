#include "zvfmsapi/nodes/maintenanceblocks.h"

#include "utils/serialization.h"

namespace maintenanceblocks {

namespace {

TBinaryDeSerializer Reader(const RawByteString& aBlock) {
  return TBinaryDeSerializer(aBlock.data(), static_cast<int64_t>(aBlock.size()), false);
}

// Every item is at least a few tokens of tag + terminator: a count can never
// promise more items than the bytes left could hold.
uint32_t ReadCount(TBinaryDeSerializer& aReader, int64_t aMinItemBytes) {
  const uint32_t count = aReader.ReadCardinal();
  if (static_cast<int64_t>(count) * aMinItemBytes > aReader.Remaining()) {
    throw EReadException("Count larger than the block");
  }
  return count;
}

}  // namespace

RawByteString EncodePlugins(const std::vector<TPluginInfo>& aPlugins) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aPlugins.size()));
  for (const TPluginInfo& plugin : aPlugins) {
    writer.Write(plugin.fId);
    writer.Write(plugin.fName);
    writer.Write(plugin.fVersion);
    writer.Write(plugin.fInstalled);
  }
  return writer.AsRawByteString();
}

std::vector<TPluginInfo> DecodePlugins(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 8);
  std::vector<TPluginInfo> plugins;
  plugins.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TPluginInfo plugin;
    plugin.fId = reader.ReadInteger();
    plugin.fName = reader.ReadString();
    plugin.fVersion = reader.ReadString();
    plugin.fInstalled = reader.ReadBoolean();
    plugins.push_back(std::move(plugin));
  }
  return plugins;
}

RawByteString EncodeCycleInfo(const TCycleInfo& aInfo) {
  TBinarySerializer writer;
  writer.Write(aInfo.fCycle);
  writer.Write(aInfo.fFontsChecked);
  writer.Write(aInfo.fActiveFonts);
  writer.Write(aInfo.fState);
  return writer.AsRawByteString();
}

TCycleInfo DecodeCycleInfo(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TCycleInfo info;
  info.fCycle = reader.ReadCardinal();
  info.fFontsChecked = reader.ReadCardinal();
  info.fActiveFonts = reader.ReadCardinal();
  info.fState = reader.ReadString();
  return info;
}

RawByteString EncodeRegistryIssues(const std::vector<TRegistryIssue>& aIssues) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aIssues.size()));
  for (const TRegistryIssue& issue : aIssues) {
    writer.Write(issue.fId);
    writer.Write(issue.fKey);
    writer.Write(issue.fProblem);
  }
  return writer.AsRawByteString();
}

std::vector<TRegistryIssue> DecodeRegistryIssues(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 6);
  std::vector<TRegistryIssue> issues;
  issues.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TRegistryIssue issue;
    issue.fId = reader.ReadCardinal();
    issue.fKey = reader.ReadString();
    issue.fProblem = reader.ReadString();
    issues.push_back(std::move(issue));
  }
  return issues;
}

RawByteString EncodeIgnoredFonts(const std::vector<TIgnoredFont>& aFonts) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aFonts.size()));
  for (const TIgnoredFont& font : aFonts) {
    writer.Write(font.fId);
    writer.Write(font.fFamily);
    writer.Write(font.fStyle);
    writer.Write(font.fReason);
  }
  return writer.AsRawByteString();
}

std::vector<TIgnoredFont> DecodeIgnoredFonts(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 8);
  std::vector<TIgnoredFont> fonts;
  fonts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TIgnoredFont font;
    font.fId = reader.ReadCardinal();
    font.fFamily = reader.ReadString();
    font.fStyle = reader.ReadString();
    font.fReason = reader.ReadString();
    fonts.push_back(std::move(font));
  }
  return fonts;
}

}  // namespace maintenanceblocks
