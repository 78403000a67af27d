// A host that starts the log client and ends, with the client freed by
// finalization ("finalize") or left to the library's unload (no argument).
// Run with ZVF_TRACE set, its trace shows which way the client went.
#include <string>

#include "debug/logging.h"

int main(int argc, char** argv) {
  TLogCollector::LogString("helper is logging", TLogClient::kTagInfo);
  if (argc > 1 && std::string(argv[1]) == "finalize") TLogCollector::FreeInstance();
  return 0;
}
