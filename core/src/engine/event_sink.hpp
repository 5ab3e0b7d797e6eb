#pragma once

#include <string>
#include <variant>

#include "store/clip_kind.hpp"

namespace velmoranth_core::engine {

// The user interface's view of the engine; built by the snapshot builder.
struct Snapshot;

// A one-off message for the user interface.
struct Notice {
  // A received clip went into the history.
  struct Received {
    store::ClipKind kind = store::ClipKind::Text;
    std::string from;
    std::string label;

    bool operator==(const Received&) const = default;
  };
  // An incoming pair request waits for the user's answer.
  struct PairRequest {
    std::string device_name;
    std::string code;

    bool operator==(const PairRequest&) const = default;
  };
  struct Error {
    std::string message;

    bool operator==(const Error&) const = default;
  };
  struct Paired {
    std::string device_name;

    bool operator==(const Paired&) const = default;
  };

  std::variant<Received, PairRequest, Error, Paired> notice;

  bool operator==(const Notice&) const = default;
};

// The engine's only way to the user interface, implemented by the desktop application. Called from engine
// tasks and blocking jobs without any engine lock held, always through send_snapshot and send_notice: an
// exception that escapes the sink is logged there and goes no further.
class EventSink {
 public:
  virtual ~EventSink() = default;

  // The sink must not keep the reference after it returns.
  virtual void emit_snapshot(const Snapshot& snapshot) = 0;
  virtual void emit_notice(const Notice& notice) = 0;
};

}  // namespace velmoranth_core::engine
