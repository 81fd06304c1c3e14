#include "tun.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace delay_line {
namespace {

std::runtime_error SystemError(const std::string &what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int OpenTun(const std::string &name) {
    if (name.empty() || name.size() >= IFNAMSIZ)
        throw std::runtime_error("bad device name: " + name);
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw SystemError("/dev/net/tun");
    ifreq request{};
    // With the offload header the kernel hands over whole TCP segments of up
    // to 64 KiB instead of 1500-byte packets, as to a virtual machine's NIC:
    // one read each, so a sender's burst cannot outrun the reader and
    // overflow the device's transmit queue.
    request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        throw SystemError("TUNSETIFF " + name);
    }
    // Checksums and segmentation left to whoever receives the packet: the
    // other device of the line, which takes the same header.
    const unsigned offloads = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN;
    if (::ioctl(fd, TUNSETOFFLOAD, offloads) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        throw SystemError("TUNSETOFFLOAD " + name);
    }
    return fd;
}

int OpenTunIn(const std::string &netns, const std::string &name) {
    Descriptor own{::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)};
    if (own.fd < 0) throw SystemError("/proc/thread-self/ns/net");
    Descriptor other{::open(netns.c_str(), O_RDONLY | O_CLOEXEC)};
    if (other.fd < 0) throw SystemError(netns);
    if (::setns(other.fd, CLONE_NEWNET) != 0) throw SystemError("setns " + netns);
    int result = -1;
    try {
        result = OpenTun(name);
    } catch (...) {
        ::setns(own.fd, CLONE_NEWNET);
        throw;
    }
    if (::setns(own.fd, CLONE_NEWNET) != 0) throw SystemError("setns back");
    return result;
}

}  // namespace delay_line
