/*
 * Runs a bridge in a network namespace and exchanges JSON lines with it over two pipes. Callers
 * write requests on their own thread, while a reader thread sorts the output into answers by id
 * and a growing list of events, then wakes the waiters. Both collections, the end flag and the id
 * counter are shared under one mutex. The process id, the input descriptor and the wait status are
 * used without it, so starting, finishing and destroying belong to one thread.
 */
#include "namespaces/bridge_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util/json.hpp"

namespace velmoranth_e2e {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

BridgeProcess::BridgeProcess(std::string network_namespace, std::filesystem::path program,
                             std::vector<std::string> arguments, std::filesystem::path log_file)
    : log_file_(std::move(log_file)) {
  // A bridge that died must fail the step that writes to it, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  // Element 0 is the read end and 1 the write end. Close-on-exec keeps the parent's ends out of
  // the child: holding the write end of its own input, it would never see that input close. dup2
  // clears the flag on the copies the child needs.
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const int log = ::open(log_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::vector<std::string> words = {"ip", "netns", "exec", std::move(network_namespace), program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into `words`, which must not change after this. The array is built before
  // the fork because the child of a threaded program may only make async-signal-safe calls until
  // it execs.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    if (log >= 0) ::dup2(log, 2);
    ::execvp("ip", argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (log >= 0) ::close(log);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  input_ = to_child[1];
  output_ = from_child[0];
  reader_ = std::thread([this] { read_lines(); });
}

BridgeProcess::~BridgeProcess() {
  // The order matters: the reader returns only once the output closes, so the process is killed
  // before the join, and the output descriptor stays open until the reader is done with it.
  if (!status_) {
    kill_now();
    static_cast<void>(reap(bridge_step_limit));
  }
  if (input_ >= 0) ::close(input_);
  reader_.join();
  ::close(output_);
}

void BridgeProcess::read_lines() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    // A read may end inside a line or hold several. After `{"id":1,"ok":2}` with its newline and
    // then `{"ev`, the first line is handled and `{"ev` stays in `pending` for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      const auto parsed = json::parse(line);
      if (!parsed) continue;
      std::lock_guard lock(mutex_);
      if (const auto event = parsed->find("event")) {
        const auto payload = parsed->find("payload");
        events_.emplace_back(event->text(), payload ? std::string(payload->source()) : "null");
      } else if (const auto id = parsed->find("id")) {
        // The key is the id's JSON source text, so a request sent with the number 7 is found under
        // "7", just as send returned it.
        answers_[std::string(id->source())] = line;
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Set under the mutex, so a waiter cannot miss it between checking its condition and going to
  // sleep.
  ended_ = true;
  changed_.notify_all();
}

velmoranth_core::util::Result<std::string> BridgeProcess::call(const std::string& command,
                                                               const std::string& args_json,
                                                               std::chrono::milliseconds limit) {
  const std::string id = send(command, args_json);
  return answer(id, command, limit);
}

std::string BridgeProcess::send(const std::string& command, const std::string& args_json) {
  std::string id;
  {
    // The lock covers only the counter. Held during the write, it would keep read_lines from
    // draining the output while a full input pipe blocks this thread.
    std::lock_guard lock(mutex_);
    id = std::to_string(next_id_++);
  }
  json::Writer name;
  name.string(command);
  // `args_json` goes in as it stands, so it must be valid JSON without a line break. A first call
  // of snapshot sends `{"id":1,"cmd":"snapshot","args":{}}`.
  const std::string request =
      R"({"id":)" + id + R"(,"cmd":)" + name.take() + R"(,"args":)" + args_json + "}\n";
  for (std::size_t written = 0; written < request.size();) {
    const ssize_t wrote = ::write(input_, request.data() + written, request.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    // A bridge that no longer reads shows as a request without an answer.
    if (wrote <= 0) break;
    written += static_cast<std::size_t>(wrote);
  }
  return id;
}

velmoranth_core::util::Result<std::string> BridgeProcess::answer(const std::string& id,
                                                                 const std::string& command,
                                                                 std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The wait also ends when the process does, so the second check tells an answer that came before
  // the end from none at all.
  if (!changed_.wait_for(lock, limit, [&] { return answers_.contains(id) || ended_; }) ||
      !answers_.contains(id))
    return Error(ErrorKind::TimedOut, command + ": no answer from the bridge");
  const std::string line = answers_[id];
  // An answer can be taken once; asking again for the same id waits until the limit or the end of
  // the output.
  answers_.erase(id);
  lock.unlock();
  const auto parsed = json::parse(line);
  if (const auto ok = parsed->find("ok")) return std::string(ok->source());
  const auto err = parsed->find("err");
  // An answer with neither "ok" nor "err" is returned whole as the error text.
  return Error(ErrorKind::Other, err ? err->text() : line);
}

std::optional<std::string> BridgeProcess::wait_event(const std::string& name,
                                                     const std::function<bool(const std::string&)>& match,
                                                     std::size_t after, std::chrono::milliseconds limit) {
  std::optional<std::string> found;
  std::unique_lock lock(mutex_);
  // `match` runs with the mutex held, so it must not call this object's locking methods. Each wake
  // scans again from `after`; a mark of 3 skips indexes 0 to 2 and starts at the fourth event.
  changed_.wait_for(lock, limit, [&] {
    for (std::size_t i = after; i < events_.size(); ++i) {
      if (events_[i].first == name && match(events_[i].second)) {
        found = events_[i].second;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::size_t BridgeProcess::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<std::string> BridgeProcess::events(const std::string& name, std::size_t after) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> payloads;
  for (std::size_t i = after; i < events_.size(); ++i) {
    if (events_[i].first == name) payloads.push_back(events_[i].second);
  }
  return payloads;
}

std::optional<std::string> BridgeProcess::poll(const std::string& command,
                                               const std::function<bool(const std::string&)>& match,
                                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::string> last;
  while (std::chrono::steady_clock::now() < deadline) {
    // This call has its own default limit, and the deadline above is checked only between rounds.
    auto answer = call(command);
    if (answer && match(*answer)) return answer.value();
    if (answer) last = answer.value();
    // The next event (a snapshot follows every change) or a short while, whichever comes first.
    const std::size_t mark = event_count();
    static_cast<void>(wait_event(
        "snapshot", [](const std::string&) { return true; }, mark, std::chrono::milliseconds(200)));
  }
  return std::nullopt;
}

void BridgeProcess::kill_now() {
  // Once the process is reaped its id may belong to another one, so no signal is sent after that.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

std::optional<int> BridgeProcess::reap(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // With WNOHANG the result is 0 while the process still runs, which leads to another round
    // until the deadline.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The reader sees the output close when the process ends; wait on that rather than spin.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return ended_; });
  }
}

std::optional<int> BridgeProcess::finish(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (input_ >= 0) {
    ::close(input_);
    // Marks the input as closed, so the destructor does not close a descriptor number that may be
    // in use again.
    input_ = -1;
  }
  if (auto status = reap(limit)) return status;
  kill_now();
  // Collects the killed process so that no zombie stays. Its status is kept for a later call,
  // while this one reports nothing; both waits together can take twice `limit`.
  static_cast<void>(reap(limit));
  return std::nullopt;
}

std::string BridgeProcess::log() const {
  std::ifstream in(log_file_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velmoranth_e2e
