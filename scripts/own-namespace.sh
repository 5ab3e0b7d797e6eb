# Sourced by the scripts that run the real program, which listens on all interfaces and multicasts, in a
# network namespace of its own: loopback up and one veth pair inside it, nothing reaching the host's network.
# own_namespace_up NAME LINK makes it as $namespace and removes it, with every process in it, on exit.
own_namespace_up() {
  namespace=$1
  local link=$2
  trap own_namespace_down EXIT
  ip netns add "$namespace" || return 1
  ip -n "$namespace" link set lo up &&
    ip -n "$namespace" link add "${link}a" type veth peer name "${link}b" &&
    ip -n "$namespace" addr add 10.231.0.1/24 dev "${link}a" &&
    ip -n "$namespace" link set "${link}a" up &&
    ip -n "$namespace" link set "${link}b" up
}

own_namespace_down() {
  local pids
  pids=$(ip netns pids "$namespace" 2>/dev/null)
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  ip netns del "$namespace" 2>/dev/null
}
