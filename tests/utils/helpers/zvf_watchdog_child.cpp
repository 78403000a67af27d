// Arms a self-destructing watchdog with a 1-second time-out and waits for it:
// the watchdog ends this process with exit code 1. Exit code 3 means it did
// not within a minute.
#include "platform/platform.h"
#include "utils/watchdog.h"

int main() {
  TWatchDog::WatchIt(true, 1);
  const platform::Handle never = platform::EventCreate(true, false);
  platform::WaitOne(never, 60000);
  return 3;
}
