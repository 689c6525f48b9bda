#pragma once
// The answer a route gives, and small helpers to build one. The request side is RecordedRequest.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "sandbox/Sandbox.h"

namespace velbrin::sandbox {

struct Response {
    int status = 200;
    std::string reason;                                        // "" = the standard phrase of the status
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
    std::string body;
    bool drop = false;  // close the connection without answering
    // How the body goes on the wire (downloads): without Content-Length, ended by closing the
    // connection; cut after this many bytes while the full length is announced; in pieces of
    // paceBytes with a pause of paceMs after each.
    bool withoutLength = false;
    std::size_t cutAfter = std::string::npos;
    std::size_t paceBytes = 16 * 1024;
    int paceMs = 0;
};

// The standard reason phrase of an HTTP status ("Unauthorized" for 401).
const char* ReasonPhrase(int status);

Response JsonResponse(const nlohmann::ordered_json& value, int status = 200);
Response TextResponse(std::string body, std::string contentType = "text/plain; charset=utf-8",
                      int status = 200);
// An error object as the ad centre sends it, with its status.
Response ErrorResponse(int status, const std::string& code, const std::string& message);

// Percent-decoding of a query value ('+' is a blank) or, with plusIsBlank false, of a path segment.
std::string PercentDecode(const std::string& text, bool plusIsBlank = true);
// The decoded value of the first query parameter with this name, or nullopt.
std::optional<std::string> QueryParam(const std::string& query, const std::string& name);

}  // namespace velbrin::sandbox
