#include "rest/oss_api.h"

COssApi::COssApi(const std::string &, const std::string &, std::shared_ptr<const std::string> host)
    : host_(std::move(host)) {}

COssApi::~COssApi() = default;
