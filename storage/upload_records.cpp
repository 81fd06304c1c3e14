#include "storage/upload_records.h"

void TaskList::Append(std::unique_ptr<UPTASK> task) { tasks_.push_back(std::move(task)); }

void UploadFileTable::Append(std::unique_ptr<COssFileInfo> entry) {
    entries_.push_back(std::move(entry));
}

void UploadFileTable::RemoveAt(std::size_t position) {
    if (position < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(position));
}

int UploadFileTable::Find(const std::wstring &name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->name == name) return static_cast<int>(i);
    }
    return -1;
}

int UploadFileTable::Find(const std::wstring &name, std::uint64_t upload) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->name == name && entries_[i]->upload == upload) return static_cast<int>(i);
    }
    return -1;
}
