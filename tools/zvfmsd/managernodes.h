// The service's group manager ("GMGR"), user data manager ("UDMG") and
// library manager ("LIBM") on the shared model. Every group request is
// answered with the group list after it ("LRDY"), every library request with
// the library list ("LIST"); user data messages change the model and are not
// answered, tag list requests are answered with a tag list ("LRDY").
// A block that does not decode changes nothing (and, for a request, still
// gets its answer). Layouts: docs/blocks.md.
#pragma once

#include "servicenode.h"

namespace zvfmsd {

class TGroupManagerServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TGroupManagerServiceNode", EZVFMSRouterException)
 public:
  TGroupManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

class TUserDataManagerServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TUserDataManagerServiceNode", EZVFMSRouterException)
 public:
  TUserDataManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void HandleMessage(TZVFMSCommand* aCommand);
};

class TLibraryManagerServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TLibraryManagerServiceNode", EZVFMSRouterException)
 public:
  TLibraryManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

}  // namespace zvfmsd
