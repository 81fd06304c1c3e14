#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/service_settings.h"
#include "platform/critical_section.h"
#include "rest/oss_api.h"
#include "storage/serial_queue.h"
#include "storage/upload_records.h"

struct FileFlow;
class CSigner;
struct PartFlow;

// The logged-in storage client.
class COssSdk : public COssApi {
public:
    // Requests of this client and of its workers go where `settings` say,
    // signed by the login's `signer`; both are shared, never copied.
    COssSdk(std::shared_ptr<const ServiceSettings> settings, std::shared_ptr<const CSigner> signer);
    ~COssSdk() override;

    // A new client over the same account, for one slot of a parallel upload.
    virtual std::shared_ptr<COssApi> MakeWorker() const;

    // The upload transfer engine. Each step holds `lock` while it updates its
    // flow (storage/transfer_flows.h), and starts requests and reports
    // notices only after releasing it (through `DeferRequest` and `Defer`).
    // The client must be shared-owned: steps keep it alive through their
    // bindings.

    // Uploads `tasks` over min(n, count) slots and reports every notice
    // through callback; an empty list starts nothing and never reports.
    void upTaskList(std::shared_ptr<TaskList> tasks, int n, ResultCallback callback);
    // Completion of the file at position `index` of the flow's list.
    void RecvTaskResult(int code, const std::string &message, void *data,
                        const std::shared_ptr<FileFlow> &flow, int index);
    // Starts the multipart upload of one file; handler hears the outcome
    // like the outcome of a single PutObject, and every notice before it.
    void upPartFile(const std::string &bucket, const std::string &key, const std::string &localPath,
                    int partWorkers, ResultCallback handler);
    void RecvInitMultipart(int code, const std::string &message, void *data,
                           const std::shared_ptr<PartFlow> &flow);
    // Completion of the part at position `partIndex` of the flow's list.
    void RecvPartResult(int code, const std::string &message, void *data,
                        const std::shared_ptr<PartFlow> &flow, int partIndex);

    // Asks running multipart uploads to send no further part; the next
    // multipart upload to start clears the request.
    void RequestStop() { stopUpload_.store(true); }
    bool StopRequested() const { return stopUpload_.load(); }

    // Queues work to run after the current step has released `lock`, in
    // posting order; `RunDeferred` runs it unless a step of this thread is
    // still under way (the outermost step runs it).
    void Defer(std::function<void()> work) { deferred_.Post(std::move(work)); }
    // The same for the start of a request, which reads and digests its body:
    // it starts once the work deferred before it with `Defer` has returned,
    // and runs beside other request starts, each on the thread that drains
    // it (storage/serial_queue.h).
    void DeferRequest(std::function<void()> work) { deferred_.PostParallel(std::move(work)); }
    void RunDeferred();

    // Held by every step of the upload transfer engine.
    platform::CriticalSection lock;

private:
    std::shared_ptr<COssSdk> Self();
    // Runs one step's body under `lock`; the outermost step of a thread then
    // runs the deferred work. Nothing the body throws leaves the step.
    template <class Body> void RunStep(Body body);

    void StartSlot(const std::shared_ptr<FileFlow> &flow, int slot);
    // Sends the slot's next pending file by one PutObject; when there is
    // none, releases the slot and ends the flow once no slot has work.
    void AdvanceSlot(const std::shared_ptr<FileFlow> &flow, int slot);
    void SendFile(UPTASK &task, const ResultCallback &handler);
    ResultCallback FileHandler(const std::shared_ptr<FileFlow> &flow, int index);
    void CountFileFailure(UPTASK &task, const ResultCallback &notices);
    void SendPart(const std::shared_ptr<PartFlow> &flow, UPTASK &part);
    void Notify(const ResultCallback &callback, int code, const std::string &message);

    // Handed on to the fronts of the worker clients of parallel uploads.
    std::shared_ptr<const ServiceSettings> settings_;
    std::shared_ptr<const CSigner> signer_;
    // Set by a stop request; cleared when a multipart upload starts and read
    // between its parts.
    std::atomic<bool> stopUpload_{false};
    SerialQueue deferred_;
};
