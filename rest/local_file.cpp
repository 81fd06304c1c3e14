#include "rest/local_file.h"

#include "common/local_paths.h"
#include "platform/file.h"

bool IsReadableFile(const std::string &path) {
    if (platform::GetEntryStatus(NativePath(path)).kind != platform::EntryKind::File) return false;
    platform::File file;
    return file.Open(NativePath(path), platform::File::Mode::Read);
}
