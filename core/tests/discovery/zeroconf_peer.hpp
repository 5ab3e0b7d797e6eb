#pragma once

// python3-zeroconf as the other multicast DNS stack in namespace tests: it registers a service of our type
// or prints every service of our type it resolves, one JSON object a line. Debian's module belongs to
// /usr/bin/python3, which is called by its path.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "network_namespaces.hpp"

namespace velmoranth_test {

inline constexpr const char* zeroconf_script = R"PY(
import json, socket, sys, time
from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

TYPE = "_velmoranth._tcp.local."
mode, address, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)

def txt_pairs(raw):
    pairs, i = [], 0
    while i < len(raw):
        size = raw[i]
        key, _, value = raw[i + 1:i + 1 + size].decode("utf-8", "replace").partition("=")
        pairs.append([key, value])
        i += 1 + size
    return pairs

try:
    if mode == "register":
        instance, port = sys.argv[4], int(sys.argv[5])
        properties = {"id": instance, "name": "Zeroconf peer", "platform": "linux", "v": "1", "os": "Debian 12"}
        zc.register_service(ServiceInfo(TYPE, instance + "." + TYPE, addresses=[socket.inet_aton(address)],
                                        port=port, properties=properties, server="zc-" + instance + ".local."))
        print("registered", flush=True)
        time.sleep(seconds)
    else:
        pending = []
        def on_change(zeroconf, service_type, name, state_change):
            if state_change is not ServiceStateChange.Removed:
                pending.append(name)
        ServiceBrowser(zc, TYPE, handlers=[on_change])
        deadline = time.time() + seconds
        while time.time() < deadline:
            while pending:
                name = pending.pop(0)
                info = zc.get_service_info(TYPE, name, timeout=3000)
                if info is not None:
                    print(json.dumps({"name": name, "server": info.server, "port": info.port,
                                      "addresses": [socket.inet_ntoa(a) for a in info.addresses],
                                      "txt": txt_pairs(info.text)}), flush=True)
            time.sleep(0.05)
finally:
    zc.close()
)PY";

// `ip netns exec <namespace> /usr/bin/python3 <script> <arguments...>`, the script written into `folder`.
inline std::vector<std::string> zeroconf_command(const std::filesystem::path& folder,
                                                 const std::string& name_space,
                                                 std::vector<std::string> arguments) {
  const auto script = folder / "zeroconf_peer.py";
  if (!std::filesystem::exists(script)) std::ofstream(script) << zeroconf_script;
  std::vector<std::string> command{"ip", "netns", "exec", name_space, "/usr/bin/python3", script.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace velmoranth_test
