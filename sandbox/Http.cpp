/*
 * Helpers shared by the sandbox's routes: header lookup on a recorded request, HTTP reason
 * phrases, builders for JSON, text and ad-centre error answers, and query-string parsing.
 * QueryParam splits the query on '&' and '=' and runs PercentDecode on each key and value, so an
 * encoded name matches its decoded form.
 */
#include "sandbox/Http.h"

#include <strings.h>
#include <algorithm>
#include <cctype>

namespace velbrin::sandbox {

// Names compare without regard to case, and the first match wins, so a repeated header gives its
// earliest value.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

// Keeps the received order and any duplicates, one "Name: value" line per header.
std::vector<std::string> RecordedRequest::headerLines() const {
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& [key, value] : headers) lines.push_back(key + ": " + value);
    return lines;
}

// Any status not listed gives "Unknown"; the listener uses this phrase only when a response sets
// no reason of its own.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown";
    }
}

Response JsonResponse(const nlohmann::ordered_json& value, int status) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json;charset=UTF-8");
    // dump() without an indent writes compact JSON on one line.
    r.body = value.dump();
    return r;
}

Response TextResponse(std::string body, std::string contentType, int status) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
}

Response ErrorResponse(int status, const std::string& code, const std::string& message) {
    // The status goes both into the JSON object and onto the HTTP status line.
    nlohmann::ordered_json error = {{"status", status}, {"code", code}, {"message", message}};
    return JsonResponse(error, status);
}

std::string PercentDecode(const std::string& text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsBlank) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> QueryParam(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    // The test is <=, so a part after a trailing '&' is still checked; after the last part start
    // becomes size + 1 and the loop ends. For "x=1&y=a%20b" and name "y", the first part fails and
    // the second gives "a b".
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        const std::size_t eq = part.find('=');
        const std::string key = PercentDecode(part.substr(0, eq));
        // A key with no '=' counts as present with an empty value, not as nullopt.
        if (key == name) return eq == std::string::npos ? std::string() : PercentDecode(part.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace velbrin::sandbox
