#pragma once

// The receiving side of a file transfer, on the connection of the secure session that opened its clip: the
// partial file and resume offset, the sealed chunks handed to the file writer, the final rename, the reply.

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "crypto/sealed_frame.hpp"
#include "engine/net/framed_conn.hpp"
#include "protocol/secure.hpp"
#include "store/config.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Where a received file goes: a name in a folder, made unique against what is there and against the partial
// files being written.
struct Destination {
  std::filesystem::path folder;
  std::string name;
};

// Everything the session learnt before the file's bytes.
struct IncomingFile {
  std::string from;
  store::PairedPeer peer;
  std::shared_ptr<const crypto::SessionCipher> cipher;
  protocol::ClipMeta clip;
  // The id the history entry and an image's file take (the clip's own unless the history has it).
  std::string entryId;
  bool isNew = false;
  Destination destination;
};

// Receives the file and answers: the offset first when the clip has a resume key, then "ack" once the file
// is at its final place (never over an existing file) or an error reply. A key cancelled before, or a
// partial file that another reception writes, is refused right after the clip. A failure keeps the partial
// file only when the clip has a resume key and was not cancelled. On success a new clip goes to the
// received-file handler; a repeated image is deleted, a repeated file kept.
asio::awaitable<util::Status> receive_file(Engine engine, FramedConn& conn, IncomingFile incoming);

// The same exchange for a replayed clip, with nothing kept: offset 0 first when the clip has a resume key,
// every chunk read and opened in turn and dropped, then "ack" after the last one.
asio::awaitable<util::Status> discard_file(Engine engine, FramedConn& conn, IncomingFile incoming);

}  // namespace velmoranth_core::engine::net
