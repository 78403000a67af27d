/*
 * Takes one x86 unwind step from GCC's DWARF call frame information. The loader gives the module
 * holding the lookup address; its section headers yield candidate .eh_frame sections, and each is
 * walked for the first FDE whose range covers the address. The FDE's CIE supplies alignment
 * factors, return register and pointer encoding; the CIE's initial instructions build the starting
 * rules, then the FDE's instructions run up to the address. The resulting CFA and register rules
 * turn the callee's registers into the caller's. TCursor bounds every section read, and stack or
 * indirect reads are checked with ReadableMemory first.
 */
#include "platform/win32/frameinfo_x86.h"

#if defined(__i386__) || defined(_M_IX86)

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/win32/stackwalk.h"

namespace platform::win32 {

namespace {

// A bounded reader over one record of .eh_frame: reads past its end fail
// (and stay failed) instead of reading further.
class TCursor {
 public:
  // fPos and fEnd are raw addresses read directly; the ranges given here all lie within a section
  // that FindInModule has checked as readable.
  TCursor(uintptr_t aStart, uintptr_t aEnd) : fPos(aStart), fEnd(aEnd) {}

  bool Ok() const noexcept { return fOk; }
  uintptr_t Pos() const noexcept { return fPos; }
  // Failure counts as the end so that loops over records or instructions stop on the first bad
  // read.
  bool AtEnd() const noexcept { return !fOk || fPos >= fEnd; }
  void Seek(uintptr_t aPos) noexcept {
    // Only forward moves within the range are allowed; a backward or overlong seek fails the
    // cursor, which keeps a bad augmentation length from rereading or overrunning.
    if (aPos > fEnd || aPos < fPos) fOk = false;
    else fPos = aPos;
  }

  uint8_t U8() noexcept { return static_cast<uint8_t>(Fixed(1)); }
  uint16_t U16() noexcept { return static_cast<uint16_t>(Fixed(2)); }
  uint32_t U32() noexcept { return static_cast<uint32_t>(Fixed(4)); }
  // Unsigned LEB128: seven bits per byte, low group first, a set top bit meaning more follows;
  // 0x81 0x01 gives 1 + (1 << 7) = 129. Bits past 32 are dropped, and a run that keeps going fails
  // the cursor instead of looping on.
  uint32_t Uleb() noexcept {
    uint32_t result = 0;
    for (int shift = 0; fOk; shift += 7) {
      const uint8_t byte = U8();
      if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
      if (shift > 63) fOk = false;
    }
    return result;
  }
  // Signed LEB128: as Uleb, then bit 0x40 of the last byte extends the sign; the single byte 0x7C
  // gives 0xFFFFFFFC, that is -4.
  int32_t Sleb() noexcept {
    uint32_t result = 0;
    int shift = 0;
    uint8_t byte = 0;
    do {
      byte = U8();
      if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7F) << shift;
      shift += 7;
      if (shift > 63) fOk = false;
    } while (fOk && (byte & 0x80) != 0);
    if (shift < 32 && (byte & 0x40) != 0) result |= ~uint32_t{0} << shift;
    return static_cast<int32_t>(result);
  }
  // A pointer in one of the DW_EH_PE encodings GCC uses on this target.
  uint32_t Pointer(uint8_t aEncoding) noexcept {
    if (aEncoding == 0xFF) return 0;  // omitted
    // A pc-relative value is relative to where the field starts, so the position is taken before
    // reading.
    const uintptr_t at = fPos;
    uint32_t value = 0;
    // The low nibble is the storage format, the 0x70 bits how the value is applied: 0x1B is a
    // four-byte signed value plus its own address.
    switch (aEncoding & 0x0F) {
      case 0x00: value = U32(); break;  // absptr (4 bytes here)
      case 0x01: value = Uleb(); break;
      case 0x02: value = U16(); break;
      case 0x03: value = U32(); break;
      case 0x09: value = static_cast<uint32_t>(Sleb()); break;
      case 0x0A: value = static_cast<uint32_t>(static_cast<int16_t>(U16())); break;
      case 0x0B: value = U32(); break;
      default: fOk = false; return 0;
    }
    switch (aEncoding & 0x70) {
      case 0x00: break;
      case 0x10: value += static_cast<uint32_t>(at); break;  // pcrel
      default: fOk = false; return 0;                        // datarel, textrel, funcrel: not used here
    }
    // With the indirect bit the value is the address of the pointer, so one more checked read
    // follows it.
    if ((aEncoding & 0x80) != 0) {  // indirect
      if (!ReadableMemory(value, 4)) {
        fOk = false;
        return 0;
      }
      std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(value)), 4);
    }
    return value;
  }

 private:
  uint32_t Fixed(size_t aSize) noexcept {
    // Fails rather than reads when fewer than aSize bytes remain, and stays failed for every later
    // read.
    if (!fOk || fEnd - fPos < aSize) {
      fOk = false;
      return 0;
    }
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(fPos), aSize);  // little-endian
    fPos += aSize;
    return value;
  }

  uintptr_t fPos;
  uintptr_t fEnd;
  bool fOk = true;
};

// What a CIE says for all FDEs that point to it; instructions and end bound its initial
// instructions, and the defaults hold only until ReadCommonInfo fills them.
struct TCommonInfo {
  uint32_t codeAlign = 1;
  int32_t dataAlign = -4;
  uint32_t returnRegister = kEip;
  uint8_t fdeEncoding = 0;  // absptr
  bool augmented = false;   // 'z': FDEs carry an augmentation length
  uintptr_t instructions = 0;
  uintptr_t end = 0;
};

// The CIE that starts at aRecord (its length field) within [aStart, aEnd).
bool ReadCommonInfo(uintptr_t aRecord, uintptr_t aStart, uintptr_t aEnd, TCommonInfo& aInfo) {
  // At least the length field and the CIE id must fit before the record is read.
  if (aRecord < aStart || aEnd - aRecord < 8) return false;
  TCursor head(aRecord, aEnd);
  const uint32_t length = head.U32();
  // The length counts the bytes after its own field and must fit in the section.
  if (length < 4 || length == 0xFFFFFFFF || aEnd - head.Pos() < length) return false;
  TCursor cie(head.Pos(), head.Pos() + length);
  if (cie.U32() != 0) return false;  // the CIE id
  const uint8_t version = cie.U8();
  if (version != 1 && version != 3) return false;
  char augmentation[8] = {};
  // The augmentation string is copied, at most seven characters, so the letters can be tested
  // below; a longer one rejects the CIE.
  for (size_t i = 0;; ++i) {
    const char c = static_cast<char>(cie.U8());
    if (!cie.Ok()) return false;
    if (c == 0) break;
    if (i + 1 >= sizeof augmentation) return false;
    augmentation[i] = c;
  }
  aInfo.codeAlign = cie.Uleb();
  aInfo.dataAlign = cie.Sleb();
  // Version 1 stores the return register in one byte, version 3 as ULEB128.
  aInfo.returnRegister = version == 1 ? cie.U8() : cie.Uleb();
  aInfo.augmented = augmentation[0] == 'z';
  // With 'z', a length precedes the augmentation data and each later letter names one item: R the
  // FDE pointer encoding, P a personality pointer, L an LSDA encoding byte, S nothing.
  if (aInfo.augmented) {
    const uint32_t dataLength = cie.Uleb();
    const uintptr_t dataEnd = cie.Pos() + dataLength;
    for (const char* c = augmentation + 1; *c != 0 && cie.Ok(); ++c) {
      if (*c == 'R') {
        aInfo.fdeEncoding = cie.U8();
      } else if (*c == 'P') {
        const uint8_t encoding = cie.U8();
        // The indirect bit is masked off so the personality pointer is read past but never
        // dereferenced.
        cie.Pointer(static_cast<uint8_t>(encoding & 0x7F));  // skipped, not followed
      } else if (*c == 'L') {
        cie.U8();
      } else if (*c != 'S') {
        break;  // unknown: the length still says where the data ends
      }
    }
    // Seeking to the stated end skips items an unknown letter left unread, and fails the CIE when
    // the length points past it.
    cie.Seek(dataEnd);
  } else if (augmentation[0] != 0) {
    return false;
  }
  // A zero code factor or a return register outside the table is rejected before the CIE is used.
  if (!cie.Ok() || aInfo.codeAlign == 0 || aInfo.returnRegister >= kX86RegisterCount) return false;
  aInfo.instructions = cie.Pos();
  // end is the byte after the record: the four length bytes plus length.
  aInfo.end = aRecord + 4 + length;
  return true;
}

// Where a register of the caller is.
struct TRule {
  // kSame is the default, so a register no instruction mentions keeps the callee's value in the
  // caller.
  enum Kind : uint8_t { kSame, kUndefined, kAtOffset, kInRegister } kind = kSame;
  int32_t value = 0;  // the offset from the CFA, or the register
};

struct TFrameState {
  uint32_t cfaRegister = kEsp;
  // Before any instruction the CFA is esp + 4, the stack pointer as it was just before the call
  // pushed the return address.
  int32_t cfaOffset = 4;
  TRule rules[kX86RegisterCount];
};

// Runs CFA instructions [aStart, aEnd) while the location stays at or below
// aTarget. aInitial is the CIE's state (for the restore instructions).
bool RunInstructions(uintptr_t aStart, uintptr_t aEnd, const TCommonInfo& aInfo, uint32_t aLocation,
                     uint32_t aTarget, const TFrameState& aInitial, TFrameState& aState) {
  // remember_state may nest at most eight deep; deeper nesting fails the run.
  constexpr int kMaxRemembered = 8;
  TFrameState remembered[kMaxRemembered];
  int depth = 0;
  TCursor in(aStart, aEnd);
  // Register numbers beyond the table are parsed but their rules dropped.
  const auto rule = [&aState](uint32_t aRegister) -> TRule* {
    return aRegister < kX86RegisterCount ? &aState.rules[aRegister] : nullptr;
  };
  // Advances are factored by the code alignment; e.g. location 0x1000, target 0x1003: advance_loc
  // 1 gives 0x1001 and continues, a later advance_loc 4 gives 0x1005 and stops with the rules set
  // by then in effect.
  const auto advance = [&](uint32_t aDelta) {
    aLocation += aDelta * aInfo.codeAlign;
    return aLocation <= aTarget;
  };
  while (!in.AtEnd()) {
    const uint8_t op = in.U8();
    const uint8_t low = op & 0x3F;
    // The top two bits pick the three primary opcodes that carry their operand, a delta or
    // register, in the low six bits; 0 falls through to the extended opcodes.
    switch (op >> 6) {
      case 1:  // advance_loc
        if (!advance(low)) return true;
        continue;
      case 2: {  // offset
        // Offsets are factored by dataAlign: an operand of 2 with -4 means the register is saved
        // at CFA - 8.
        const int32_t offset = static_cast<int32_t>(in.Uleb()) * aInfo.dataAlign;
        if (TRule* r = rule(low)) *r = {TRule::kAtOffset, offset};
        continue;
      }
      case 3:  // restore
        if (TRule* r = rule(low)) *r = aInitial.rules[low];
        continue;
      default:
        break;
    }
    switch (op) {
      case 0x00: break;  // nop
      case 0x01: {       // set_loc
        // set_loc jumps to an absolute address in the FDE's pointer encoding instead of advancing.
        aLocation = in.Pointer(aInfo.fdeEncoding);
        if (aLocation > aTarget) return true;
        break;
      }
      case 0x02: if (!advance(in.U8())) return true; break;
      case 0x03: if (!advance(in.U16())) return true; break;
      case 0x04: if (!advance(in.U32())) return true; break;
      case 0x05: {  // offset_extended
        const uint32_t reg = in.Uleb();
        const int32_t offset = static_cast<int32_t>(in.Uleb()) * aInfo.dataAlign;
        if (TRule* r = rule(reg)) *r = {TRule::kAtOffset, offset};
        break;
      }
      case 0x06: {  // restore_extended
        const uint32_t reg = in.Uleb();
        if (TRule* r = rule(reg)) *r = aInitial.rules[reg];
        break;
      }
      case 0x07: if (TRule* r = rule(in.Uleb())) *r = {TRule::kUndefined, 0}; break;
      case 0x08: if (TRule* r = rule(in.Uleb())) *r = {TRule::kSame, 0}; break;
      case 0x09: {  // register
        const uint32_t reg = in.Uleb();
        const uint32_t from = in.Uleb();
        // The source register is later used as an index into the callee's registers, so an unknown
        // one fails the whole run rather than being dropped.
        if (from >= kX86RegisterCount) return false;
        if (TRule* r = rule(reg)) *r = {TRule::kInRegister, static_cast<int32_t>(from)};
        break;
      }
      case 0x0A:  // remember_state
        if (depth == kMaxRemembered) return false;
        remembered[depth++] = aState;
        break;
      case 0x0B:  // restore_state
        if (depth == 0) return false;
        aState = remembered[--depth];
        break;
      case 0x0C:  // def_cfa
        aState.cfaRegister = in.Uleb();
        // def_cfa's offset is unfactored; the _sf forms below multiply by dataAlign.
        aState.cfaOffset = static_cast<int32_t>(in.Uleb());
        break;
      case 0x0D: aState.cfaRegister = in.Uleb(); break;                        // def_cfa_register
      case 0x0E: aState.cfaOffset = static_cast<int32_t>(in.Uleb()); break;    // def_cfa_offset
      case 0x11: {                                                             // offset_extended_sf
        const uint32_t reg = in.Uleb();
        const int32_t offset = in.Sleb() * aInfo.dataAlign;
        if (TRule* r = rule(reg)) *r = {TRule::kAtOffset, offset};
        break;
      }
      case 0x12:  // def_cfa_sf
        aState.cfaRegister = in.Uleb();
        aState.cfaOffset = in.Sleb() * aInfo.dataAlign;
        break;
      case 0x13: aState.cfaOffset = in.Sleb() * aInfo.dataAlign; break;  // def_cfa_offset_sf
      // The argument size is read past; it does not change where any register is.
      case 0x2E: in.Uleb(); break;                                        // GNU_args_size
      case 0x2F: {                                                        // GNU_negative_offset_extended
        const uint32_t reg = in.Uleb();
        const int32_t offset = -static_cast<int32_t>(in.Uleb()) * aInfo.dataAlign;
        if (TRule* r = rule(reg)) *r = {TRule::kAtOffset, offset};
        break;
      }
      default:
        return false;  // expressions and the rest: not followed
    }
  }
  // Running to the end of the instructions requires that the reader did not fail and that the CFA
  // register indexes the register table.
  return in.Ok() && aState.cfaRegister < kX86RegisterCount;
}

// The FDE of aAddress in the section [aStart, aEnd), with its CIE.
bool FindFrameInfo(uintptr_t aStart, uintptr_t aEnd, uint32_t aAddress, TCommonInfo& aCommon,
                   uint32_t& aLocation, uintptr_t& aInstructions, uintptr_t& aInstructionsEnd) {
  // Walks the records in order and returns the first FDE whose range covers aAddress; a zero
  // length ends the search.
  TCursor records(aStart, aEnd);
  while (!records.AtEnd()) {
    const uint32_t length = records.U32();
    if (!records.Ok() || length == 0 || length == 0xFFFFFFFF || aEnd - records.Pos() < length) return false;
    const uintptr_t body = records.Pos();
    const uintptr_t next = body + length;
    records.Seek(next);
    TCursor fde(body, next);
    // The second word is zero in a CIE; in an FDE it is the distance from this field back to its
    // CIE.
    const uint32_t cieDistance = fde.U32();
    if (!fde.Ok() || cieDistance == 0) continue;  // a CIE
    // A CIE pointer reaching before the section start skips the FDE.
    if (cieDistance > body - aStart) continue;
    TCommonInfo common;
    // The CIE is parsed again for each FDE; a bad one skips only its FDEs.
    if (!ReadCommonInfo(body - cieDistance, aStart, aEnd, common)) continue;
    const uint32_t begin = fde.Pointer(common.fdeEncoding);
    // The range is a length, so only the storage format is applied, with no pc-relative
    // adjustment.
    const uint32_t range = fde.Pointer(static_cast<uint8_t>(common.fdeEncoding & 0x0F));
    // The unsigned subtraction tests begin <= aAddress < begin + range without overflowing.
    if (!fde.Ok() || aAddress < begin || aAddress - begin >= range) continue;
    // FDE augmentation data is skipped by its length.
    if (common.augmented) {
      const uint32_t augmentationLength = fde.Uleb();
      fde.Seek(fde.Pos() + augmentationLength);
    }
    if (!fde.Ok()) return false;
    aCommon = common;
    aLocation = begin;
    aInstructions = fde.Pos();
    aInstructionsEnd = next;
    return true;
  }
  return false;
}

// The .eh_frame sections of the module that holds aAddress: GNU ld keeps the
// name only in the file's string table (the mapped header says "/4"), so
// every loaded, readable, non-executable data section with such a name (or
// the name itself, cut to eight characters) is tried; an FDE that covers the
// address is proof enough.
bool FindInModule(uint32_t aAddress, TCommonInfo& aCommon, uint32_t& aLocation, uintptr_t& aInstructions,
                  uintptr_t& aInstructionsEnd) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's reference count alone, so nothing has to be released
  // afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(aAddress)), &module) ||
      module == nullptr) {
    return false;
  }
  const auto base = reinterpret_cast<uintptr_t>(module);
  IMAGE_DOS_HEADER dos{};
  if (!ReadableMemory(base, sizeof dos)) return false;
  std::memcpy(&dos, module, sizeof dos);
  // e_lfanew must be positive and within 0x10000 of the base before the NT headers are read at
  // that offset.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 || dos.e_lfanew > 0x10000) return false;
  const uintptr_t ntAt = base + static_cast<uintptr_t>(dos.e_lfanew);
  IMAGE_NT_HEADERS32 nt{};
  if (!ReadableMemory(ntAt, sizeof nt)) return false;
  std::memcpy(&nt, reinterpret_cast<const void*>(ntAt), sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE) return false;
  // The section table follows the optional header, whose size the file header gives.
  const uintptr_t sectionsAt = ntAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  const size_t count = nt.FileHeader.NumberOfSections;
  if (count > 96 || !ReadableMemory(sectionsAt, count * sizeof(IMAGE_SECTION_HEADER))) return false;
  for (size_t i = 0; i < count; ++i) {
    IMAGE_SECTION_HEADER section{};
    std::memcpy(&section, reinterpret_cast<const void*>(sectionsAt + i * sizeof section), sizeof section);
    // Section names are eight bytes with no guaranteed terminator, so .eh_frame is matched by its
    // first eight characters; a name starting with '/' refers to the string table and is tried
    // too.
    const bool named = std::memcmp(section.Name, ".eh_fram", 8) == 0 || section.Name[0] == '/';
    constexpr DWORD kWanted = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    constexpr DWORD kUnwanted = IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_DISCARDABLE;
    if (!named || (section.Characteristics & kWanted) != kWanted || (section.Characteristics & kUnwanted) != 0) {
      continue;
    }
    const uintptr_t start = base + section.VirtualAddress;
    const size_t size = section.Misc.VirtualSize;
    // VirtualSize is the loaded size; the whole section must be readable before the cursor walks
    // it.
    if (size < 8 || !ReadableMemory(start, size)) continue;
    if (FindFrameInfo(start, start + size, aAddress, aCommon, aLocation, aInstructions, aInstructionsEnd)) return true;
  }
  return false;
}

}  // namespace

// The CIE's initial instructions run with no location limit from a default state to give the
// starting rules; the FDE's instructions then refine a copy of them up to aLookup.
bool UnwindByFrameInfo(X86Registers& aRegisters, uint32_t aLookup) {
  TCommonInfo common;
  uint32_t location = 0;
  uintptr_t instructions = 0;
  uintptr_t instructionsEnd = 0;
  if (!FindInModule(aLookup, common, location, instructions, instructionsEnd)) return false;
  TFrameState initial;
  if (!RunInstructions(common.instructions, common.end, common, location, UINT32_MAX, TFrameState{}, initial)) {
    return false;
  }
  TFrameState state = initial;
  if (!RunInstructions(instructions, instructionsEnd, common, location, aLookup, initial, state)) return false;

  // CFA = chosen register + offset; e.g. ebp 0x0012FF00 with CFA ebp+8 gives 0x0012FF08, a return
  // address rule CFA-4 reads 0x0012FF04 and a saved ebp at CFA-8 reads 0x0012FF00.
  const uint32_t cfa = aRegisters.value[state.cfaRegister] + static_cast<uint32_t>(state.cfaOffset);
  // Rules read the callee's registers in aRegisters, never the partly built caller, so register
  // order does not matter; aRegisters changes only after every read succeeded.
  X86Registers caller = aRegisters;
  for (int reg = 0; reg < kX86RegisterCount; ++reg) {
    const TRule& rule = state.rules[reg];
    if (rule.kind == TRule::kAtOffset) {
      const uint32_t at = cfa + static_cast<uint32_t>(rule.value);
      if (!ReadableMemory(at, 4)) return false;
      std::memcpy(&caller.value[reg], reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), 4);
    } else if (rule.kind == TRule::kInRegister) {
      caller.value[reg] = aRegisters.value[rule.value];
    } else if (rule.kind == TRule::kUndefined && static_cast<uint32_t>(reg) == common.returnRegister) {
      return false;  // the outermost frame
    }
  }
  // The caller resumes at the recovered return address, and its stack pointer is the CFA.
  caller.value[kEip] = caller.value[common.returnRegister];
  caller.value[kEsp] = cfa;
  aRegisters = caller;
  return true;
}

}  // namespace platform::win32

#endif
