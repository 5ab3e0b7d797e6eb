/*
 * Checks that one running instance is kept per user and that later launches pass their arguments
 * and working folder to it. The first claim comes back with a socket to listen on; a later claim
 * sends its record there and succeeds once the listener acknowledges it, or takes over if the
 * first has ended. The listener passes records to a receiver callback on another thread, so the
 * tests wait on a condition variable instead of sleeping. Further tests cover the parts beneath:
 * the lock file, the inbox that holds records until it is opened, and the owner-only folder for
 * the socket. Waits are bounded by a generous limit, so a hang becomes a failure.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance/handover_inbox.hpp"
#include "instance/handover_listener.hpp"
#include "instance/instance_lock.hpp"
#include "instance/private_folder.hpp"
#include "instance/single_instance.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_desktop_lib::instance;
using velmoranth_core::platform::posix::FileDescriptor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Generous; reaching it means something hangs.
constexpr auto hang_limit = 20s;

// The records a listener hands over, for the test thread to wait on.
class Received {
 public:
  // The callback captures `this`, so this object has to outlive the listener that was given it.
  HandoverListener::Receiver receiver() {
    return [this](Handover handover) {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(handover));
      changed_.notify_all();
    };
  }
  // Counts from one: `wait_for(1)` returns the first record, even when it arrived before the call.
  // No value means the limit passed.
  std::optional<Handover> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, hang_limit, [&] { return records_.size() >= count; })) return std::nullopt;
    return records_[count - 1];
  }
  // Reads the number at this moment without waiting, so it proves an absence only once the clients
  // concerned have been closed.
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handover> records_;
};

// A plain client of the instance socket, as a test writes it by hand.
class RawClient {
 public:
  explicit RawClient(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // The result is kept instead of thrown, so that a test can assert on it with its own message.
    connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }
  // The listener may already have closed the connection; MSG_NOSIGNAL turns the SIGPIPE that would
  // end the test process into an error, which is dropped.
  void send(const std::string& bytes) { (void)::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // What the listener answers before it closes: the acknowledgement byte, or nothing.
  std::optional<std::string> answer() {
    // An empty string means the listener closed without answering, while no value means it kept
    // the connection open past the limit. Tests compare with an empty string to tell the two
    // apart.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    for (;;) {
      // The time left is worked out anew in each round, so several small chunks cannot stretch the
      // total wait.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[64];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      // Zero is an orderly end. A negative result counts as an end too, because closing a socket
      // with unread bytes in it can reach the peer as a reset.
      if (n <= 0) return got;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  FileDescriptor fd_;
  bool connected_ = false;
};

const std::string ack(1, static_cast<char>(handover_ack));

// A listener on a socket in a fresh private folder. The members are destroyed in reverse order, so
// the listener goes before the `Received` its callback points to and before the scratch folder.
struct Listening {
  explicit Listening(ListenerLimits limits = {}) {
    const fs::path folder = scratch.path() / "run";
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(prepare_private_folder(folder).ok());
    socket = folder / "instance.sock";
    auto fd = listen_instance_socket(socket);
    EXPECT_TRUE(fd.ok());
    auto started = HandoverListener::start(std::move(*fd), received.receiver(), limits);
    EXPECT_TRUE(started.ok());
    listener = std::move(*started);
  }
  velmoranth_test::ScratchFolder scratch;
  fs::path socket;
  Received received;
  std::unique_ptr<HandoverListener> listener;
};

}  // namespace

// The result has two levels: an error means the lock file could not be used, while success without
// a value means somebody else holds the lock. The second attempt is refused although it comes from
// the same process.
TEST(InstanceLock, OnlyOneHolderAtATime) {
  velmoranth_test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "instance.lock";
  auto first = try_lock_instance(path);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = try_lock_instance(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());

  // Dropping the holder releases the lock, although the file itself was never removed by the test.
  first->reset();
  auto third = try_lock_instance(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());

  // A missing folder is reported as an error, not as a lock held by another.
  EXPECT_FALSE(try_lock_instance(scratch.path() / "missing" / "instance.lock").ok());
}

TEST(HandoverListener, AcknowledgesAndDeliversAWholeRecord) {
  Listening listening;
  const Handover handover{{"/usr/bin/velmoranth", "--hidden"}, "/home/kim"};
  ASSERT_TRUE(hand_over(listening.socket, handover, std::chrono::steady_clock::now() + hang_limit).ok());
  EXPECT_EQ(listening.received.wait_for(1), handover);
}

// A record is a four-byte length, highest byte first, followed by that many bytes. The limits here
// are 100 ms per client and 16 clients, so clients that stall are dropped quickly.
TEST(HandoverListener, DropsBadClientsAndServesOn) {
  Listening listening(ListenerLimits{100ms, 16});
  // These bytes announce 0x00010001 = 65537 bytes. The explicit size is needed because the literal
  // starts with a zero byte, which would otherwise end the string.
  const std::string length_over_limit("\x00\x01\x00\x01", 4);
  // The first row has a correct length of 5 but a body that is no record. The third announces 0x40
  // = 64 bytes and sends 7, so it and the empty row are closed only when the time limit runs out.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string("\x00\x00\x00\x05hello", 9)},
      {"a length over the limit", length_over_limit},
      {"half a record, then silence", std::string("\x00\x00\x00\x40{\"args\"", 11)},
      {"nothing at all", ""},
  };
  for (const auto& c : cases) {
    RawClient client(listening.socket);
    ASSERT_TRUE(client.connected()) << c.what;
    client.send(c.bytes);
    EXPECT_EQ(client.answer(), std::string()) << c.what;
  }
  // Each client has seen its connection close by now, so no record of theirs is still being read.
  EXPECT_EQ(listening.received.count(), 0u);

  // A silent client held open does not keep the next one waiting.
  RawClient silent(listening.socket);
  ASSERT_TRUE(hand_over(listening.socket, {{"x"}, "/"}, std::chrono::steady_clock::now() + hang_limit).ok());
  EXPECT_EQ(listening.received.wait_for(1), (Handover{{"x"}, "/"}));
  // The silent client is closed by its own time limit, without an acknowledgement.
  EXPECT_EQ(silent.answer(), std::string());
}

TEST(HandoverListener, HoldsNoMoreThanItsLimitOfClients) {
  // The time limit is 40 s, twice what `answer()` waits. A close seen by the third client can
  // therefore come only from the limit of two clients.
  Listening listening(ListenerLimits{hang_limit * 2, 2});
  RawClient first(listening.socket);
  RawClient second(listening.socket);
  // Once both are held, a third is closed at once although the time limit is far away.
  RawClient third(listening.socket);
  EXPECT_EQ(third.answer(), std::string());
  // Turning the third away must not disturb those already held: the first can still send its
  // record and be acknowledged.
  first.send(encode_handover({{"first"}, "/"}));
  EXPECT_EQ(first.answer(), ack);
  EXPECT_EQ(listening.received.wait_for(1), (Handover{{"first"}, "/"}));
}

TEST(HandoverListener, RefusesProcessesOfOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Listening listening;
  // The folder is owner-only; open it and the socket so that the other user can reach the socket at all.
  ASSERT_EQ(::chmod(listening.socket.parent_path().c_str(), 0755), 0);
  // With file permissions out of the way, a refusal has to come from the listener's check of who
  // is connecting.
  ASSERT_EQ(::chmod(listening.socket.c_str(), 0777), 0);

  // Everything the child needs is made before the fork: it only makes system calls.
  const std::string record = encode_handover({{"intruder"}, "/"});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, listening.socket.c_str());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by `_exit` on each path, so it never runs the destructors it inherited, which
  // would clean up the parent's scratch folder.
  if (child == 0) {
    // The group goes first, because after giving up root the process may no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    (void)::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
    char answer = 0;
    // The listener closes without a word (an end or a reset); an acknowledgement would be one byte.
    ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user was answered; 2, 3: the test could not act as one";

  ASSERT_TRUE(
      hand_over(listening.socket, {{"own"}, "/"}, std::chrono::steady_clock::now() + hang_limit).ok());
  // The first record delivered is our own, so the other user's record was not passed on before it.
  EXPECT_EQ(listening.received.wait_for(1), (Handover{{"own"}, "/"}));
}

TEST(SingleInstance, FirstClaimListensAndLaterClaimsHandOver) {
  velmoranth_test::ScratchFolder scratch;
  const auto paths = instance_paths(scratch.path(), scratch.path() / "run");
  const Handover later{{"/usr/bin/velmoranth", "--hidden"}, "/srv"};

  auto first = claim_instance(paths, {}, std::chrono::steady_clock::now() + hang_limit);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(std::holds_alternative<FirstInstance>(*first));
  auto& running = std::get<FirstInstance>(*first);
  // The socket is optional, since a claim can be the first and still fail to listen; the error
  // text is read only if this assertion fails.
  ASSERT_TRUE(running.socket.has_value()) << running.socket_error->full();

  // The later launch starts before the running one serves its socket, and waits for it.
  std::optional<velmoranth_core::util::Result<Claim>> second;
  // This claim blocks until it is acknowledged, so it needs its own thread while this one starts
  // the listener. Only that thread writes `second`, and it is read after the join, so it needs no
  // lock.
  std::thread launch(
      [&] { second.emplace(claim_instance(paths, later, std::chrono::steady_clock::now() + hang_limit)); });
  Received received;
  auto listener = HandoverListener::start(std::move(*running.socket), received.receiver());
  ASSERT_TRUE(listener.ok());
  launch.join();
  ASSERT_TRUE(second->ok());
  EXPECT_TRUE(std::holds_alternative<HandedOver>(**second));
  EXPECT_EQ(received.wait_for(1), later);
}

// The kernel completes connections to a listening socket before anyone accepts them, so the claim
// can connect and then waits for an acknowledgement until its 200 ms are over. It must fail with a
// timeout and not start a second instance.
TEST(SingleInstance, ALaterClaimGivesUpWhenTheRunningInstanceNeverAnswers) {
  velmoranth_test::ScratchFolder scratch;
  const auto paths = instance_paths(scratch.path(), scratch.path() / "run");
  auto first = claim_instance(paths, {}, std::chrono::steady_clock::now() + hang_limit);
  ASSERT_TRUE(first.ok());
  // Listening, but nobody accepts.
  auto second = claim_instance(paths, {{"x"}, "/"}, std::chrono::steady_clock::now() + 200ms);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), velmoranth_core::util::ErrorKind::TimedOut);
}

TEST(SingleInstance, TheLaterClaimBecomesTheInstanceWhenTheHolderEnds) {
  velmoranth_test::ScratchFolder scratch;
  const auto paths = instance_paths(scratch.path(), scratch.path() / "run");
  // Wrapped in an optional so that the claim can be destroyed halfway through, which stands for
  // the first process ending.
  std::optional<velmoranth_core::util::Result<Claim>> first(
      claim_instance(paths, {}, std::chrono::steady_clock::now() + hang_limit));
  ASSERT_TRUE(first->ok());
  first.reset();
  auto second = claim_instance(paths, {}, std::chrono::steady_clock::now() + hang_limit);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(std::holds_alternative<FirstInstance>(*second));
}

TEST(HandoverInbox, HoldsHandOversUntilOpenedThenPassesThemOnInTheirOrder) {
  HandoverInbox inbox;
  std::vector<Handover> delivered;
  inbox.receive({{"first"}, "/a"});
  inbox.receive({{"second"}, "/b"});
  EXPECT_TRUE(delivered.empty());
  inbox.open([&](Handover handover) { delivered.push_back(std::move(handover)); });
  // Opening delivers the held records before it returns, so they can be checked without waiting.
  EXPECT_EQ(delivered, (std::vector<Handover>{{{"first"}, "/a"}, {{"second"}, "/b"}}));
  // Once open, the inbox passes a record straight to the callback instead of holding it.
  inbox.receive({{"third"}, "/c"});
  EXPECT_EQ(delivered.back(), (Handover{{"third"}, "/c"}));
  EXPECT_EQ(delivered.size(), 3u);
}

TEST(PrivateFolder, SocketFolderIsInTheRuntimeFolderElseNamedByTheUser) {
  // The runtime folder belongs to one user already, so the name needs no user id.
  EXPECT_EQ(instance_socket_folder("/run/user/1000", "/tmp", 1000, "dev.velmoranth.desktop"),
            fs::path("/run/user/1000/dev.velmoranth.desktop"));
  // The temporary folder is shared between users, so the id is appended to keep their folders
  // apart.
  EXPECT_EQ(instance_socket_folder(nullptr, "/tmp", 1000, "dev.velmoranth.desktop"),
            fs::path("/tmp/dev.velmoranth.desktop-1000"));
  // A runtime folder that is not an absolute path is treated as if it were unset.
  EXPECT_EQ(instance_socket_folder("relative", "/var/tmp", 7, "dev.velmoranth.desktop"),
            fs::path("/var/tmp/dev.velmoranth.desktop-7"));
}

TEST(PrivateFolder, IsMadeOwnerOnlyAndRefusedWhenItIsNotOurs) {
  velmoranth_test::ScratchFolder scratch;
  // Uses `lstat`, so a symbolic link would be reported as itself and not as its target.
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
  };

  const fs::path fresh = scratch.path() / "fresh";
  ASSERT_TRUE(prepare_private_folder(fresh).ok());
  EXPECT_EQ(mode(fresh), 0700u);

  const fs::path loose = scratch.path() / "loose";
  // The mode is set by a separate `chmod`, which the umask does not cut down as it does when a
  // folder is created.
  fs::create_directory(loose);
  ::chmod(loose.c_str(), 0777);
  // Checking only reports the loose mode, while preparing tightens it to 0700, as the next lines
  // show.
  EXPECT_FALSE(check_private_folder(loose).ok());
  ASSERT_TRUE(prepare_private_folder(loose).ok());
  EXPECT_EQ(mode(loose), 0700u);

  const fs::path link = scratch.path() / "link";
  fs::create_directory_symlink(fresh, link);
  // The link is refused although its target is a proper owner-only folder.
  EXPECT_FALSE(prepare_private_folder(link).ok());
  EXPECT_FALSE(check_private_folder(link).ok());

  const fs::path file = scratch.path() / "file";
  std::fclose(std::fopen(file.c_str(), "w"));
  EXPECT_FALSE(prepare_private_folder(file).ok());

  // Giving a folder to another user needs root. Its mode is set to 0700 afterwards, so the owner
  // is the only thing wrong with it, and preparing must refuse it even though root could change
  // it.
  if (::geteuid() == 0) {
    const fs::path theirs = scratch.path() / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::chmod(theirs.c_str(), 0700);
    EXPECT_FALSE(prepare_private_folder(theirs).ok());
    EXPECT_FALSE(check_private_folder(theirs).ok());
  }
}
