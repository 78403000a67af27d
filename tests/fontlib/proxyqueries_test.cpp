#include "fontlib/proxyqueries.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/helper_program.h"
#include "threading/synchronisation.h"

namespace {

std::u16string UniqueGlobalName() { return u"Global\\" + platform::Utf8ToUtf16(testsupport::UniqueName("zvf-proxy")); }

TEST(ProxyQueries, MutexNames) {
  EXPECT_EQ(u"Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39B}", std::u16string(kProxyRunningMutexName));
  EXPECT_EQ(u"Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39C}", std::u16string(kProxyConnectedMutexName));
}

TEST(ProxyQueries, SeenOnlyWhileSomeoneHoldsTheMutex) {
  const std::u16string name = UniqueGlobalName();
  EXPECT_FALSE(ProxyMutexExists(name));
  const platform::MutexCreateResult created = platform::MutexCreate(name);
  ASSERT_NE(platform::kNoHandle, created.handle);
  EXPECT_TRUE(ProxyMutexExists(name));
  EXPECT_TRUE(ProxyMutexExists(name));  // looking did not close the holder's handle
  platform::HandleClose(created.handle);
  EXPECT_FALSE(ProxyMutexExists(name));
}

TEST(ProxyQueries, SeesATNamedMutex) {
  const std::u16string name = UniqueGlobalName();
  {
    TNamedMutex mutex(name);
    EXPECT_TRUE(ProxyMutexExists(name));
  }
  EXPECT_FALSE(ProxyMutexExists(name));
}

TEST(ProxyQueries, ANameThatCannotBeAMutexIsNotSeen) {
  EXPECT_FALSE(ProxyMutexExists(u""));
  // A 40000-unit name is refused by the system, so the probe must answer false rather than fail.
  EXPECT_FALSE(ProxyMutexExists(std::u16string(40000, u'x')));
}

}  // namespace
