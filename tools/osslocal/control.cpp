#include "control.h"

#include <chrono>
#include <cstdlib>

#include <json/json.h>

#include "url.h"

namespace osslocal {
namespace {

Response Text(int status, std::string body) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(body);
    return response;
}

// Splits "/<first>/<rest>" of the raw target, each part decoded.
bool Split(const std::string &raw, const std::string &root, std::string *first, std::string *rest) {
    std::string path = raw.substr(0, raw.find('?'));
    if (path.compare(0, root.size(), root) != 0) return false;
    std::string tail = path.substr(root.size());
    size_t slash = tail.find('/');
    *first = PercentDecode(tail.substr(0, slash));
    *rest = slash == std::string::npos ? std::string() : PercentDecode(tail.substr(slash + 1));
    return !first->empty();
}

}  // namespace

Control::Control(Store &store, Faults &faults, RequestLog &log)
    : store_(store), faults_(faults), log_(log) {}

std::unique_ptr<BodySink> Control::SinkFor(const Request &) {
    return std::make_unique<BodySink>(BodySink::Keep::kMemory, "", UINT64_MAX);
}

Response Control::Handle(const Request &request, BodySink &body) {
    const std::string &method = request.method;
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::string bucket, key;
    if (path == "/requests") {
        if (method == "GET") {
            Query query = ParseTarget(request.target).query;
            if (query.Has("at_least")) {
                std::size_t count = std::strtoull(query.Get("at_least").c_str(), nullptr, 10);
                std::chrono::milliseconds limit(
                    std::strtoll(query.Get("wait_ms").c_str(), nullptr, 10));
                if (!log_.WaitForCount(count, limit)) return Text(408, log_.Lines());
            }
            return Text(200, log_.Lines());
        }
        if (method == "DELETE") {
            log_.Clear();
            return Text(200, "");
        }
    } else if (path == "/faults") {
        if (method == "GET") return Text(200, faults_.Describe());
        if (method == "DELETE") {
            faults_.Clear();
            return Text(200, "");
        }
        if (method == "POST") {
            FaultRule rule;
            std::string error;
            if (!ParseFaultRule(body.text(), &rule, &error)) return Text(400, error + "\n");
            return Text(200, std::to_string(faults_.Add(rule)) + "\n");
        }
    } else if (Split(request.target, "/buckets/", &bucket, &key) && key.empty()) {
        if (method == "PUT") {
            store_.CreateBucket(bucket);
            return Text(200, "");
        }
    } else if (Split(request.target, "/keys/", &bucket, &key) && key.empty()) {
        if (method == "GET") {
            if (!store_.HasBucket(bucket)) return Text(404, "no such bucket\n");
            Json::Value keys(Json::arrayValue);
            for (const auto &k : store_.Keys(bucket)) keys.append(k);
            return Text(200, JsonLine(keys));
        }
    } else if (Split(request.target, "/objects/", &bucket, &key) && !key.empty()) {
        if (method == "PUT") {
            if (!store_.HasBucket(bucket)) return Text(404, "no such bucket\n");
            std::unique_ptr<BodySink> copy = store_.NewObjectSink();
            copy->Write(body.text().data(), body.text().size());
            copy->Finish();
            Response response = Text(200, "");
            response.headers.emplace_back(
                "ETag", store_.PutObject(bucket, key, *copy, "application/octet-stream"));
            return response;
        }
        if (method == "GET" || method == "HEAD") {
            std::optional<Object> object = store_.GetObject(bucket, key);
            if (!object) return Text(404, "no such object\n");
            Response response = Text(200, "");
            response.headers.emplace_back("ETag", object->etag);
            response.headers.emplace_back("x-osslocal-size", std::to_string(object->size));
            if (method == "HEAD" || !object->HasBody()) {
                if (method == "GET") return Text(409, "object body not kept\n");
                response.head_only = true;
                return response;
            }
            response.data = object->data;
            response.file = object->file;
            response.length = object->size;
            return response;
        }
    }
    return Text(404, "unknown control request\n");
}

}  // namespace osslocal
