#pragma once

#include <memory>
#include <string>

// REST client of the storage service: one member per request.
class COssApi {
public:
    // host: the service endpoint name, shared with the login context.
    COssApi(const std::string &accessKeyId, const std::string &accessKeySecret,
            std::shared_ptr<const std::string> host);
    virtual ~COssApi();

    COssApi(const COssApi &) = delete;
    COssApi &operator=(const COssApi &) = delete;

protected:
    std::shared_ptr<const std::string> host_;
};
