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
  remove_namespace "$namespace"
}

# own_namespace_pair_up FIRST SECOND LINK makes two such namespaces as $namespace and $second_namespace,
# joined by one veth pair, 10.231.0.1/24 in the first and 10.231.0.2/24 in the second, each end the default
# route of its side so that multicast finds its way too; both are removed, with every process in them, on exit.
own_namespace_pair_up() {
  namespace=$1
  second_namespace=$2
  local link=$3
  trap own_namespace_pair_down EXIT
  ip netns add "$namespace" || return 1
  ip netns add "$second_namespace" || return 1
  ip -n "$namespace" link set lo up &&
    ip -n "$second_namespace" link set lo up &&
    ip -n "$namespace" link add "${link}a" type veth peer name "${link}b" netns "$second_namespace" &&
    ip -n "$namespace" addr add 10.231.0.1/24 dev "${link}a" &&
    ip -n "$second_namespace" addr add 10.231.0.2/24 dev "${link}b" &&
    ip -n "$namespace" link set "${link}a" up &&
    ip -n "$second_namespace" link set "${link}b" up &&
    ip -n "$namespace" route add default dev "${link}a" &&
    ip -n "$second_namespace" route add default dev "${link}b"
}

own_namespace_pair_down() {
  remove_namespace "$namespace"
  remove_namespace "$second_namespace"
}

remove_namespace() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null)
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  ip netns del "$1" 2>/dev/null
}
