/*
 * Announces, answers and browses over one UDP socket, with the changing state confined to a single
 * thread. Two coroutines share an io_context: one parses packets and passes responses to the
 * browse cache and queries to the record set, the other wakes each second for interface changes,
 * the repeated announcement, cache expiry and due queries. Calls from other threads are posted to
 * that io_context, so the state needs no lock. The socket is opened and the coroutines are spawned
 * before the thread runs the context; on destruction the thread is joined before the state goes.
 */
#include "discovery/mdns_responder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <span>
#include <system_error>
#include <utility>

#include "discovery/log_target.hpp"
#include "discovery/mdns_answers.hpp"
#include "engine/named_thread.hpp"
#include "util/log.hpp"

namespace velmoranth_core::discovery {

namespace {

using Clock = std::chrono::steady_clock;

// Due times are checked only on a tick, so timed work may run up to about a second late.
constexpr auto tick = std::chrono::seconds(1);
// A record is multicast at most once a second, whatever the queries.
constexpr auto multicast_spacing = std::chrono::seconds(1);
constexpr auto announce_spacing = std::chrono::seconds(1);
constexpr auto first_query_interval = std::chrono::seconds(1);
// Query intervals double up to this cap: 1, 2, 4 and so on to 2048 s, then 3600 s, because 4096
// would exceed it.
constexpr auto longest_query_interval = std::chrono::hours(1);
constexpr auto interface_check_interval = std::chrono::seconds(10);
// Answers to queries from other ports than the multicast DNS one go to that port alone; few per second.
constexpr int legacy_answers_per_second = 20;
// In seconds. Such askers do not follow the group, so they miss later goodbyes and must not keep a
// record for long.
constexpr std::uint32_t legacy_ttl = 10;

// Each address once, in the order of the listing: a duplicate would send every packet twice
// through it and give two equal A records.
std::vector<platform::Ipv4> usable_addresses() {
  std::vector<platform::Ipv4> addresses;
  for (const auto& entry : platform::local_ipv4_interfaces()) {
    if (std::find(addresses.begin(), addresses.end(), entry.address) == addresses.end()) {
      addresses.push_back(entry.address);
    }
  }
  return addresses;
}

}  // namespace

// Once the thread runs, the members belong to it, apart from `io`, which takes posts from any
// thread, and `options`, which stays unchanged and is read directly by browse().
struct Responder::State {
  explicit State(const MdnsOptions& options)
      : options(options), socket(io), work(asio::make_work_guard(io)) {}

  struct Browse {
    Browse(BrowseCache cache, std::string type, runtime::BoundedSender<ResolvedService> events,
           Clock::time_point next_query)
        : cache(std::move(cache)), type(std::move(type)), events(std::move(events)), nextQuery(next_query) {}

    BrowseCache cache;
    std::string type;
    runtime::BoundedSender<ResolvedService> events;
    // When the next PTR query is due; `queryInterval` is the wait that will follow that query, not
    // the one before it.
    Clock::time_point nextQuery;
    Clock::duration queryInterval = first_query_interval;
  };

  MdnsOptions options;
  // Declared before the socket and the work guard, which are built on it and must be destroyed
  // before it.
  asio::io_context io;
  asio::ip::udp::socket socket;
  // Keeps run() from returning while nothing is pending, so that later posts still find a running
  // thread.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // Both the ways out for multicast packets and the source of the A records, so the two always
  // change together.
  std::vector<platform::Ipv4> interfaces;
  Clock::time_point interfacesCheckedAt;

  std::optional<ServiceRegistration> registration;
  std::vector<dns::Record> records;
  // Same length and order as `records`, which is why set_records replaces both.
  std::vector<std::optional<Clock::time_point>> multicastAt;  // per record of `records`
  // Repeats still due after the announcement that set_records sends itself.
  int announcementsLeft = 0;
  Clock::time_point nextAnnouncement;
  // Empty until browse() is called, and again once the receiver of its events has closed the
  // stream.
  std::optional<Browse> browse;

  Clock::time_point legacyWindow;
  int legacyAnswers = 0;

  void join_group(const std::vector<platform::Ipv4>& addresses) {
    for (const platform::Ipv4 address : addresses) {
      std::error_code ignored;  // already joined, or the interface just went away
      socket.set_option(asio::ip::multicast::join_group(options.group, asio::ip::address_v4(address)),
                        ignored);
    }
  }

  // Writes the packet once and sends it through each interface in turn. The outbound interface is
  // an option of the shared socket and keeps its last value, so it is set anew before each send. A
  // failure on one interface does not keep the packet from the others.
  void multicast(const dns::Message& message) {
    const std::vector<std::uint8_t> packet = dns::write_message(message);
    for (const platform::Ipv4 address : interfaces) {
      std::error_code error;
      socket.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4(address)), error);
      // Sending after a failed switch would repeat the packet on the previously chosen interface
      // and overwrite the error.
      if (!error) socket.send_to(asio::buffer(packet), {options.group, options.port}, 0, error);
      if (error)
        VM_LOG_TRACE(log_target, "mdns send {}: {}", asio::ip::address_v4(address).to_string(),
                     error.message());
    }
  }

  // Stamps every record as just sent, so that on_query does not multicast it again within the next
  // second.
  void announce(Clock::time_point now) {
    multicast(announcement(records));
    for (auto& sent : multicastAt) sent = now;
  }

  // The goodbyes are worked out while `records` still holds the old set. `multicastAt` gets its
  // new size before announce() stamps it. One announcement goes out here and one is left to
  // on_tick, which makes two.
  void set_records(std::vector<dns::Record> fresh, Clock::time_point now) {
    const auto gone = goodbyes(records, fresh);
    if (!gone.empty()) multicast(announcement(gone));
    records = std::move(fresh);
    multicastAt.assign(records.size(), std::nullopt);
    announce(now);
    announcementsLeft = 1;
    nextAnnouncement = now + announce_spacing;
  }

  void register_service(ServiceRegistration fresh) {
    // Kept in full because check_interfaces builds the records anew from it when the addresses
    // change.
    registration = std::move(fresh);
    set_records(service_records(*registration, interfaces), Clock::now());
  }

  void check_interfaces(Clock::time_point now) {
    if (options.interfaces || now - interfacesCheckedAt < interface_check_interval) return;
    interfacesCheckedAt = now;
    auto current = usable_addresses();
    // The order counts too: the same addresses listed differently are taken as a change and
    // announced again.
    if (current == interfaces) return;
    join_group(current);
    // Comes before set_records, since both the new A records and the sends read `interfaces`.
    interfaces = std::move(current);
    if (registration) set_records(service_records(*registration, interfaces), now);
    // A new network's devices announced themselves before we came: ask them from the start again.
    if (browse) {
      browse->queryInterval = first_query_interval;
      browse->nextQuery = now;
    }
  }

  // Sends nothing without questions, which on_tick relies on when missing() has none to ask.
  // `known` tells responders which answers they can leave out.
  void send_query(std::vector<dns::Question> questions, std::vector<dns::Record> known) {
    if (questions.empty()) return;
    dns::Message query;
    query.questions = std::move(questions);
    query.answers = std::move(known);
    multicast(query);
  }

  // The next query is scheduled with the current interval before that is doubled: starting at 0 s,
  // queries fall due at 1, 3, 7 and 15 s.
  void query_browsed(Clock::time_point now) {
    if (!browse) return;
    send_query({{browse->type, dns::PTR, false}}, browse->cache.known_answers(now));
    browse->nextQuery = now + browse->queryInterval;
    browse->queryInterval = std::min<Clock::duration>(browse->queryInterval * 2, longest_query_interval);
  }

  void on_tick(Clock::time_point now) {
    // First, because a change of interfaces sets `nextQuery` to now and the query then goes out in
    // this same tick.
    check_interfaces(now);
    if (announcementsLeft > 0 && now >= nextAnnouncement) {
      --announcementsLeft;
      announce(now);
    }
    if (!browse) return;
    // Before missing(), so that data which has just run out counts as lacking and can be asked
    // for.
    browse->cache.expire(now);
    if (now >= browse->nextQuery) query_browsed(now);
    send_query(browse->cache.missing(now), {});
  }

  void on_response(const dns::Message& response, Clock::time_point now) {
    if (!browse) return;
    for (auto& service : browse->cache.add(response, now)) {
      // A full stream drops the event; a closed one means nobody browses any more.
      if (browse->events.try_send(std::move(service)) == runtime::TrySend::Closed) {
        // Drops the cache too, and on_tick stops querying. The return is required, as the next
        // turn of the loop would use the emptied `browse`.
        browse.reset();
        return;
      }
    }
  }

  // A fixed window: calls 1 to 20 pass, and from the 21st on they fail until a call comes a second
  // or more after the window began. Refused calls are counted but do not prolong the window.
  bool legacy_budget(Clock::time_point now) {
    if (now - legacyWindow >= std::chrono::seconds(1)) {
      legacyWindow = now;
      legacyAnswers = 0;
    }
    return ++legacyAnswers <= legacy_answers_per_second;
  }

  void on_query(const dns::Message& query, const asio::ip::udp::endpoint& source, Clock::time_point now) {
    if (!registration) return;
    dns::Message response = response_to(query, records);
    if (response.answers.empty()) return;
    // A query from another port comes from a plain DNS resolver, which matches the reply by id and
    // question. Lifetimes are cut, 4500 s to 10 s for example, and the cache-flush bit is cleared
    // because it has a meaning only in multicast DNS.
    if (source.port() != options.port) {
      if (!legacy_budget(now)) return;
      response.id = query.id;
      response.questions = query.questions;
      for (auto* section : {&response.answers, &response.additionals}) {
        for (auto& record : *section) {
          record.ttl = std::min(record.ttl, legacy_ttl);
          record.cacheFlush = false;
        }
      }
      std::error_code ignored;
      socket.send_to(asio::buffer(dns::write_message(response)), source, 0, ignored);
      return;
    }
    // With a record sent at 10.0 s, a query at 10.6 s gets no repeat, while one at 11.0 s does, as
    // the full second has passed. An answer not found in `records` has no send time and stays.
    std::erase_if(response.answers, [&](const dns::Record& answer) {
      const auto index = index_of(answer);
      return index && multicastAt[*index] && now - *multicastAt[*index] < multicast_spacing;
    });
    if (response.answers.empty()) return;
    // Only answers are stamped; additional records travel along without counting as sent.
    for (const auto& answer : response.answers) {
      if (const auto index = index_of(answer)) multicastAt[*index] = now;
    }
    multicast(response);
  }

  std::optional<std::size_t> index_of(const dns::Record& record) const {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (same_record(records[i], record)) return i;
    }
    return std::nullopt;
  }
};

namespace {

// One pass of a loop; a failure is logged and the loop goes on.
template <typename Pass>
void guarded(const char* what, Pass&& pass) {
  // An exception leaving a loop would end its coroutine, and asio::detached would discard it: the
  // responder would stop receiving or ticking without a trace.
  try {
    pass();
  } catch (const std::exception& failure) {
    VM_LOG_ERROR(log_target, "mdns {}: {}", what, failure.what());
  }
}

// The loops hold the state by reference: it owns the io_context that holds them, and the responder destroys
// it only after the thread has stopped.
asio::awaitable<void> receive_loop(Responder::State& state) {
  // One byte more than a packet may have, so that a longer one shows as such.
  std::vector<std::uint8_t> buffer(dns::max_packet_size + 1);
  for (;;) {
    asio::ip::udp::endpoint source;
    std::error_code error;
    const std::size_t size = co_await state.socket.async_receive_from(
        asio::buffer(buffer), source, asio::redirect_error(asio::use_awaitable, error));
    // Reported when the socket is closed under the pending receive; any other error only skips to
    // the next packet.
    if (error == asio::error::operation_aborted) co_return;
    if (error || size > dns::max_packet_size) continue;
    auto message = dns::parse_message(std::span<const std::uint8_t>(buffer.data(), size));
    if (!message) {
      VM_LOG_TRACE(log_target, "mdns packet from {}: {}", source.address().to_string(),
                   message.error().full());
      continue;
    }
    guarded("packet", [&] {
      const auto now = Clock::now();
      if (message->is_response()) {
        // Only a responder on the multicast DNS port is one; anything else answering is not to be cached.
        if (source.port() == state.options.port) state.on_response(*message, now);
      } else {
        state.on_query(*message, source, now);
      }
    });
  }
}

asio::awaitable<void> tick_loop(Responder::State& state) {
  asio::steady_timer timer(state.io);
  for (;;) {
    // Set afresh after each pass, so a slow pass delays the next tick and ticks do not pile up.
    timer.expires_after(tick);
    std::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    guarded("tick", [&] { state.on_tick(Clock::now()); });
  }
}

util::Status open_socket(Responder::State& state) {
  auto& socket = state.socket;
  std::error_code error;
  // Captures `error` by reference, so each call reports the step that has just failed.
  const auto failed = [&](const char* step) { return util::Error::from_os(error).context(step); };
  socket.open(asio::ip::udp::v4(), error);
  if (error) return failed("mdns socket");
  // The reuse options have to be set before bind, which is where the port conflict is decided.
  socket.set_option(asio::socket_base::reuse_address(true), error);
  if (error) return failed("mdns address reuse");
#ifdef SO_REUSEPORT
  // Other stacks on the host bind the same port with this option; the kernel wants it on every socket.
  using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  socket.set_option(reuse_port(true), error);
  if (error) return failed("mdns port reuse");
#endif
  socket.bind({asio::ip::address_v4::any(), state.options.port}, error);
  if (error) return failed("mdns bind");
  // Multicast DNS packets are sent with an IP TTL of 255.
  socket.set_option(asio::ip::multicast::hops(255), error);
  if (error) return failed("mdns multicast hops");
  // Other programs on this host hear us only this way. Our own packets come back as well, and
  // sighting_from_service drops a service with our own id.
  socket.set_option(asio::ip::multicast::enable_loopback(true), error);
  if (error) return failed("mdns multicast loop");
  // The synchronous sends then fail with an error when the send buffer is full instead of stalling
  // both loops.
  socket.non_blocking(true, error);
  if (error) return failed("mdns non-blocking mode");
  // A list given in the options, even an empty one, is final and turns off the checks in
  // check_interfaces.
  state.interfaces = state.options.interfaces ? *state.options.interfaces : usable_addresses();
  state.interfacesCheckedAt = Clock::now();
  state.join_group(state.interfaces);
  return {};
}

}  // namespace

Responder::Responder(std::unique_ptr<State> state) : state_(std::move(state)) {}

util::Result<std::shared_ptr<Responder>> Responder::create(const MdnsOptions& options) {
  auto state = std::make_unique<State>(options);
  VM_TRY_STATUS(open_socket(*state));
  // The loops keep a reference to the state, which stays valid when the unique_ptr moves because
  // the object itself does not. Nothing runs before io.run().
  asio::co_spawn(state->io, receive_loop(*state), asio::detached);
  asio::co_spawn(state->io, tick_loop(*state), asio::detached);
  std::shared_ptr<Responder> responder(new Responder(std::move(state)));
  try {
    responder->thread_ = std::thread([state = responder->state_.get()] {
      engine::name_current_thread("mdns-responder");
      state->io.run();
    });
  } catch (const std::system_error& failure) {
    // `responder` is destroyed here with no thread to join, a case its destructor checks for.
    return util::Error::from_os(failure.code()).context("mdns thread");
  }
  return responder;
}

Responder::~Responder() {
  if (thread_.joinable()) {
    // The socket is closed on the thread that uses it, as it must not be used from two at once.
    // stop() makes run() return even with coroutines suspended; their frames are destroyed with
    // the io_context, after the join.
    asio::post(state_->io, [state = state_.get()] {
      std::error_code ignored;
      state->socket.close(ignored);
      state->work.reset();
      state->io.stop();
    });
    thread_.join();
  }
}

util::Status Responder::register_identity(const protocol::DeviceIdentity& identity) {
  // The registration is built on the caller's thread and moved into the handler, so `identity`
  // need not outlive the call. The status returned means queued, not announced.
  asio::post(state_->io, [state = state_.get(), fresh = service_registration(identity)]() mutable {
    state->register_service(std::move(fresh));
  });
  return {};
}

// The handler replaces any earlier browse together with its cache and sender, then sends the first
// query at once rather than at the next tick.
runtime::Receiver<ResolvedService> Responder::browse(std::string type) {
  auto [events, stream] = runtime::make_bounded_channel<ResolvedService>(state_->options.eventQueue);
  asio::post(state_->io,
             [state = state_.get(), type = std::move(type), events = std::move(events)]() mutable {
               const auto now = Clock::now();
               state->browse.emplace(BrowseCache(type, state->options.cache), type, std::move(events), now);
               state->query_browsed(now);
             });
  // A structured binding is not moved implicitly on return.
  return std::move(stream);
}

}  // namespace velmoranth_core::discovery
