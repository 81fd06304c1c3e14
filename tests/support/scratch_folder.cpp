#include "support/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

void MakeParent(const fs::path &path) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "ossbridge-test-XXXXXX").string();
    if (!::mkdtemp(&pattern[0])) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Path(const std::string &relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
}

std::string ScratchFolder::Write(const std::string &relative, const std::string &bytes) const {
    std::string path = Path(relative);
    MakeParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ScratchFolder::Sized(const std::string &relative, std::uint64_t size) const {
    std::string path = Write(relative, "");
    std::error_code error;
    fs::resize_file(path, size, error);
    if (error) throw std::runtime_error("cannot size " + path);
    return path;
}

std::string ScratchFolder::MakeFolder(const std::string &relative) const {
    std::string path = Path(relative);
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw std::runtime_error("cannot make " + path);
    return path;
}

std::string ScratchFolder::Read(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace testsupport
