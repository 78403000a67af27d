/*
 * Implements the settings store over an owned, ordered list of sections and values.
 * TAbstractSettings turns a failed Ex read into the caller's default. TBaseSettings converts
 * through settingstext on top of ReadStringEx and WriteString, which TCustomSettings implements.
 * Writes and deletions set dirty flags on value and section and call ValueChanged. SerializeDirty
 * emits only the dirty parts, then clears the flags and drops deleted sections; DeserializeDirty
 * merges such a delta and calls FlushChanges.
 */
#include "utils/settings.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "hashing/crc32.h"
#include "utils/serialization.h"
#include "utils/settingstext.h"

namespace {

// The token written for a deleted section in place of the value count.
constexpr int8_t kDeletedSectionMarker = -1;

}  // namespace

// Equal names always give equal signatures, so a signature mismatch safely skips the name compare.
uint32_t SettingsNameSignature(std::u16string_view aName) noexcept {
  // char16_t storage is little-endian on every target, so the code units
  // in memory are the UTF-16LE bytes the signature is defined over.
  static_assert(std::endian::native == std::endian::little, "settings signatures hash UTF-16LE bytes");
  return Crc32(aName.data(), aName.size() * sizeof(char16_t));
}

TSettingsValue::TSettingsValue(std::u16string aName, std::u16string aValue)
    : fValue(std::move(aValue)), fName(std::move(aName)), fSignature(SettingsNameSignature(fName)) {}

// fSignature is declared before fName, so it is computed from aName before aName is moved;
// TSettingsValue relies on the opposite order and hashes its fName.
TSettingsSection::TSettingsSection(std::u16string aName)
    : fSignature(SettingsNameSignature(aName)), fName(std::move(aName)) {}

// The name compare runs only on a signature match; with duplicate names the earliest inserted
// wins.
TSettingsValue* TSettingsSection::FindValue(std::u16string_view aName) const noexcept {
  const uint32_t signature = SettingsNameSignature(aName);
  for (const auto& value : fValues) {
    if (value->fSignature == signature && value->fName == aName) return value.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
bool TAbstractSettings::ReadBool(std::u16string_view aSection, std::u16string_view aName, bool aDefault) {
  // value is returned only when the Ex read succeeds, so an override that writes aValue and then
  // fails still yields aDefault.
  bool value = aDefault;
  return ReadBoolEx(aSection, aName, value) ? value : aDefault;
}

double TAbstractSettings::ReadFloat(std::u16string_view aSection, std::u16string_view aName, double aDefault) {
  double value = aDefault;
  return ReadFloatEx(aSection, aName, value) ? value : aDefault;
}

int64_t TAbstractSettings::ReadInt64(std::u16string_view aSection, std::u16string_view aName, int64_t aDefault) {
  int64_t value = aDefault;
  return ReadInt64Ex(aSection, aName, value) ? value : aDefault;
}

int32_t TAbstractSettings::ReadInteger(std::u16string_view aSection, std::u16string_view aName, int32_t aDefault) {
  int32_t value = aDefault;
  return ReadIntegerEx(aSection, aName, value) ? value : aDefault;
}

std::u16string TAbstractSettings::ReadString(std::u16string_view aSection, std::u16string_view aName,
                                             std::u16string_view aDefault) {
  std::u16string value;
  return ReadStringEx(aSection, aName, value) ? value : std::u16string(aDefault);
}

// ---------------------------------------------------------------------------
bool TBaseSettings::ReadBoolEx(std::u16string_view aSection, std::u16string_view aName, bool& aValue) {
  std::u16string text;
  return ReadStringEx(aSection, aName, text) && settingstext::ToBool(text, aValue);
}

bool TBaseSettings::ReadFloatEx(std::u16string_view aSection, std::u16string_view aName, double& aValue) {
  std::u16string text;
  return ReadStringEx(aSection, aName, text) && settingstext::ToFloat(text, aValue);
}

bool TBaseSettings::ReadInt64Ex(std::u16string_view aSection, std::u16string_view aName, int64_t& aValue) {
  std::u16string text;
  return ReadStringEx(aSection, aName, text) &&
         settingstext::ToInt(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), aValue);
}

bool TBaseSettings::ReadIntegerEx(std::u16string_view aSection, std::u16string_view aName, int32_t& aValue) {
  std::u16string text;
  // Parsing into int64 with int32 bounds makes the narrowing cast safe; "3000000000" is above the
  // maximum and fails, leaving aValue untouched.
  int64_t value = 0;
  if (!ReadStringEx(aSection, aName, text) ||
      !settingstext::ToInt(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value)) {
    return false;
  }
  aValue = static_cast<int32_t>(value);
  return true;
}

void TBaseSettings::WriteBool(std::u16string_view aSection, std::u16string_view aName, bool aValue) {
  // True is stored as "-1" and false as "0"; ToBool reads both back.
  WriteString(aSection, aName, settingstext::FromBool(aValue));
}

void TBaseSettings::WriteFloat(std::u16string_view aSection, std::u16string_view aName, double aValue) {
  WriteString(aSection, aName, settingstext::FromFloat(aValue));
}

void TBaseSettings::WriteInt64(std::u16string_view aSection, std::u16string_view aName, int64_t aValue) {
  WriteString(aSection, aName, settingstext::FromInt(aValue));
}

void TBaseSettings::WriteInteger(std::u16string_view aSection, std::u16string_view aName, int32_t aValue) {
  WriteString(aSection, aName, settingstext::FromInt(aValue));
}

// ---------------------------------------------------------------------------
TSettingsSection* TCustomSettings::FindSection(std::u16string_view aName) const noexcept {
  // Deleted sections are skipped, so writing to a deleted name appends a new section after the
  // deleted one, which stays until ClearDirty.
  const uint32_t signature = SettingsNameSignature(aName);
  for (const auto& section : fSections) {
    if (section->fSignature == signature && !section->fDeleted && section->fName == aName) return section.get();
  }
  return nullptr;
}

bool TCustomSettings::ReadStringEx(std::u16string_view aSection, std::u16string_view aName, std::u16string& aValue) {
  const TSettingsSection* section = FindSection(aSection);
  const TSettingsValue* value = section ? section->FindValue(aName) : nullptr;
  if (!value) return false;
  aValue = value->fValue;
  return true;
}

bool TCustomSettings::SectionExists(std::u16string_view aName) { return FindSection(aName) != nullptr; }

void TCustomSettings::DeleteSection(std::u16string_view aSection) {
  TSettingsSection* section = FindSection(aSection);
  // A second delete of the same name finds nothing, because the first made the section invisible,
  // and calls no ValueChanged.
  if (!section) return;
  section->fDirty = true;
  section->fDeleted = true;
  ValueChanged();
}

void TCustomSettings::BeginUpdate() { ++fUpdateCount; }

void TCustomSettings::EndUpdate() {
  // before is the depth prior to the decrement, so only the call taking it from 1 to 0 flushes; an
  // unmatched call takes it below zero.
  const int32_t before = fUpdateCount--;
  if (before == 1) FlushChanges();
  if (fUpdateCount < 0) RaiseError("Invalid Begin/End update sequence");
}

void TCustomSettings::WriteString(std::u16string_view aSection, std::u16string_view aName,
                                  std::u16string_view aValue) {
  TSettingsSection* section = FindSection(aSection);
  TSettingsValue* value = nullptr;
  if (!section) {
    fSections.push_back(std::make_unique<TSettingsSection>(std::u16string(aSection)));
    section = fSections.back().get();
  } else {
    value = section->FindValue(aName);
  }
  // Unchanged text returns before any mark or hook, so rewriting a value adds nothing to the next
  // delta.
  if (value && value->fValue == aValue) return;
  if (value) {
    value->fValue.assign(aValue);
  } else {
    section->fValues.push_back(std::make_unique<TSettingsValue>(std::u16string(aName), std::u16string(aValue)));
    value = section->fValues.back().get();
  }
  // Both flags matter: SerializeDirty skips clean sections and, inside a dirty one, writes only
  // dirty values.
  value->fDirty = true;
  section->fDirty = true;
  ValueChanged();
}

// wrote records whether any section was emitted; with none, no closing false is written and the
// delta is the empty byte string.
RawByteString TCustomSettings::SerializeDirty() {
  TBinarySerializer writer;
  bool wrote = false;
  for (const auto& section : fSections) {
    if (!section->fDirty) continue;
    wrote = true;
    writer.Write(true);
    writer.Write(section->fName);
    if (section->fDeleted) {
      // The int8_t marker takes the place of the count and no pairs follow; DeserializeDirty
      // compares the count it reads with the same marker.
      writer.Write(kDeletedSectionMarker);
      continue;
    }
    int32_t dirtyCount = 0;
    for (const auto& value : section->fValues) dirtyCount += value->fDirty ? 1 : 0;
    writer.Write(dirtyCount);
    for (const auto& value : section->fValues) {
      if (!value->fDirty) continue;
      writer.Write(value->fName);
      writer.Write(value->fValue);
    }
  }
  if (wrote) writer.Write(false);
  // The bytes are taken before ClearDirty erases deleted sections; an exception from the writer
  // skips ClearDirty, so the marks stay.
  RawByteString result = writer.AsRawByteString();
  ClearDirty();
  return result;
}

// Every visible value is written whether dirty or not, and the closing false always, so an empty
// store gives a stream holding only that false.
RawByteString TCustomSettings::Serialize() const {
  TBinarySerializer writer;
  for (const auto& section : fSections) {
    if (section->fDeleted) continue;
    writer.Write(true);
    writer.Write(section->fName);
    writer.Write(static_cast<int32_t>(section->fValues.size()));
    for (const auto& value : section->fValues) {
      writer.Write(value->fName);
      writer.Write(value->fValue);
    }
  }
  writer.Write(false);
  return writer.AsRawByteString();
}

void TCustomSettings::ClearDirty() noexcept {
  for (auto& section : fSections) {
    if (!section->fDirty) continue;
    // Only dirty sections are visited; WriteString and DeserializeDirty always mark the section
    // with the value, so a clean section holds no dirty value.
    for (auto& value : section->fValues) value->fDirty = false;
    section->fDirty = false;
  }
  // A deletion that has been taken has nothing left to say: drop the section.
  std::erase_if(fSections, [](const auto& aSection) { return aSection->fDeleted; });
}

void TCustomSettings::Clear() noexcept { fSections.clear(); }

void TCustomSettings::SwapContent(TCustomSettings& aOther) noexcept { fSections.swap(aOther.fSections); }

void TCustomSettings::Deserialize(const RawByteString& aData) {
  // A section is appended only after all its pairs were read, so a failure never leaves a
  // half-read section.
  Clear();
  TBinaryDeSerializer reader(aData.data(), static_cast<int64_t>(aData.size()), false);
  while (reader.ReadBoolean()) {
    auto section = std::make_unique<TSettingsSection>(reader.ReadString());
    // The count only bounds the loop: each pair must be present in the bytes,
    // so nothing is allocated ahead on its word.
    const int32_t count = reader.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      std::u16string name = reader.ReadString();
      std::u16string text = reader.ReadString();
      section->fValues.push_back(std::make_unique<TSettingsValue>(std::move(name), std::move(text)));
    }
    fSections.push_back(std::move(section));
  }
}

void TCustomSettings::DeserializeDirty(const RawByteString& aData) {
  TBinaryDeSerializer reader(aData.data(), static_cast<int64_t>(aData.size()), false);
  // Each section named in the delta becomes dirty here too, so it goes out again in this store's
  // next SerializeDirty.
  while (reader.ReadBoolean()) {
    std::u16string name = reader.ReadString();
    LogInfoFmt("DeserializeDirty: %s", name);
    TSettingsSection* section = FindSection(name);
    if (!section) {
      fSections.push_back(std::make_unique<TSettingsSection>(std::move(name)));
      section = fSections.back().get();
    }
    section->fDirty = true;
    const int32_t count = reader.ReadInteger();
    // The section keeps its values but becomes invisible, and the next ClearDirty drops it.
    if (count == kDeletedSectionMarker) {
      section->fDeleted = true;
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      std::u16string valueName = reader.ReadString();
      std::u16string text = reader.ReadString();
      // Merged values are overwritten even when equal, and ValueChanged is not called; only
      // FlushChanges runs, once per delta.
      TSettingsValue* value = section->FindValue(valueName);
      if (value) {
        value->fValue = std::move(text);
      } else {
        section->fValues.push_back(std::make_unique<TSettingsValue>(std::move(valueName), std::move(text)));
        value = section->fValues.back().get();
      }
      value->fDirty = true;
      LogInfoFmt("                 %s : %s", value->fName, value->fValue);
    }
  }
  // Reached only after the closing false; an earlier exception leaves the part already merged in
  // place and marked dirty.
  FlushChanges();
}
