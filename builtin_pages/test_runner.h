// Helpers of the built-in test pages that the error page and the request
// test share.
#pragma once

#include <string>

namespace client {
namespace test_runner {

// "data:" + MIME type + ";base64," + the Base64 of `data`, escaped as a
// query value (so +, / and = appear as %2B, %2F and %3D).
std::string MakeDataUri(const std::string& data, const std::string& mime_type);

// The engine's name of a net error code ("ERR_NAME_NOT_RESOLVED"), or
// "UNKNOWN" for a code not in the table.
std::string ErrorCodeName(int code);

}  // namespace test_runner
}  // namespace client
