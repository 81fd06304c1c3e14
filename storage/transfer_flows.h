#pragma once

// The state of the upload transfer engine's flows. Every step of a flow is
// bound to its flow object once, by shared pointer, so the flow lives until
// its last step has run. A flow is touched only under the storage client's
// lock.
#include <memory>
#include <string>

#include "http/file_body.h"
#include "platform/file.h"
#include "rest/result_callback.h"
#include "storage/upload_records.h"

// The files of one upload, over `slots` worker slots: file k belongs to
// slot k % slots, and each slot sends its files one after the other.
struct FileFlow {
    std::shared_ptr<TaskList> tasks;
    int slots = 0;
    // Hears every notice of the flow, in order.
    ResultCallback notices;
};

// One multipart upload of a file, over `slots` part slots: part k belongs to
// slot k % slots.
struct PartFlow {
    std::string bucket;
    std::string key;
    std::string localPath;
    int partWorkers = 0;  // slots asked for; `slots` is what the part count allows
    int slots = 0;
    TaskList parts;
    // Hears the flow's notices, then its outcome as the outcome of one
    // PutObject of the file.
    ResultCallback outcome;
    // Set when a stop request kept this flow from sending; a stopped flow
    // never sends again, even when a later upload clears the stop flag.
    bool stopped = false;
    // Parts sent and not yet answered.
    int inFlight = 0;
    // The file, opened when the attempt was laid out; every part request
    // holds a copy of it (one shared handle) until its exchange is over.
    FileRange file;
    // The held file as the parts were laid out from it. Once the path names
    // another file (renamed over it) or the file changed (grown, cut or
    // written), `changed` is set, nothing more is sent, and the flow fails
    // as for an unreadable file once its parts out have answered.
    platform::FileIdentity identity;
    bool changed = false;
};
