// TPipeClient: sends one log record to the log server per pipe transaction
// (connect, write the record, read the reply, close) and returns the reply's
// text. Used by the log client's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "debug/logging/pipes/types.h"
#include "utils/exceptions.h"

class TPipeClient : public TObjectEx {
  ZVF_OBJECT("TPipeClient", Exception)
 public:
  // How long SendMessage waits for a free instance of the pipe, and how long
  // the transaction itself may take.
  static constexpr uint32_t kWaitForPipeMs = 1000;
  static constexpr uint32_t kTransactionTimeoutMs = 500;

  // The pipe "\\<aServer>\pipe\<aPipe>"; an empty server is the local machine (".").
  TPipeClient(std::u16string_view aServer, std::u16string_view aPipe);

  const std::u16string& PipeName() const noexcept { return fPipeName; }

  // Sends aNamedPipeObject as one record (its message first cut to the
  // record's limit, in the object) and returns the text of the reply; empty
  // when no instance of the pipe became free in time, the transaction failed
  // or timed out, or the reply was not a well-formed record. Never raises.
  std::u16string SendMessage(TNamedPipeObject& aNamedPipeObject) noexcept;

 private:
  const std::u16string fPipeName;  // set once
};
