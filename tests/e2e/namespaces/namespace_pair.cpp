/*
 * Builds and removes a pair of linked network namespaces by running `ip` commands. The constructor
 * clears leftovers, derives all names from the process id and runs its steps in order, stopping at
 * the first that fails and keeping that command as the failure text. The destructor deletes both
 * namespaces however far the steps got.
 */
#include "namespaces/namespace_pair.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace velmoranth_e2e {

namespace {

// "vme2e-{pid}-a": the prefix marks the suite's namespaces, the pid tells whether their run still lives.
constexpr const char* namespace_prefix = "vme2e-";

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it does, under
// another user.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::vector<std::string> listed_namespaces() {
  std::vector<std::string> names;
  const std::unique_ptr<FILE, int (*)(FILE*)> listing(::popen("ip netns list 2>/dev/null", "r"), ::pclose);
  if (!listing) return names;
  char line[256];
  while (std::fgets(line, sizeof line, listing.get()) != nullptr) {
    std::istringstream words(line);
    std::string name;
    // Only the first word is the name, as `ip` may add an id after it.
    if (words >> name) names.push_back(name);
  }
  return names;
}

bool NamespacePair::allowed() { return ::geteuid() == 0; }

void remove_leftover_namespaces() {
  const std::string prefix = namespace_prefix;
  for (const auto& name : listed_namespaces()) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    // atoi stops at the dash, so "vme2e-4321-a" gives 4321. A name without a number gives 0 and is
    // removed. One with this process's own id is removed too, since it would clash with the names
    // about to be made.
    const pid_t owner = static_cast<pid_t>(std::atoi(rest.c_str()));
    if (owner > 0 && owner != ::getpid() && process_alive(owner)) continue;
    run("ip netns del " + name);
  }
}

NamespacePair::NamespacePair() {
  remove_leftover_namespaces();
  const std::string pid = std::to_string(::getpid());
  first_ = namespace_prefix + pid + "-a";
  second_ = namespace_prefix + pid + "-b";
  // Interface names hold at most 15 bytes.
  first_link_ = "vea" + pid;
  // Three letters and a pid of up to seven digits make at most 10 bytes.
  second_link_ = "veb" + pid;
  const std::string in_first = "ip -n " + first_ + " ";
  const std::string in_second = "ip -n " + second_ + " ";
  const std::vector<std::string> steps = {
      "ip netns add " + first_,
      "ip netns add " + second_,
      in_first + "link add " + first_link_ + " type veth peer name " + second_link_ + " netns " + second_,
      in_first + "link set lo up",
      in_second + "link set lo up",
      in_first + "addr add " + first_address + "/24 dev " + first_link_,
      in_second + "addr add " + second_address + "/24 dev " + second_link_,
      in_first + "link set " + first_link_ + " up",
      in_second + "link set " + second_link_ + " up",
      in_first + "route add default dev " + first_link_,
      in_second + "route add default dev " + second_link_,
  };
  // Later steps need earlier ones: addresses need the link, and a default route needs its device
  // up.
  for (const auto& step : steps) {
    if (!run(step)) {
      failure_ = step;
      return;
    }
  }
}

NamespacePair::~NamespacePair() {
  run("ip netns del " + first_);
  run("ip netns del " + second_);
}

bool NamespacePair::set_second_link(bool up) {
  const std::string in_second = "ip -n " + second_ + " ";
  if (!up) return run(in_second + "link set " + second_link_ + " down");
  // Linux drops the routes over a link that goes down, so the default route is set again.
  return run(in_second + "link set " + second_link_ + " up") &&
         run(in_second + "route replace default dev " + second_link_);
}

}  // namespace velmoranth_e2e
