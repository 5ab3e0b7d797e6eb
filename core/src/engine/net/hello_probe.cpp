/*
 * Runs one hello exchange on a connection of its own: dial, write, one timed read, then checks on
 * the answer. Connect and write failures go back as they came, and so do read failures other than
 * an undecodable frame. That frame and an unsuitable message share one error, so a caller can tell
 * a silent address from a wrong speaker.
 */
#include "engine/net/hello_probe.hpp"

#include <utility>
#include <variant>

#include "engine/devices/announced_bounds.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/net/framed_conn.hpp"
#include "engine/net/secure_request.hpp"
#include "protocol/hello.hpp"

namespace velmoranth_core::engine::net {

asio::awaitable<util::Result<protocol::Plain::Hello>> probe_peer(Engine engine,
                                                                 asio::ip::tcp::endpoint address) {
  const auto& timings = engine->config.limits.net;
  auto connected = co_await connect_with_timeout(engine->clock, address, timings.probeConnect);
  if (!connected) co_return std::move(connected).error();
  const protocol::Plain hello{protocol::hello_message(local_identity(engine))};
  if (auto written = co_await write_frame(*connected, hello); !written) co_return std::move(written).error();
  auto reply = co_await read_frame_timeout(*connected, engine->clock, timings.probeReply);
  const util::Error wrong_answer(util::ErrorKind::Other, std::string(unexpected_reply));
  // A frame that is no clear message at all is as wrong an answer as a message that is no hello.
  if (!reply && reply.error().kind() == util::ErrorKind::InvalidData) co_return wrong_answer;
  if (!reply) co_return std::move(reply).error();
  auto* peer = std::get_if<protocol::Plain::Hello>(&reply->message);
  // The null test must come first, since bound_announced works on the hello in place. `peer`
  // points into `reply`, so the adjusted hello is the one moved out below.
  if (peer == nullptr || !bound_announced(*peer)) co_return wrong_answer;
  co_return std::move(*peer);
}

}  // namespace velmoranth_core::engine::net
