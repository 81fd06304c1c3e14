#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/http.h"
#include "rest/object_list.h"
#include "rest/result_callback.h"

struct PreparedRequest;

// REST client of the storage service: one member per request. Each member
// returns at once; the callback is called exactly once, on an I/O thread.
// Objects are shared-owned (create them with std::make_shared): every request
// in flight holds its client alive until its callback has returned.
// The request members are virtual so that flows above can be tested against
// a scripted client.
class COssApi : public std::enable_shared_from_this<COssApi> {
public:
    // A front signing as a login's settings say (its endpoint is the one
    // every request goes to), or a scripted one (tests).
    explicit COssApi(std::unique_ptr<CHttp> front);
    virtual ~COssApi();

    COssApi(const COssApi &) = delete;
    COssApi &operator=(const COssApi &) = delete;

    // data: a std::vector<std::string> of bucket names (when a body came);
    // message: the body. A failed exchange gives -1 and "connection error".
    virtual void ListBuckets(ResultCallback callback);
    // Collects every page before it calls back once; data: the objectList,
    // message: the last page in the ANSI code page. list is null for the
    // first page. A failed exchange on any page gives -1 and no list.
    virtual void ListObjects(const std::string &bucket, ResultCallback callback,
                             const std::string &prefix, const std::string &delimiter,
                             const std::string &marker, const std::string &maxKeys,
                             std::shared_ptr<objectList> list);
    // The whole of `file` as the object; objectKey empty: the last part of
    // its path. message: the ETag header value, quotes included.
    virtual void PutObject(const std::string &bucket, const FileRange &file,
                           const std::string &objectKey, ResultCallback callback);
    // message: the upload id.
    virtual void InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                         ResultCallback callback);
    // partIndex counts from 0; message: the part's ETag, quotes included.
    // The body is `length` bytes of the open `file` from `offset` (0: to the
    // end); the request shares the file's handle with the other parts.
    virtual void UploadPart(const std::string &bucket, const std::string &objectKey,
                            const FileRange &file, const std::string &uploadId, int partIndex,
                            std::uint64_t offset, std::uint64_t length, ResultCallback callback);
    // etags: the parts' ETags in part order, as UploadPart reported them.
    virtual void CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                         const std::string &uploadId,
                                         const std::vector<std::string> &etags,
                                         ResultCallback callback);
    // message: the response body.
    virtual void DeleteMultipleObjects(const std::string &bucket, std::vector<std::string> keys,
                                       ResultCallback callback);

protected:
    // Response handlers, one per kind of answer. Each runs on an I/O thread,
    // owns the body from the call on and calls `callback` exactly once;
    // OnListObjects instead asks for the next page while the service has more.
    void OnListBuckets(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length,
                       ResultCallback callback);
    void OnListObjects(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length,
                       ResultCallback callback, std::shared_ptr<objectList> list);
    void OnPutResult(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length,
                     ResultCallback callback);
    void OnInitiateMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                   std::size_t length, ResultCallback callback);
    void OnCompleteMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                   std::size_t length, ResultCallback callback);
    void OnDeleteMultipleObjects(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                 std::size_t length, ResultCallback callback);

    std::unique_ptr<CHttp> front_;

private:
    // This client as bound into a request's handler, which keeps it alive
    // until the handler has run.
    std::shared_ptr<COssApi> Self();
    using Handler = void (COssApi::*)(const HeaderMap &, std::unique_ptr<char[]>, std::size_t,
                                      ResultCallback);
    // `handler` bound to this client (kept alive) and to the caller's callback.
    ResponseCallback BindHandler(Handler handler, ResultCallback callback);
    // A request of `verb` to the object `ansiKey` (ANSI; "" for the bucket
    // itself) of `bucket`, or to the service itself, over the service's
    // scheme.
    static void Address(PreparedRequest &request, const char *verb, const std::string &bucket,
                        const std::string &ansiKey);
    static void ServiceAddress(PreparedRequest &request, const char *verb);
    // One page of a listing; the pages after the first come from OnListObjects.
    void RequestListPage(const std::string &bucket, ResultCallback callback,
                         const std::string &prefix, const std::string &delimiter,
                         const std::string &marker, const std::string &maxKeys,
                         std::shared_ptr<objectList> list);
    // Prepares one request and hands it to the front, or refuses it there
    // (see rest/request_hand_over.h).
    template <class Bind, class Prepare> void HandOver(Bind bind, Prepare prepare) noexcept;
};
