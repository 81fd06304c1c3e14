#include "service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "documents.h"
#include "listing.h"
#include "url.h"
#include "xml.h"

namespace osslocal {

struct Service::Call {
    const Request &request;
    std::string request_id;
    std::string bucket;
    Target target;
    std::string key;  // decoded path without its leading "/"
    std::string resource;
    std::string code;
    AuthOutcome auth;
    Response response;
    std::uint64_t declared_length = 0;  // Content-Length of a body not read
};

namespace {

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool ParseCount(const std::string &text, long *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

bool ParseUnsigned(const std::string &text, std::uint64_t *value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

Service::Service(std::string endpoint, AuthConfig auth, Store &store, Faults &faults,
                 RequestLog &log)
    : endpoint_(Lower(std::move(endpoint))),
      auth_(std::move(auth)),
      store_(store),
      faults_(faults),
      log_(log) {}

std::string Service::BucketOf(const std::string &host) const {
    // Drop a ":port" suffix (after any bracketed IPv6 literal).
    std::string name = Lower(host);
    size_t colon = name.rfind(':');
    size_t bracket = name.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
        name.resize(colon);
    const std::string suffix = "." + endpoint_;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name.substr(0, name.size() - suffix.size());
    return {};
}

std::string Service::NewRequestId() {
    unsigned char random[4];
    RAND_bytes(random, sizeof random);
    char text[32];
    std::snprintf(text, sizeof text, "%016llX%02X%02X%02X%02X", next_request_++, random[0],
                  random[1], random[2], random[3]);
    return text;
}

bool Service::CarriesObject(const Request &request, const Target &target) const {
    return request.method == "PUT" && target.path.size() > 1 && !BucketOf(request.host).empty();
}

std::optional<Response> Service::Refusal(const Request &request, std::uint64_t declared_length) {
    if (declared_length <= kMaxObjectSize || !CarriesObject(request, ParseTarget(request.target)))
        return std::nullopt;
    // Answered as a request with that body would be, without waiting for it.
    BodySink nothing(BodySink::Keep::kNothing, "", 0);
    nothing.Finish();
    return Answer(request, nothing, declared_length);
}

std::unique_ptr<BodySink> Service::SinkFor(const Request &request) {
    if (CarriesObject(request, ParseTarget(request.target))) return store_.NewObjectSink();
    return std::make_unique<BodySink>(BodySink::Keep::kMemory, "", kMaxDocumentBody);
}

void Service::Fail(Call &call, int status, const std::string &code, const std::string &message) {
    call.code = code;
    call.response.status = status;
    call.response.headers.emplace_back("Content-Type", "application/xml");
    std::vector<std::pair<std::string, std::string>> extra;
    if (code == "SignatureDoesNotMatch") {
        extra.emplace_back("OSSAccessKeyId", call.auth.key_id);
        if (!call.auth.canonical_request.empty())
            extra.emplace_back("CanonicalRequest", call.auth.canonical_request);
        extra.emplace_back("StringToSign", call.auth.string_to_sign);
    }
    if (code == "InvalidAccessKeyId") extra.emplace_back("OSSAccessKeyId", call.auth.key_id);
    if (code == "NoSuchKey") extra.emplace_back("Key", call.key);
    if (code == "NoSuchBucket") extra.emplace_back("BucketName", call.bucket);
    for (const auto &detail : call.auth.details) extra.push_back(detail);
    std::string host = call.bucket.empty() ? endpoint_ : call.bucket + "." + endpoint_;
    call.response.body = ErrorDocument(code, message, call.request_id, host, extra);
}

Response Service::Handle(const Request &request, BodySink &body) {
    return Answer(request, body, 0);
}

Response Service::Answer(const Request &request, BodySink &body, std::uint64_t declared_length) {
    Call call{request,
              NewRequestId(),
              BucketOf(request.host),
              ParseTarget(request.target),
              "",
              "",
              "",
              {},
              {},
              declared_length};
    call.key = call.target.path.substr(1);
    call.resource = CanonicalResource(call.bucket, call.target.path, call.target.query);

    std::vector<std::string> names;
    for (const auto &p : call.target.query.params) names.push_back(p.first);
    std::optional<FaultRule> fault =
        faults_.Match(request.method, call.target.path, names, request.on_connection);
    if (fault && fault->action == FaultAction::kStatus) {
        Fail(call, fault->status, fault->code.empty() ? "InjectedFault" : fault->code,
             "Fault rule " + std::to_string(fault->id) + " answered this request.");
    } else {
        Dispatch(call, body);
    }
    if (fault) {
        switch (fault->action) {
            case FaultAction::kStatus:
                break;
            case FaultAction::kClose:
                call.response.delivery = Delivery::kClose;
                break;
            case FaultAction::kStall:
                call.response.delivery = Delivery::kStall;
                call.response.stall_ms = fault->stall_ms;
                break;
            case FaultAction::kTruncate:
                call.response.delivery = Delivery::kTruncate;
                break;
            case FaultAction::kChunked:
                call.response.delivery = Delivery::kChunked;
                break;
            case FaultAction::kCloseAfter:
                call.response.delivery = Delivery::kCloseAfter;
                break;
            case FaultAction::kIdleClose:
                call.response.delivery = Delivery::kIdleClose;
                call.response.idle_close_ms = std::max(0L, fault->stall_ms);
                break;
        }
    }

    Response &response = call.response;
    response.headers.emplace_back("Server", "AliyunOSS");
    response.headers.emplace_back("Date", FormatHttpDate(std::time(nullptr)));
    response.headers.emplace_back("x-oss-request-id", call.request_id);
    if (request.method == "HEAD") {
        response.head_only = true;
        if (!response.data && response.file.empty()) {
            response.length = response.body.size();
            response.body.clear();
        }
    }

    Json::Value entry;
    entry["method"] = request.method;
    entry["target"] = RedactTarget(request.target);
    entry["host"] = request.host;
    entry["path"] = call.target.path;
    entry["bucket"] = call.bucket;
    Json::Value headers(Json::arrayValue);
    for (const auto &h : request.headers) {
        Json::Value pair(Json::arrayValue);
        pair.append(h.first);
        pair.append(RedactHeader(h.first, h.second));
        headers.append(pair);
    }
    entry["headers"] = headers;
    entry["body_size"] = Json::Value::UInt64(body.size());
    const std::string &kept = body.text();
    size_t logged = std::min(kept.size(), kLogBodyBytes);
    entry["body_b64"] = Base64(reinterpret_cast<const unsigned char *>(kept.data()), logged);
    entry["status"] = response.status;
    entry["code"] = call.code;
    entry["auth"] = call.auth.result;
    entry["scheme"] = call.auth.scheme;
    entry["token"] = call.auth.token;
    entry["key_id"] = call.auth.key_id;
    entry["resource"] = RedactResource(call.resource);
    entry["fault"] = fault ? fault->text : std::string();
    entry["request_id"] = call.request_id;
    entry["connection"] = Json::Value::UInt64(request.connection);
    entry["tls"] = request.tls;
    entry["connection_request"] = Json::Value::UInt64(request.on_connection);
    log_.Add(entry);
    return std::move(call.response);
}

void Service::Dispatch(Call &call, BodySink &body) {
    const std::string &method = call.request.method;
    // Only the objects of a public-read bucket may be read without a signature.
    bool anonymous_read = (method == "GET" || method == "HEAD") && !call.bucket.empty() &&
                          !call.key.empty() && auth_.public_read.count(call.bucket) != 0;
    std::string sent_path = call.request.target.substr(0, call.request.target.find('?'));
    if (sent_path.empty() || sent_path[0] != '/') sent_path.insert(0, "/");
    SignedResources resources{call.resource,
                              CanonicalResource(call.bucket, sent_path, call.target.query),
                              call.bucket, call.key, call.target.query};
    call.auth = Authenticate(auth_, method, call.request.headers, resources, anonymous_read,
                             std::time(nullptr) + auth_.clock_ahead_seconds);
    if (!call.auth.resource.empty()) call.resource = call.auth.resource;
    if (call.auth.status != 0)
        return Fail(call, call.auth.status, call.auth.code, call.auth.message);

    bool too_large =
        body.overflowed() || (CarriesObject(call.request, call.target) &&
                              std::max(call.declared_length, body.size()) > kMaxObjectSize);
    if (too_large)
        return Fail(call, 400, "EntityTooLarge",
                    "Your proposed upload exceeds the maximum allowed size.");
    std::string content_md5 = HeaderValue(call.request.headers, "Content-MD5");
    if (!content_md5.empty()) {
        std::string digest;
        if (!Base64Decode(content_md5, &digest) || digest != body.md5())
            return Fail(call, 400, "InvalidDigest",
                        "The Content-MD5 you specified did not match what we received.");
    }
    if (call.bucket.empty()) return ServiceLevel(call);
    if (call.key.size() > kMaxKeyLength)
        return Fail(call, 400, "InvalidObjectName", "Your key is too long.");
    bool creating_bucket = method == "PUT" && call.key.empty();
    if (!creating_bucket && !store_.HasBucket(call.bucket))
        return Fail(call, 404, "NoSuchBucket", "The specified bucket does not exist.");
    if (call.key.empty()) return BucketLevel(call, body);
    ObjectLevel(call, body);
}

void Service::ServiceLevel(Call &call) {
    if (call.request.method != "GET" || call.target.path != "/")
        return Fail(call, 405, "MethodNotAllowed",
                    "The specified method is not allowed against this resource.");
    call.response.headers.emplace_back("Content-Type", "application/xml");
    call.response.body = BucketListDocument(store_.Buckets(), endpoint_);
}

void Service::BucketLevel(Call &call, BodySink &body) {
    const std::string &method = call.request.method;
    const Query &query = call.target.query;
    if (method == "GET") {
        ListParams params;
        params.prefix = query.Get("prefix");
        params.delimiter = query.Get("delimiter");
        params.marker = query.Get("marker");
        params.max_keys = kDefaultListKeys;
        if (query.Has("max-keys")) {
            long max_keys = 0;
            if (!ParseCount(query.Get("max-keys"), &max_keys) || max_keys < 1 ||
                max_keys > kMaxListKeys)
                return Fail(call, 400, "InvalidArgument",
                            "Argument max-keys must be between 1 and 1000.");
            params.max_keys = static_cast<int>(max_keys);
        }
        call.response.headers.emplace_back("Content-Type", "application/xml");
        call.response.body =
            ListBucketDocument(call.bucket, params, store_.List(call.bucket, params));
        return;
    }
    if (method == "PUT") {
        if (!store_.CreateBucket(call.bucket))
            return Fail(call, 409, "BucketAlreadyExists",
                        "The requested bucket name is not available.");
        return;
    }
    if (method == "POST" && query.Has("delete")) {
        DeleteRequest request;
        if (!ParseDeleteBody(body.text(), &request))
            return Fail(call, 400, "MalformedXML",
                        "The XML you provided was not well-formed or did not validate against our "
                        "published schema.");
        if (request.keys.size() > kMaxDeleteKeys)
            return Fail(call, 400, "MalformedXML",
                        "The number of objects to delete in one request exceeds 1000.");
        for (const auto &key : request.keys)
            if (key.size() > kMaxKeyLength)
                return Fail(call, 400, "InvalidObjectName", "Your key is too long.");
        for (const auto &key : request.keys) store_.DeleteObject(call.bucket, key);
        call.response.headers.emplace_back("Content-Type", "application/xml");
        call.response.body = DeleteResultDocument(request.quiet, request.keys);
        return;
    }
    Fail(call, 405, "MethodNotAllowed",
         "The specified method is not allowed against this resource.");
}

void Service::ObjectLevel(Call &call, BodySink &body) {
    const std::string &method = call.request.method;
    const Query &query = call.target.query;
    if (method == "PUT" && (query.Has("partNumber") || query.Has("uploadId"))) {
        long number = 0;
        if (!ParseCount(query.Get("partNumber"), &number) || number < 1 || number > kMaxPartNumber)
            return Fail(call, 400, "InvalidArgument",
                        "Part number must be an integer between 1 and 10000, inclusive.");
        std::string etag;
        StoreError error = store_.UploadPart(query.Get("uploadId"), call.bucket, call.key,
                                             static_cast<int>(number), body, &etag);
        if (error.status) return Fail(call, error.status, error.code, error.message);
        call.response.headers.emplace_back("ETag", etag);
        return;
    }
    if (method == "PUT") {
        std::string content_type = HeaderValue(call.request.headers, "Content-Type");
        std::string etag =
            store_.PutObject(call.bucket, call.key, body,
                             content_type.empty() ? "application/octet-stream" : content_type);
        call.response.headers.emplace_back("ETag", etag);
        return;
    }
    if (method == "POST" && query.Has("uploads")) {
        call.response.headers.emplace_back("Content-Type", "application/xml");
        call.response.body = InitiateUploadDocument(call.bucket, call.key,
                                                    store_.InitiateUpload(call.bucket, call.key));
        return;
    }
    if (method == "POST" && query.Has("uploadId")) {
        std::vector<CompletedPart> parts;
        if (!ParseCompleteBody(body.text(), &parts))
            return Fail(call, 400, "MalformedXML",
                        "The XML you provided was not well-formed or did not validate against our "
                        "published schema.");
        std::string etag;
        StoreError error =
            store_.CompleteUpload(query.Get("uploadId"), call.bucket, call.key, parts, &etag);
        if (error.status) return Fail(call, error.status, error.code, error.message);
        call.response.headers.emplace_back("Content-Type", "application/xml");
        call.response.headers.emplace_back("ETag", etag);
        std::string location =
            "http://" + call.bucket + "." + endpoint_ + "/" + PercentEncode(call.key, true);
        call.response.body = CompleteUploadDocument(location, call.bucket, call.key, etag);
        return;
    }
    if (method == "DELETE" && query.Has("uploadId")) {
        if (!store_.AbortUpload(query.Get("uploadId"), call.bucket, call.key))
            return Fail(call, 404, "NoSuchUpload", "The specified upload does not exist.");
        call.response.status = 204;
        return;
    }
    if (method == "DELETE") {
        store_.DeleteObject(call.bucket, call.key);
        call.response.status = 204;
        return;
    }
    if (method == "GET" || method == "HEAD") return GetObject(call);
    Fail(call, 405, "MethodNotAllowed",
         "The specified method is not allowed against this resource.");
}

void Service::GetObject(Call &call) {
    std::optional<Object> object = store_.GetObject(call.bucket, call.key);
    if (!object) return Fail(call, 404, "NoSuchKey", "The specified key does not exist.");
    if (!object->HasBody() && object->size > 0 && call.request.method == "GET")
        return Fail(call, 501, "NotImplemented",
                    "This service keeps no object bodies in discard storage.");
    Response &response = call.response;
    response.offset = 0;
    response.length = object->size;
    // "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is ignored.
    std::string range = HeaderValue(call.request.headers, "Range");
    if (range.compare(0, 6, "bytes=") == 0 && range.find(',') == std::string::npos) {
        std::string bounds = range.substr(6);
        size_t dash = bounds.find('-');
        std::uint64_t first = 0, last = 0;
        bool valid = dash != std::string::npos;
        if (valid && dash == 0) {
            valid = ParseUnsigned(bounds.substr(1), &last) && last > 0;
            if (valid) {
                first = last >= object->size ? 0 : object->size - last;
                last = object->size ? object->size - 1 : 0;
            }
        } else if (valid) {
            valid = ParseUnsigned(bounds.substr(0, dash), &first);
            if (valid && dash + 1 < bounds.size())
                valid = ParseUnsigned(bounds.substr(dash + 1), &last) && last >= first;
            else
                last = object->size ? object->size - 1 : 0;
            if (last >= object->size && object->size) last = object->size - 1;
        }
        if (valid && first >= object->size)
            return Fail(call, 416, "InvalidRange", "The requested range cannot be satisfied.");
        if (valid) {
            response.status = 206;
            response.offset = first;
            response.length = last - first + 1;
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                               std::to_string(last) + "/" +
                                                               std::to_string(object->size));
        }
    }
    response.headers.emplace_back("Content-Type", object->content_type);
    response.headers.emplace_back("ETag", object->etag);
    response.headers.emplace_back("Last-Modified", FormatHttpDate(object->modified));
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("x-oss-object-type", "Normal");
    response.data = object->data;
    response.file = object->file;
    if (!response.data && response.file.empty())
        response.data = std::make_shared<const std::string>();
}

}  // namespace osslocal
