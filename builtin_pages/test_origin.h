// The internal origin under which the built-in test pages live: an HTTP URL
// whose host is a single label, so it never reaches a real name server.
#pragma once

#include <string>

namespace client {
namespace test_runner {

// With its trailing slash.
extern const char TestOrigin[];

// TestOrigin followed by `path`.
std::string GetTestURL(const std::string& path);

}  // namespace test_runner
}  // namespace client
