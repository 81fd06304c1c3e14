// A gtest fixture that runs a LocalService around each test.
//
//   class UploadTest : public ossbridge_e2e::LocalServiceTest {};
//   TEST_F(UploadTest, ...) { service().PutObject("bucket", "k", "v"); ... }
//
// Override Options() to change buckets, keys, storage mode or faults; by
// default the service has the BUCKETS given to ossbridge_e2e_test (private
// but for its PUBLIC_READ ones) and the key pair "test-id"/"test-secret".
// Tests through the exports that want a login use LoggedInTest
// (support/logged_in_test.h) instead.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "support/local_service.h"

namespace ossbridge_e2e {

#ifndef OSSBRIDGE_E2E_BUCKETS
#define OSSBRIDGE_E2E_BUCKETS ""
#endif
#ifndef OSSBRIDGE_E2E_PUBLIC_READ
#define OSSBRIDGE_E2E_PUBLIC_READ ""
#endif

inline ServiceOptions DefaultOptions() {
    ServiceOptions options;
    std::istringstream names(OSSBRIDGE_E2E_BUCKETS);
    std::string name;
    while (names >> name) options.buckets.push_back(name);
    std::istringstream public_names(OSSBRIDGE_E2E_PUBLIC_READ);
    while (public_names >> name) options.public_read.push_back(name);
    return options;
}

class LocalServiceTest : public ::testing::Test {
protected:
    virtual ServiceOptions Options() const { return DefaultOptions(); }

    void SetUp() override {
        service_ = std::make_unique<LocalService>(Options());
        std::string error;
        ASSERT_TRUE(service_->Start(&error)) << error;
    }

    void TearDown() override {
        std::string error;
        EXPECT_TRUE(service_->Stop(&error)) << error;
    }

    LocalService &service() { return *service_; }

private:
    std::unique_ptr<LocalService> service_;
};

}  // namespace ossbridge_e2e
