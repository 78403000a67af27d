// Nodes that tell the service what this client can do ("SLOD", "SUNC",
// "REGN") must reach it however the host orders its calls: a host may take
// its interfaces before it connects, and a connection made again after the
// service went is a new one the service knows nothing about.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "fontlib/nodes/changenotifier/changenotifier.h"
#include "fontlib/nodes/fontoperator/fontoperator.h"
#include "fontlib/nodes/unclocator/unclocator.h"
#include "support/scripted_service.h"
#include "zvfmsapi/commands.h"

namespace {

struct AnnouncingNode {
  const char* name;
  uint32_t signature;
  IInterface* (*create)(TZVFMSCommandRouter*);
  const char* code;
};

void PrintTo(const AnnouncingNode& aCase, std::ostream* aOut) { *aOut << aCase.name; }

const AnnouncingNode kNodes[] = {
    {"FontOperator", TFontLibFontOperatorNode::kNodeSignature, &TFontLibFontOperatorNode::CreateInstance, "SLOD"},
    {"UNCLocator", TFontLibUNCLocatorNode::kNodeSignature, &TFontLibUNCLocatorNode::CreateInstance, "SUNC"},
    {"ChangeNotifier", TFontLibChangeNotifierNode::kNodeSignature, &TFontLibChangeNotifierNode::CreateInstance,
     "REGN"},
};

class Announcement : public testing::TestWithParam<AnnouncingNode> {};

// Counts the connections the client's router saw end.
struct EndedConnections {
  std::mutex lock;
  std::condition_variable changed;
  int ended = 0;  // guarded by lock
  void OnSocketEvent(TZVFMSCommandSocket*, TZVFMSSocketEventType aEventType) {
    if (aEventType != TZVFMSSocketEventType::setRemove) return;
    std::lock_guard<std::mutex> guard(lock);
    ++ended;
    changed.notify_all();
  }
  bool WaitFor(int aCount) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, testsupport::kWireHang, [&] { return ended >= aCount; });
  }
};

// Taken before the connection exists, the node announces itself once the
// connection is ready, with an empty payload and its first packet id.
TEST_P(Announcement, ANodeMadeBeforeConnectingAnnouncesOnceConnected) {
  testsupport::ScriptedServiceLink link("zvf-announce");
  testsupport::ScriptedServiceNode* service = link.AddService(GetParam().signature, true);
  IInterface* node = GetParam().create(link.Client());
  ASSERT_TRUE(link.Connect());
  const auto received = service->WaitFor(1);
  ASSERT_EQ(received.size(), 1u) << "the service never heard of the node";
  EXPECT_EQ(SignatureText(received[0].code), GetParam().code);
  EXPECT_EQ(received[0].payload, "");
  EXPECT_EQ(received[0].packetId, 1u);
  node->Release();
}

// A connection made again after the service ended the first one is new to the
// service: the node says what it can do again, numbered from 1 on it.
TEST_P(Announcement, ANodeAnnouncesAgainOnANewConnection) {
  testsupport::ScriptedServiceLink link("zvf-reannounce");
  testsupport::ScriptedServiceNode* service = link.AddService(GetParam().signature, true);
  EndedConnections ended;
  const auto onEvent = TOnRouterSocketEvent::Of<&EndedConnections::OnSocketEvent>(&ended);
  link.Client()->RegisterSocketEvent(onEvent);
  ASSERT_TRUE(link.Connect());
  IInterface* node = GetParam().create(link.Client());
  ASSERT_EQ(service->WaitFor(1).size(), 1u);

  link.Server()->DisconnectAllSockets(static_cast<uint32_t>(TZVFMSStatusCode::scStopping), u"Stopping",
                                      TZVFMSErrorCode::ecUnknown);
  ASSERT_TRUE(ended.WaitFor(1)) << "the client never saw its connection end";
  ASSERT_TRUE(link.Connect());
  const auto received = service->WaitFor(2);
  ASSERT_EQ(received.size(), 2u) << "the new connection never heard of the node";
  EXPECT_EQ(SignatureText(received[1].code), GetParam().code);
  EXPECT_EQ(received[1].packetId, 1u);
  link.Client()->UnRegisterSocketEvent(onEvent);
  node->Release();
}

INSTANTIATE_TEST_SUITE_P(Nodes, Announcement, testing::ValuesIn(kNodes),
                         [](const testing::TestParamInfo<AnnouncingNode>& aInfo) { return aInfo.param.name; });

}  // namespace
