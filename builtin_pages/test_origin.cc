#include "builtin_pages/test_origin.h"

namespace client {
namespace test_runner {

const char TestOrigin[] = "http://tests/";

std::string GetTestURL(const std::string& path) {
  return TestOrigin + path;
}

}  // namespace test_runner
}  // namespace client
