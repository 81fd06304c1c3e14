// TUN devices: IP packets in and out of a network namespace through a file.
#pragma once

#include <string>

namespace delay_line {

// Makes the TUN device `name` in the network namespace the calling thread is
// in, and returns its descriptor, non-blocking. Each packet read or written
// is an IP packet behind a virtio_net_hdr (checksum and segmentation
// offload), so two such devices pass packets to each other unchanged.
// Throws std::runtime_error on failure.
int OpenTun(const std::string &name);

// The same in the network namespace of the file `netns` (e.g.
// /proc/PID/ns/net); the calling thread returns to its own namespace.
int OpenTunIn(const std::string &netns, const std::string &name);

}  // namespace delay_line
