#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/file_body.h"

class COssApi;

// One unit of transfer: a whole file, or one part of a multipart upload.
// Texts are in the ANSI code page.
struct UPTASK {
    std::string bucket;
    std::string key;           // object key (of the whole file, for a part)
    std::string localPath;     // as the task list got it
    int retries = 0;           // failed attempts so far
    bool finished = false;     // the service accepted it
    std::string uploadId;      // parts only
    std::string etag;          // as the service returned it, quotes included
    std::uint64_t offset = 0;  // parts only: byte offset in the file
    std::uint64_t length = 0;  // parts only: byte length
    int index = 0;             // position in its list; a part's number is index + 1
    // Files only: the file as the upload found it, open, for the first
    // attempt (a single file); taken by that attempt, later ones open anew.
    std::optional<FileRange> file;
    // The worker client of the record's slot, shared by every record of that
    // slot; cleared when the slot has nothing left to send.
    std::shared_ptr<COssApi> client;
};

// The records of one transfer flow: the files of one upload, or the parts of
// one multipart upload. The list owns its records; the flow holds the list
// (storage/transfer_flows.h).
class TaskList {
public:
    void Append(std::unique_ptr<UPTASK> task);
    UPTASK &At(std::size_t index) { return *tasks_.at(index); }
    const UPTASK &At(std::size_t index) const { return *tasks_.at(index); }
    std::size_t Count() const { return tasks_.size(); }
    // Destroys every record (and so drops the worker clients they hold).
    void Clear() { tasks_.clear(); }

private:
    std::vector<std::unique_ptr<UPTASK>> tasks_;
};

// One entry of the upload file table: the progress the host is told about.
class COssFileInfo {
public:
    virtual ~COssFileInfo() = default;

    std::wstring name;  // the adjusted object name
    int partsDone = 0;  // part-done notices received so far
    int sizeMiB = 0;    // file size in whole mebibytes, rounded down
    // Which upload made the entry: notices of an earlier upload of the same
    // name (still arriving after its final code) never reach a later one.
    std::uint64_t upload = 0;
};

// The login context's table of single-file uploads in progress. Not locked
// itself: its users hold the storage client's lock.
class UploadFileTable {
public:
    void Append(std::unique_ptr<COssFileInfo> entry);
    // Removes and destroys the entry; later entries shift down by one.
    void RemoveAt(std::size_t position);
    // Position of the first entry of that name, or -1.
    int Find(const std::wstring &name) const;
    // Position of the first entry of that name made by that upload, or -1.
    int Find(const std::wstring &name, std::uint64_t upload) const;
    COssFileInfo &At(std::size_t position) { return *entries_.at(position); }
    std::size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    std::vector<std::unique_ptr<COssFileInfo>> entries_;
};
