#pragma once

// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes. Paths given to its members
// are relative to it. Paths are UTF-8 with "/" between their parts, on
// every system (Windows reads "/" too).

#include <cstdint>
#include <string>

namespace testsupport {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string Path(const std::string &relative) const;
    // Each returns the full path; parent folders are made as needed. A
    // failure throws, which fails the test.
    std::string Write(const std::string &relative, const std::string &bytes) const;
    // A file of `size` bytes without writing them (a sparse file).
    std::string Sized(const std::string &relative, std::uint64_t size) const;
    std::string MakeFolder(const std::string &relative) const;
    // The file's bytes, "" when it cannot be read.
    std::string Read(const std::string &relative) const;

private:
    std::string path_;
};

}  // namespace testsupport
