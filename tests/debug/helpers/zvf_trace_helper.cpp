// A host that logs one line and ends: run with ZVF_TRACE set, its trace file
// shows that the trace is switched on from the environment at load.
#include "utils/exceptions.h"

namespace {

class TTracedHelper : public TObjectEx {
  ZVF_OBJECT("TTracedHelper", Exception)
  ZVF_LOG_TAG("Helper.Traced")
 public:
  static void Say() { LogInfo("hello from %s", "the helper"); }
};

}  // namespace

int main() {
  TTracedHelper::Say();
  return 0;
}
