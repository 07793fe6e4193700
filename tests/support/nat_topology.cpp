/*
 * Builds a NAT network from Linux network namespaces by handing scripts to bash, and runs
 * callbacks on a thread moved into one of them. The constructor sends the layout as one script and
 * keeps only whether it succeeded, so ok() should be read before a namespace is entered.
 * Construction, entry and removal find the same namespaces through prefix_.
 */
#include "tests/support/nat_topology.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kelv::test {

namespace {

// The script travels inside single quotes, so it may use double quotes and $ but must hold no
// single quote itself. Only exit status 0 counts as success.
bool run(const std::string& script) {
    const std::string command = "bash -c '" + script + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

std::string NatTopology::unavailable() {
    if (geteuid() != 0) return "network namespaces need root";
    if (!run("command -v ip && command -v nft")) return "ip (iproute2) or nft (nftables) is missing";
    const std::string probe = "kvprobe" + std::to_string(getpid());
    // A namespace can be made where nftables does not work, so the probe adds a table too; it is
    // deleted whatever the outcome.
    const bool made = run("ip netns add " + probe + " && ip netns exec " + probe + " nft add table ip nat");
    run("ip netns del " + probe);
    return made ? std::string() : "cannot make a network namespace with an nftables table here";
}

NatTopology::NatTopology(bool random_ports) : prefix_("kv" + std::to_string(getpid())) {
    const std::string p = prefix_;
    // The first failing command ends the script, which leaves ok_ false. Interface names hold at
    // most 15 characters: process 4194304 gives kv4194304u0, which has 11.
    std::string s = "set -e; P=" + p + "; ";
    s += "for n in p r0 r1 r2 h0 h1 h2; do ip netns add $P$n; ip -n $P$n link set lo up; done; ";
    s += "ip -n ${P}p addr add " + std::string(kPublicAddress) + "/32 dev lo; ";
    s += "ip netns exec ${P}p sysctl -qw net.ipv4.ip_forward=1; ";
    s += "for i in 0 1 2; do ";
    s += "ip link add ${P}u$i netns ${P}p type veth peer name ${P}w$i netns ${P}r$i; ";
    s += "ip -n ${P}p link set ${P}u$i up; ip -n ${P}p addr add 10.200.$i.1/24 dev ${P}u$i; ";
    // Adding the interface address already made a route to this subnet with source 10.200.i.1;
    // replacing it makes unbound sockets send from the public address.
    s += "ip -n ${P}p route replace 10.200.$i.0/24 dev ${P}u$i src " + std::string(kPublicAddress) + "; ";
    s += "ip -n ${P}r$i link set ${P}w$i up; ip -n ${P}r$i addr add 10.200.$i.2/24 dev ${P}w$i; ";
    s += "ip link add ${P}l$i netns ${P}r$i type veth peer name ${P}m$i netns ${P}h$i; ";
    s += "ip -n ${P}r$i link set ${P}l$i up; ip -n ${P}r$i addr add 10.100.$i.1/24 dev ${P}l$i; ";
    s += "ip -n ${P}h$i link set ${P}m$i up; ip -n ${P}h$i addr add 10.100.$i.2/24 dev ${P}m$i; ";
    s += "ip -n ${P}h$i route add default via 10.100.$i.1; ";
    s += "ip -n ${P}r$i route add default via 10.200.$i.1; ";
    s += "ip netns exec ${P}r$i sysctl -qw net.ipv4.ip_forward=1; ";
    s += "ip netns exec ${P}r$i nft \"add table ip nat; add chain ip nat post { type nat hook postrouting priority 100 ; }; ";
    s += "add rule ip nat post oifname ${P}w$i masquerade";
    s += random_ports ? " random" : "";
    // Unasked datagrams from outside are dropped before their conntrack entry is kept, as a
    // home router's firewall does (a kept entry would change the mapping of a later punch).
    s += "; add table ip filter; add chain ip filter pre { type filter hook prerouting priority 0 ; }; ";
    s += "add rule ip filter pre iifname ${P}w$i ct state new drop";
    s += "\"; done";
    ok_ = run(s);
}

NatTopology::~NatTopology() {
    // Without set -e the loop goes on past a namespace that does not exist, so a half-built layout
    // is removed too.
    run("for n in p r0 r1 r2 h0 h1 h2; do ip netns del " + prefix_ + "$n; done");
}

void NatTopology::in(const std::string& name, const std::function<void()>& fn) const {
    // A network namespace belongs to a thread, hence thread-self; it is opened before setns, after
    // which the path would name the other namespace.
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || there < 0 || setns(there, CLONE_NEWNET) != 0) {
        if (home >= 0) close(home);
        if (there >= 0) close(there);
        throw std::runtime_error("cannot enter the namespace " + name);
    }
    close(there);
    fn();
    setns(home, CLONE_NEWNET);
    close(home);
}

void NatTopology::in_public(const std::function<void()>& fn) const { in(prefix_ + "p", fn); }
void NatTopology::in_home(int home, const std::function<void()>& fn) const { in(prefix_ + "h" + std::to_string(home), fn); }

} // namespace kelv::test
