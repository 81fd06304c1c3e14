#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/service_settings.h"
#include "http/http.h"
#include "support/test_fronts.h"

// A front that records what the REST layer hands it, as the call of the
// verb the request amounts to (address, body or file, ...), and answers only
// when the test says so, with the head and body the test scripts.
class FakeHttp : public CHttp {
public:
    struct Sent {
        std::string method;
        std::string address;
        std::string bodyOrFile;
        std::string contentType;
        bool isData = false;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        ResponseCallback callback;
    };

    // Requests name buckets of `endpoint`.
    explicit FakeHttp(const std::string &endpoint = DefaultEndpoint())
        : CHttp(TestSettings(endpoint), nullptr) {}

    void Send(const HttpRequest &request, ResponseCallback callback) override {
        std::string address = RequestAddress(request, settings().endpoint);
        const RequestBody &body = request.body;
        const std::string &bodyOrFile = body.IsFile() ? body.file->path() : body.bytes;
        if (request.verb == "GET") {
            Get(address, std::move(callback));
        } else if (request.verb == "POST") {
            Post(address, bodyOrFile, std::move(callback), !body.IsFile());
        } else {
            Put(address, bodyOrFile, request.contentType, std::move(callback), !body.IsFile(),
                body.IsFile() ? body.file->offset() : 0,
                body.IsFile() ? body.file->requestedLength() : 0);
        }
    }

    void Get(const std::string &address, ResponseCallback callback) override {
        Record("GET", address, "", "", std::move(callback), false, 0, 0);
    }
    void Delete(const std::string &address, ResponseCallback callback) override {
        Record("DELETE", address, "", "", std::move(callback), false, 0, 0);
    }
    void Post(const std::string &address, const std::string &bodyOrFile, ResponseCallback callback,
              bool isData) override {
        Record("POST", address, bodyOrFile, "", std::move(callback), isData, 0, 0);
    }
    void Put(const std::string &address, const std::string &bodyOrFile,
             const std::string &contentType, ResponseCallback callback, bool isData,
             std::uint64_t offset, std::uint64_t length) override {
        Record("PUT", address, bodyOrFile, contentType, std::move(callback), isData, offset,
               length);
    }
    void Request(const std::string &method, const std::string &address,
                 const std::string &bodyOrFile, const std::string &contentType,
                 ResponseCallback callback, bool isData, std::uint64_t offset,
                 std::uint64_t length) override {
        Record(method, address, bodyOrFile, contentType, std::move(callback), isData, offset,
               length);
    }

    // Answers request `index` as the front would: a status (or "-1") with
    // extra header lines, and a body buffer ending in a zero byte (or none).
    void Answer(std::size_t index, const std::string &status, const std::string *body,
                HeaderMap headers = {}) {
        headers["responeCode"] = status;
        std::unique_ptr<char[]> buffer;
        std::size_t length = 0;
        if (body) {
            length = body->size();
            buffer.reset(new char[length + 1]);
            std::memcpy(buffer.get(), body->data(), length);
            buffer[length] = '\0';
        }
        ResponseCallback callback = std::move(sent.at(index).callback);
        callback(headers, std::move(buffer), length);
    }
    void Answer(std::size_t index, const std::string &status, const std::string &body,
                HeaderMap headers = {}) {
        Answer(index, status, &body, std::move(headers));
    }
    void Fail(std::size_t index) { Answer(index, "-1", nullptr); }

    std::vector<Sent> sent;

private:
    void Record(const std::string &method, const std::string &address,
                const std::string &bodyOrFile, const std::string &contentType,
                ResponseCallback callback, bool isData, std::uint64_t offset,
                std::uint64_t length) {
        sent.push_back(Sent{method, address, bodyOrFile, contentType, isData, offset, length,
                            std::move(callback)});
    }
};
