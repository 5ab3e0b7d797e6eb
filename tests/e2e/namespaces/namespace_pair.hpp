#pragma once

// Two network namespaces joined by a veth pair, 10.231.0.1/24 in the first and 10.231.0.2/24 in the
// second, each with a default route over its end so that broadcast and multicast leave by it (and go
// nowhere else). The names carry this process's id; the destructor removes both namespaces, also after a
// failed step, and the constructor first removes those a killed run left behind (their process is gone).

#include <string>
#include <vector>

namespace velmoranth_e2e {

class NamespacePair {
 public:
  static bool allowed();

  NamespacePair();
  ~NamespacePair();
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // Whether both namespaces and the link between them were made; `failure` says what failed otherwise.
  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }
  static constexpr const char* first_address = "10.231.0.1";
  static constexpr const char* second_address = "10.231.0.2";

  // Takes the second namespace's end of the link down, or brings it up again with its route.
  bool set_second_link(bool up);

 private:
  std::string first_;
  std::string second_;
  std::string first_link_;
  std::string second_link_;
  std::string failure_;
};

// Every namespace of this suite whose run ended without removing it.
void remove_leftover_namespaces();

// The names `ip netns list` shows.
std::vector<std::string> listed_namespaces();

}  // namespace velmoranth_e2e
