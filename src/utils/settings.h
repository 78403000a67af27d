// The settings store: sections of named values, every value kept as text.
//
// Typed reads and writes convert through utils/settingstext.h. The store
// remembers which values and sections changed since the last delta was taken
// (SerializeDirty), so only changes travel; it is filled from and produces the
// token streams of utils/serialization.h:
//
//   full form   { true, section name, Integer N, N x (name, text) }... false
//   delta form  { true, section name, ShortInt -1 | Integer N, N x (name, text) }... false
//               (no changed section: the empty byte string)
//
// Lookups walk the list comparing a 32-bit CRC of the name before the names,
// so a miss rarely compares text. The store is meant for hundreds of values.
//
// No lock of its own: one thread uses an instance at a time; the owner
// serializes access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/readerwriter.h"

// CRC-32 of a name's UTF-16LE bytes (two per code unit, no terminator).
uint32_t SettingsNameSignature(std::u16string_view aName) noexcept;

class TSettingsValue : public TObjectEx {
  ZVF_OBJECT("TSettingsValue", Exception)

 public:
  TSettingsValue(std::u16string aName, std::u16string aValue);

  std::u16string fValue;
  const std::u16string fName;
  const uint32_t fSignature;
  bool fDirty = false;  // changed since the last SerializeDirty
};

// Owns its values, in insertion order.
using TSettingsValues = std::vector<std::unique_ptr<TSettingsValue>>;

class TSettingsSection : public TObjectEx {
  ZVF_OBJECT("TSettingsSection", Exception)

 public:
  explicit TSettingsSection(std::u16string aName);

  // The first value of that name, or null.
  TSettingsValue* FindValue(std::u16string_view aName) const noexcept;

  const uint32_t fSignature;
  const std::u16string fName;
  TSettingsValues fValues;
  bool fDirty = false;    // changed or deleted since the last SerializeDirty
  bool fDeleted = false;  // invisible to every lookup; kept until serialized
};

// Owns its sections, in insertion order. Names need not be unique: lookups
// take the first visible match.
using TSettingsSections = std::vector<std::unique_ptr<TSettingsSection>>;

// The abstract interface: typed reads and writes over two text operations.
class TAbstractSettings : public TObjectEx {
  ZVF_OBJECT("TAbstractSettings", Exception)

 public:
  virtual bool ReadBoolEx(std::u16string_view aSection, std::u16string_view aName, bool& aValue) = 0;
  virtual bool ReadFloatEx(std::u16string_view aSection, std::u16string_view aName, double& aValue) = 0;
  virtual bool ReadInt64Ex(std::u16string_view aSection, std::u16string_view aName, int64_t& aValue) = 0;
  virtual bool ReadIntegerEx(std::u16string_view aSection, std::u16string_view aName, int32_t& aValue) = 0;
  virtual bool ReadStringEx(std::u16string_view aSection, std::u16string_view aName, std::u16string& aValue) = 0;
  virtual bool SectionExists(std::u16string_view aName) = 0;
  virtual void DeleteSection(std::u16string_view aSection) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void WriteBool(std::u16string_view aSection, std::u16string_view aName, bool aValue) = 0;
  virtual void WriteFloat(std::u16string_view aSection, std::u16string_view aName, double aValue) = 0;
  virtual void WriteInt64(std::u16string_view aSection, std::u16string_view aName, int64_t aValue) = 0;
  virtual void WriteInteger(std::u16string_view aSection, std::u16string_view aName, int32_t aValue) = 0;
  virtual void WriteString(std::u16string_view aSection, std::u16string_view aName, std::u16string_view aValue) = 0;

  // The read with the Ex suffix, or aDefault when it fails.
  bool ReadBool(std::u16string_view aSection, std::u16string_view aName, bool aDefault);
  double ReadFloat(std::u16string_view aSection, std::u16string_view aName, double aDefault);
  int64_t ReadInt64(std::u16string_view aSection, std::u16string_view aName, int64_t aDefault);
  int32_t ReadInteger(std::u16string_view aSection, std::u16string_view aName, int32_t aDefault);
  std::u16string ReadString(std::u16string_view aSection, std::u16string_view aName, std::u16string_view aDefault);
};

// Typed reads and writes on top of ReadStringEx / WriteString.
class TBaseSettings : public TAbstractSettings {
  ZVF_OBJECT("TBaseSettings", Exception)

 public:
  // A missing value or a text that does not convert: false, aValue untouched.
  bool ReadBoolEx(std::u16string_view aSection, std::u16string_view aName, bool& aValue) override;
  bool ReadFloatEx(std::u16string_view aSection, std::u16string_view aName, double& aValue) override;
  bool ReadInt64Ex(std::u16string_view aSection, std::u16string_view aName, int64_t& aValue) override;
  bool ReadIntegerEx(std::u16string_view aSection, std::u16string_view aName, int32_t& aValue) override;
  void WriteBool(std::u16string_view aSection, std::u16string_view aName, bool aValue) override;
  void WriteFloat(std::u16string_view aSection, std::u16string_view aName, double aValue) override;
  void WriteInt64(std::u16string_view aSection, std::u16string_view aName, int64_t aValue) override;
  void WriteInteger(std::u16string_view aSection, std::u16string_view aName, int32_t aValue) override;
};

class TCustomSettings : public TBaseSettings {
  ZVF_OBJECT("TCustomSettings", Exception)

 public:
  TCustomSettings() = default;
  ~TCustomSettings() override = default;

  bool ReadStringEx(std::u16string_view aSection, std::u16string_view aName, std::u16string& aValue) override;
  bool SectionExists(std::u16string_view aName) override;
  // Marks a visible section deleted and dirty (its values stay in memory
  // until the deletion is serialized); an unknown section is ignored.
  void DeleteSection(std::u16string_view aSection) override;
  void BeginUpdate() override;
  // The end of the outermost batch calls FlushChanges; an EndUpdate without
  // BeginUpdate raises "Invalid Begin/End update sequence".
  void EndUpdate() override;
  // Creates section and value as needed; writing the text a value already
  // has marks nothing and calls no hook.
  void WriteString(std::u16string_view aSection, std::u16string_view aName, std::u16string_view aValue) override;

  // Called after WriteString changed a value and after DeleteSection.
  virtual void ValueChanged() {}
  // Called when the outermost batch ends and at the end of DeserializeDirty.
  virtual void FlushChanges() = 0;

  // Replaces the whole content with the full form. Malformed input raises the
  // reader's exception; the sections read completely before it stay.
  void Deserialize(const RawByteString& aData);
  // Merges a delta, marking what it names dirty, then calls FlushChanges.
  // Malformed input raises the reader's exception (FlushChanges not called).
  void DeserializeDirty(const RawByteString& aData);
  // The delta form of everything dirty (empty when nothing is), then ClearDirty.
  RawByteString SerializeDirty();
  // The full form of every visible section.
  RawByteString Serialize() const;
  void ClearDirty() noexcept;
  void Clear() noexcept;
  // Exchanges the whole content (sections and dirty marks) with aOther; the
  // batch depths stay. Lets an owner parse into a fresh store, then swap.
  void SwapContent(TCustomSettings& aOther) noexcept;

  // The first visible section of that name, or null.
  TSettingsSection* FindSection(std::u16string_view aName) const noexcept;
  const TSettingsSections& Sections() const noexcept { return fSections; }
  int32_t UpdateCount() const noexcept { return fUpdateCount; }

 private:
  TSettingsSections fSections;
  int32_t fUpdateCount = 0;  // nesting depth of BeginUpdate
};
