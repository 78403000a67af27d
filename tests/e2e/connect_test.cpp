// The client against the stand-in service over the build's real pipe: the
// connection's results and the notifications the host receives, for a
// service that is ready, starting, refusing, broken or absent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "host.h"
#include "namedpipes/namedpipeserver.h"
#include "standin.h"
#include "support/read_mode_fault.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace e2e {
namespace {

// The environment of the whole test program (one per process).
testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new Environment());

using Events = std::vector<std::string>;

// Waits until every connection the client's router still holds has ended
// its thread, so that whatever its end would tell the host has been told.
void WaitForConnectionsToEnd() {
  TFontLibZVFMSClient* client = TFontLibZVFMSClient::Current();
  ASSERT_NE(nullptr, client);
  std::vector<TZVFMSCommandSocket*> sockets;
  for (TZVFMSCommandSocketList* list : {&client->Router()->HandshakeSockets(), &client->Router()->ActiveSockets()}) {
    std::lock_guard<TZVFMSCommandSocketList> guard(*list);
    for (int32_t i = 0; i < list->Count(); ++i) sockets.push_back(list->GetItem(i));
  }
  // Nothing frees these meanwhile: the router cleans up only after a
  // connection it had admitted ends, and none of the callers has one.
  for (TZVFMSCommandSocket* socket : sockets) {
    EXPECT_TRUE(socket->WaitFor(static_cast<uint32_t>(kHang.count())));
  }
}

class Connect : public testing::Test {
 protected:
  StandIn& Service() { return StandIn::Instance(); }
  RecordingHost fHost;
};

TEST_F(Connect, ReadyServiceConnectsThenReadies) {
  ASSERT_TRUE(Service().Start());
  {
    ClientSession client(fHost);
    ASSERT_EQ(kGetClientOk, client.Result());
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnReady"));
    EXPECT_EQ((Events{"OnConnected", "OnReady"}), fHost.Events());
    ASSERT_TRUE(client.DisconnectAndWait());
    client.Release();
  }
  // Disconnect unsubscribed the host: the connection's end, when the client
  // went, told it nothing more. And every reference on the host came back.
  EXPECT_EQ((Events{"OnConnected", "OnReady", "stop method"}), fHost.Events());
  EXPECT_EQ(0, fHost.Refs());
}

TEST_F(Connect, ServiceQueriesSeeTheRunningService) {
  ASSERT_TRUE(Service().Start());
  EXPECT_TRUE(fontlib::IsServiceInstalled());
  EXPECT_TRUE(fontlib::IsServiceRunning());
  EXPECT_NE(0u, Service().ProcessId());
  EXPECT_NE(platform::CurrentProcessId(), Service().ProcessId());
}

TEST_F(Connect, StoppedServiceGives257AndTellsTheHostNothing) {
  Service().MarkStopped();
  EXPECT_TRUE(fontlib::IsServiceInstalled());
  EXPECT_FALSE(fontlib::IsServiceRunning());
  {
    ClientSession client(fHost);
    ASSERT_EQ(kGetClientOk, client.Result());
    EXPECT_EQ(kConnectNotRunning, client->Connect());
    EXPECT_TRUE(fHost.Events().empty());
    ASSERT_TRUE(client.DisconnectAndWait());
  }
  EXPECT_EQ((Events{"stop method"}), fHost.Events());
  Service().ClearStopped();
}

TEST_F(Connect, RunningServiceWithoutItsPipeGives258) {
  ASSERT_TRUE(Service().Start());
  ServiceEndpoint().fPipeName = U16(Service().NewPipeName());  // nobody serves it
  ClientSession client(fHost);
  EXPECT_EQ(kConnectNoPipe, client->Connect());
  EXPECT_TRUE(fHost.Events().empty());
}

// Someone else serving the service's pipe name is not the service: the
// client talks to the service's own process only.
TEST_F(Connect, PipeServedByAnotherProcessGives258) {
  ASSERT_TRUE(Service().Start());
  const std::u16string impostorPipe = U16(Service().NewPipeName());
  TEventObject accepted("e2e.impostorAccepted", false, false);
  std::vector<std::unique_ptr<TNamedPipeSocket>> ends;  // the impostor's thread only, until it is gone
  {
    TNamedPipeServer impostor(impostorPipe, [&](std::unique_ptr<TNamedPipeSocket> aEnd) {
      ends.push_back(std::move(aEnd));
      accepted.Signal();
    });
    ServiceEndpoint().fPipeName = impostorPipe;
    ClientSession client(fHost);
    EXPECT_EQ(kConnectNoPipe, client->Connect());
    // The client reached the impostor's pipe (258 for a pipe nobody serves
    // would look the same) ...
    EXPECT_TRUE(accepted.WaitFor(static_cast<uint32_t>(kHang.count())));
    ASSERT_TRUE(client.DisconnectAndWait());
  }
  // ... and left it without a word: no INIT, the pipe closed.
  ASSERT_EQ(1u, ends.size());
  ends[0]->ReadNP(4096);
  ASSERT_TRUE(ends[0]->ReadStatus().OpCompleted().WaitFor(static_cast<uint32_t>(kHang.count())));
  ends[0]->UpdateReadResult();
  EXPECT_FALSE(ends[0]->ReadStatus().Result()) << ends[0]->ReadStatus().BytesTransferred() << " bytes arrived";
  ends[0]->Disconnect();
  EXPECT_EQ((Events{"stop method"}), fHost.Events());
}

// The service's pipe opens but will not take message read mode: that is an
// error inside Connect (0x7FFFFFFF), not an absent pipe (258).
TEST_F(Connect, PipeThatRefusesMessageModeIsAnException) {
  ASSERT_TRUE(Service().Start());
  ClientSession client(fHost);
  {
    testsupport::TReadModeFault fault;
    EXPECT_EQ(kConnectException, client->Connect());
  }
  EXPECT_TRUE(fHost.Events().empty());
  ASSERT_EQ(kConnectOk, client->Connect());  // and nothing was left half made
  ASSERT_TRUE(fHost.WaitFor("OnReady"));
}

TEST_F(Connect, StartingServiceIsReportedOnceAndALaterReadyIsIgnored) {
  // The first connection hears "starting" and is closed; the next is ready.
  ASSERT_TRUE(Service().Start({"--status", "starting", "--status-count", "1"}));
  {
    ClientSession client(fHost);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnDisconnected"));
    EXPECT_EQ((Events{"OnServiceStarting", "OnDisconnected"}), fHost.Events());

    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnConnected"));
    ASSERT_TRUE(client.DisconnectAndWait());
    client.Release();  // every connection's thread has ended when this returns
  }
  EXPECT_EQ(1, fHost.Count("OnServiceStarting"));
  EXPECT_EQ(0, fHost.Count("OnReady"));
}

TEST_F(Connect, StoppingAndFatalStatusesReachTheHost) {
  ASSERT_TRUE(Service().Start({"--status", "stopping"}));
  {
    ClientSession client(fHost);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnDisconnected"));
    EXPECT_EQ((Events{"OnServiceStopping", "OnDisconnected"}), fHost.Events());
  }
  RecordingHost host;
  ASSERT_TRUE(Service().Start({"--status", "fatal", "--message", "Database-unreadable", "--error-code", "1"}));
  {
    ClientSession client(host);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(host.WaitFor("OnDisconnected"));
    EXPECT_EQ((Events{"OnFatalError", "OnDisconnected"}), host.Events());
  }
  ASSERT_EQ(1u, host.FatalErrors().size());
  EXPECT_EQ(1, host.FatalErrors()[0].code);
  EXPECT_EQ("Database-unreadable", host.FatalErrors()[0].message);
  EXPECT_TRUE(host.FatalErrors()[0].terminated);
}

// The service sends HSFL: the host hears the reason as a fatal error, and
// nothing when the connection then ends (no handler is left on it).
TEST_F(Connect, HandshakeRefusedByTheServiceIsAFatalErrorWithoutDisconnect) {
  ASSERT_TRUE(Service().Start({"--refuse-handshake", "5"}));
  {
    ClientSession client(fHost);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnFatalError"));
    WaitForConnectionsToEnd();
    EXPECT_EQ((Events{"OnFatalError"}), fHost.Events());
    client.Release();  // without Disconnect: the host stays subscribed to the end
  }
  EXPECT_EQ((Events{"OnFatalError"}), fHost.Events());
  ASSERT_EQ(1u, fHost.FatalErrors().size());
  EXPECT_EQ(0, fHost.FatalErrors()[0].code);
  EXPECT_EQ("Handshake error: Invalid Client. Not allowed to connect to FontService.", fHost.FatalErrors()[0].message);
  EXPECT_EQ(0, fHost.Refs());
}

// The connection ends before the service is ready, and the host only hears
// that it ended: the library refuses the service's identity (wrong magic)
// and sends HSFL, or the service drops the connection after the handshake.
TEST_F(Connect, ConnectionEndedBeforeReadyIsOnlyADisconnect) {
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"identity refused by the library", {"--bad-iden-magic"}},
      {"dropped after the handshake", {"--drop-after-handshake"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    ASSERT_TRUE(Service().Start(c.options));
    {
      ClientSession client(host);
      ASSERT_EQ(kConnectOk, client->Connect());
      ASSERT_TRUE(host.WaitFor("OnDisconnected"));
      EXPECT_EQ((Events{"OnDisconnected"}), host.Events());
    }
  }
}

// A host may release its last reference inside any notification, on the
// connection's thread, which the client's destruction waits for.
TEST_F(Connect, ReleasingTheClientInsideANotification) {
  const struct {
    std::vector<std::string> options;
    const char* notification;
  } cases[] = {
      {{}, "OnConnected"},
      {{}, "OnReady"},
      {{"--refuse-handshake", "5"}, "OnFatalError"},
      {{"--drop-after-handshake"}, "OnDisconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notification);
    RecordingHost host;
    ASSERT_TRUE(Service().Start(c.options));
    TZVFMSAppInfo info = MakeAppInfo();
    IZVFMSClient* client = nullptr;
    ASSERT_EQ(kGetClientOk, fontlib::GetClientInterface(&info, &host, &client));
    host.ReleaseClientOn(c.notification, client);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(host.WaitFor(c.notification)) << "Release inside the notification did not return";
    EXPECT_TRUE(PollUntil([] { return TFontLibZVFMSClient::Current() == nullptr; }));
    EXPECT_EQ(0, host.Refs());
  }
}

// Without a stop method Disconnect still stops the client, and the host may
// let go of it at once: the client waits for its own shutdown.
TEST_F(Connect, DisconnectWithoutAStopMethod) {
  ASSERT_TRUE(Service().Start());
  {
    ClientSession client(fHost);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnReady"));
    EXPECT_EQ(0, client->Disconnect(nullptr, 0));
    client.Release();
  }
  EXPECT_EQ((Events{"OnConnected", "OnReady"}), fHost.Events());
  EXPECT_EQ(0, fHost.Refs());
}

// A host that lets go without Disconnect: the client shuts itself down.
TEST_F(Connect, ReleaseWithoutDisconnect) {
  ASSERT_TRUE(Service().Start());
  {
    ClientSession client(fHost);
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnReady"));
    client.Release();
  }
  EXPECT_EQ(0, fHost.Refs());
  EXPECT_EQ(nullptr, TFontLibZVFMSClient::Current());
}

}  // namespace
}  // namespace e2e
