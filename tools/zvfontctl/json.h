// zvfontctl's --json output: one document per run on stdout (nlohmann-json,
// which escapes strings correctly; keys keep the order they were added in).
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace zvfontctl {

using TJson = nlohmann::ordered_json;

// Text that is not valid UTF-8 (a file name from another encoding) is
// printed with replacement characters rather than refused.
inline void PrintJson(const TJson& aDocument) {
  const std::string text = aDocument.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

}  // namespace zvfontctl
