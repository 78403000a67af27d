#!/usr/bin/python3
"""Writes include/fontlibapi/fontlibapi_c_features.h: the feature interfaces of
the C++ headers (every `struct IFontLib... : IInterface` and its callback types)
spelled for C, in vtable order. `--check` compares instead of writing and
exits 1 when the checked-in header is not what the C++ headers give."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = ROOT / "include" / "fontlibapi"
OUT = INCLUDE / "fontlibapi_c_features.h"
SKIP = {"fontlibapi.h", "interfaces_base.h", "appinfo.h", "settings.h", "fontlibapi_c.h", "fontlibapi_c_features.h"}


def c_type(text):
    text = re.sub(r"\bconst TGUID&", "const zvf_guid*", text)
    text = re.sub(r"\b(\w+)&", r"\1*", text)
    text = re.sub(r"\bWideChar\b", "zvf_wchar", text)
    text = re.sub(r"\bIInterface\b", "zvf_interface", text)
    text = re.sub(r"\bIFontLib\w+\b", lambda m: snake(m.group(0)), text)
    text = re.sub(r"\bTFontOperation\b", "uint8_t", text)
    return text


def snake(name):
    name = re.sub(r"^IFontLib", "", name)
    # A run of capitals is one word: UNCLocator -> unc_locator.
    name = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    return "zvf_" + re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).lower()


def main():
    parts = []
    for header in sorted(INCLUDE.glob("*.h")):
        if header.name in SKIP:
            continue
        text = header.read_text(encoding="utf-8")
        start = len(parts)
        parts.append(f"// From {header.name}.")
        for m in re.finditer(r"using (\w+) = (\w[\w ]*)\(ZVF_STDCALL\*\)\(([^;]*?)\);", text, re.S):
            params = " ".join(c_type(m.group(3)).split())
            parts.append(f"// The callback type {m.group(1)} of {header.name}.")
            parts.append(f"typedef {m.group(2)}(ZVF_CALL* {m.group(1)})({params or 'void'});")
        for m in re.finditer(r"struct (IFontLib\w+) : IInterface \{(.*?)\n\};", text, re.S):
            name, body = m.group(1), m.group(2)
            c = snake(name)
            rows = [
                f"  int32_t(ZVF_CALL* QueryInterface)({c}* self, const zvf_guid* iid, void** object);",
                f"  uint32_t(ZVF_CALL* AddRef)({c}* self);",
                f"  uint32_t(ZVF_CALL* Release)({c}* self);",
            ]
            for op in re.finditer(r"virtual ([\w ]+?) ZVF_STDCALL (\w+)\(([^;]*?)\) = 0;", body, re.S):
                params = " ".join(c_type(op.group(3)).split())
                params = f"{c}* self" + (f", {params}" if params else "")
                rows.append(f"  {op.group(1)}(ZVF_CALL* {op.group(2)})({params});")
            parts.append(f"typedef struct {c} {c};  // see struct {c}")
            parts.append(f"// The table of {name}.")
            parts.append(f"typedef struct {c}_vtbl {{")
            parts.append("  // The operations in vtable order; each takes the interface pointer first.")
            parts.append("  //@{")
            parts.extend(rows)
            parts.append("  //@}")
            parts.append(f"}} {c}_vtbl;")
            parts.append(f"// {name} (see {header.name}).")
            parts.append(f"struct {c} {{")
            parts.append(f"  const {c}_vtbl* lpVtbl;  // the interface's table")
            parts.append("};")
        if len(parts) == start + 1:
            del parts[start:]  # a header with no feature interface or callback type
            continue
        parts.append("")
    body = "\n".join(parts)
    out = f"""// The feature interfaces for hosts that are not C++, made from the C++
// headers by scripts/gen-c-features.py (do not edit by hand; `make test`
// checks that it is current). Included by fontlibapi_c.h.
#ifndef FONTLIBAPI_C_FEATURES_H
#define FONTLIBAPI_C_FEATURES_H

{body}
#endif  // FONTLIBAPI_C_FEATURES_H
"""
    if "--check" in sys.argv:
        if not OUT.exists() or OUT.read_text(encoding="utf-8") != out:
            print(f"{OUT.relative_to(ROOT)} is not current: run scripts/gen-c-features.py")
            return 1
        print("ZVF-TESTS-COMPLETE failed=0 run=1 passed=1")
        return 0
    OUT.write_text(out, encoding="utf-8")
    return 0


sys.exit(main())
