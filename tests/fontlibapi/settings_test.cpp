// IFontLibSettings as a host that is not C++ sees it: operations by their
// position in the vtable, called with the platform's standard convention.
#include "fontlibapi/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the name of each operation called.
class RecordingSettings final : public IFontLibSettings {
 public:
  // Overwritten by every operation, so after each call through a slot it names exactly the
  // override that slot reached.
  std::string last;
  // QueryInterface refuses every interface, and AddRef and Release return a fixed 1 and count
  // nothing: the object lives on the stack and is never freed through Release.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void**) override { return Note("QueryInterface", kE_NOINTERFACE); }
  uint32_t ZVF_STDCALL AddRef() override { return Note("AddRef", 1u); }
  uint32_t ZVF_STDCALL Release() override { return Note("Release", 1u); }
  void ZVF_STDCALL Load() override { Note("Load", 0); }
  bool ZVF_STDCALL Loaded() override { return Note("Loaded", true); }
  bool ZVF_STDCALL AddChangedCallback(TSettingsChangedCallback, void*) override { return Note("AddChangedCallback", true); }
  bool ZVF_STDCALL RemoveChangedCallback(TSettingsChangedCallback, void*) override { return Note("RemoveChangedCallback", true); }
  bool ZVF_STDCALL GetNotificationsEnabled() override { return Note("GetNotificationsEnabled", true); }
  void ZVF_STDCALL SetNotificationsEnabled(bool) override { Note("SetNotificationsEnabled", 0); }
  void ZVF_STDCALL BeginUpdate() override { Note("BeginUpdate", 0); }
  void ZVF_STDCALL EndUpdate() override { Note("EndUpdate", 0); }
  bool ZVF_STDCALL SectionExists(const WideChar*) override { return Note("SectionExists", true); }
  void ZVF_STDCALL DeleteSection(const WideChar*) override { Note("DeleteSection", 0); }
  void ZVF_STDCALL Flush() override { Note("Flush", 0); }
  bool ZVF_STDCALL ReadBool(const WideChar*, const WideChar*, bool) override { return Note("ReadBool", true); }
  double ZVF_STDCALL ReadFloat(const WideChar*, const WideChar*, double) override { return Note("ReadFloat", 0.0); }
  int32_t ZVF_STDCALL ReadInteger(const WideChar*, const WideChar*, int32_t) override { return Note("ReadInteger", 0); }
  int64_t ZVF_STDCALL ReadInt64(const WideChar*, const WideChar*, int64_t) override { return Note("ReadInt64", int64_t{0}); }
  // ReadString writes nothing into the buffer and reports 0 units.
  int32_t ZVF_STDCALL ReadString(const WideChar*, const WideChar*, const WideChar*, WideChar*, int32_t) override {
    return Note("ReadString", 0);
  }
  bool ZVF_STDCALL ReadBoolEx(const WideChar*, const WideChar*, bool&) override { return Note("ReadBoolEx", true); }
  bool ZVF_STDCALL ReadFloatEx(const WideChar*, const WideChar*, double&) override { return Note("ReadFloatEx", true); }
  bool ZVF_STDCALL ReadIntegerEx(const WideChar*, const WideChar*, int32_t&) override { return Note("ReadIntegerEx", true); }
  bool ZVF_STDCALL ReadInt64Ex(const WideChar*, const WideChar*, int64_t&) override { return Note("ReadInt64Ex", true); }
  bool ZVF_STDCALL ReadStringEx(const WideChar*, const WideChar*, WideChar*, int32_t&) override { return Note("ReadStringEx", true); }
  void ZVF_STDCALL WriteBool(const WideChar*, const WideChar*, bool) override { Note("WriteBool", 0); }
  void ZVF_STDCALL WriteInteger(const WideChar*, const WideChar*, int32_t) override { Note("WriteInteger", 0); }
  void ZVF_STDCALL WriteString(const WideChar*, const WideChar*, const WideChar*, int32_t) override { Note("WriteString", 0); }
  void ZVF_STDCALL WriteInt64(const WideChar*, const WideChar*, int64_t) override { Note("WriteInt64", 0); }
  void ZVF_STDCALL WriteFloat(const WideChar*, const WideChar*, double) override { Note("WriteFloat", 0); }

 private:
  // Stores aName and hands aResult back unchanged, so each override stays one expression whatever
  // its return type. T is deduced from aResult, which is why ReadInt64 passes int64_t{0} and
  // ReadFloat passes 0.0.
  template <class T>
  T Note(const char* aName, T aResult) {
    last = aName;
    return aResult;
  }
};

// The function in slot aSlot of the object's vtable, as a plain function
// taking the object first.
template <class Fn>
Fn Slot(IFontLibSettings* aObject, int aSlot) {
  // Takes the object's first word as its vtable pointer, then indexes it. Slots count from 0 in
  // declaration order: QueryInterface 0, AddRef 1, Release 2, Load 3, and so on.
  void** vtable = *reinterpret_cast<void***>(aObject);
  return reinterpret_cast<Fn>(vtable[aSlot]);
}

TEST(IFontLibSettingsLayout, OperationsSitInTheirDocumentedSlots) {
  RecordingSettings object;
  IFontLibSettings* intf = &object;
  using NoArgs = void(ZVF_STDCALL*)(IFontLibSettings*);
  const struct {
    int slot;
    const char* name;
  } table[] = {{3, "Load"}, {4, "Loaded"}, {7, "GetNotificationsEnabled"}, {9, "BeginUpdate"},
               {10, "EndUpdate"}, {13, "Flush"}};
  for (const auto& row : table) {
    // Each slot is called as a free function with the object as its first argument. A slot that is
    // off by one shows up as a different name in last.
    Slot<NoArgs>(intf, row.slot)(intf);
    EXPECT_EQ(object.last, row.name) << "slot " << row.slot;
  }
  using Pair = void(ZVF_STDCALL*)(IFontLibSettings*, const WideChar*, const WideChar*, int32_t);
  const struct {
    int slot;
    const char* name;
  } pairs[] = {{16, "ReadInteger"}, {25, "WriteInteger"}};
  for (const auto& row : pairs) {
    // Null section and key are passed, and the recorders ignore their arguments. ReadInteger sits
    // at 16 after the 2 Read functions before it from 14, and WriteInteger at 25 after WriteBool
    // at 24.
    Slot<Pair>(intf, row.slot)(intf, nullptr, nullptr, 0);
    EXPECT_EQ(object.last, row.name) << "slot " << row.slot;
  }
  using LastSlot = void(ZVF_STDCALL*)(IFontLibSettings*, const WideChar*, const WideChar*, double);
  // Slot 28 is the 26th operation after the first three, WriteFloat, so this call pins the end of
  // the table. The double argument matches that operation's signature.
  Slot<LastSlot>(intf, 28)(intf, nullptr, nullptr, 0.5);
  EXPECT_EQ(object.last, "WriteFloat");
}

}  // namespace
