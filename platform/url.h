#pragma once

namespace platform {

// The default ports of the schemes an address may name.
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

}  // namespace platform
