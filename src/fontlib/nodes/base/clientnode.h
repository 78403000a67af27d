// The base of every feature node: a reference-counted command node on the
// client's router, created by the node registry on a host's first request
// for its GUID and shared afterwards.
//
// - TFontLibZVFMSClientNode: the node itself, with the base's traces
//   ("Creating Node", "Destroying Node", "[REFCOUNT] ..."). Unordered unless
//   the node asks (kOrdered): the nodes whose protocol depends on the order of
//   the service's commands take each connection's commands in arrival order
//   (see docs/design.md).
// - TFontLibFeatureNode<TIntf>: a node that is also the host's feature
//   interface TIntf; it joins the two IInterface bases into one count and
//   gives the registry its factory.
// - TClientNodeRegistration<TNode>: a static object in a node's unit enters
//   (TNode::CreateInstance, TNode::kGuid) into the registry at order 50.
#pragma once

#include <cstdint>
#include <string>

#include "fontlib/client.h"
#include "fontlib/clientnodes.h"
#include "utils/initializer.h"
#include "zvfmsapi/commands/router.h"

class TFontLibZVFMSClientNode : public TZVFMSCommandNode {
  ZVF_OBJECT("TFontLibZVFMSClientNode", EZVFMSRouterException)
 public:
  int32_t _AddRef() noexcept override {
    LogInfo("[REFCOUNT] Add: %d+1", RefCount());
    return TZVFMSCommandNode::_AddRef();
  }
  int32_t _Release() noexcept override {
    LogInfo("[REFCOUNT] Rel: %d-1", RefCount());
    return TZVFMSCommandNode::_Release();
  }

 protected:
  static constexpr bool kOrdered = true;
  // Marked reference counted by the command node; registered with aRouter
  // only once whole (TZVFMSCommandNode::Create).
  TFontLibZVFMSClientNode(std::u16string aName, uint32_t aNodeID, TZVFMSCommandRouter* aRouter,
                          bool aForceOrder = false)
      : TZVFMSCommandNode(std::move(aName), aNodeID, aForceOrder, aRouter) {
    LogInfo("Creating Node");
  }
  ~TFontLibZVFMSClientNode() override { LogInfo("Destroying Node"); }

  // What the node tells the service about this client ("I can load fonts"):
  // sent once the node is reachable, and again on each connection that
  // becomes ready later. A host may take its interfaces before it connects
  // (the first send then finds no connection and is dropped), and a service
  // that restarted knows nothing of the client. Announcements are idempotent
  // at the service: a node made while a connection is becoming ready may say
  // it twice. Runs on the creating host thread, or on the connection's thread
  // under the router's node list lock (Send takes no lock of the node list).
  virtual void Announce() {}
  void AfterConstruction() override {
    TZVFMSCommandNode::AfterConstruction();
    Announce();
  }
  void HandleSocketEvent(TZVFMSCommandSocket* /*aSocket*/, TZVFMSSocketEventType aEventType) override {
    if (aEventType == TZVFMSSocketEventType::setAdd) Announce();
  }
};

template <class TIntf>
class TFontLibFeatureNode : public TFontLibZVFMSClientNode, public TIntf {
 public:
  // IInterface, one for both bases: the host's reference is the node's.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override {
    return TIObjectEx::QueryInterface(aIID, aObject);
  }
  uint32_t ZVF_STDCALL AddRef() override { return TIObjectEx::AddRef(); }
  uint32_t ZVF_STDCALL Release() override { return TIObjectEx::Release(); }

  // The registry's factory for TNode: a new node on aRouter, returned as TIntf
  // with one reference for the caller.
  template <class TNode>
  static IInterface* CreateInstanceOf(TZVFMSCommandRouter* aRouter) {
    TRef<TNode> node = TZVFMSCommandNode::Create<TNode>(aRouter);
    TIntf* intf = node.get();
    intf->AddRef();
    return intf;  // the caller's reference; the creator's goes with node
  }

 protected:
  using TFontLibZVFMSClientNode::TFontLibZVFMSClientNode;
};

// Enters TNode into the client's node registry once the client unit (order
// 40) has created it. One static instance per node unit.
template <class TNode>
class TClientNodeRegistration {
 public:
  TClientNodeRegistration() { Unit(TInitializerEvent::ieRegister); }

 private:
  static void Unit(TInitializerEvent aEvent) {
    switch (aEvent) {
      case TInitializerEvent::ieRegister: TUnitInitializer::Register(&Unit, 50); break;
      case TInitializerEvent::ieInitialize:
        if (TClientNodeList* nodes = ClientNodeList()) nodes->RegisterClientNode(&TNode::CreateInstance, TNode::kGuid);
        break;
      case TInitializerEvent::ieFinalize: break;
    }
  }
};
