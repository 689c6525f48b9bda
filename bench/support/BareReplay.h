#pragma once
// The floor a client can reach: the requests a run sent, replayed one after another by a bare libcurl
// client against the same sandbox at the same latency, with the program's transport settings (HTTP/1.1,
// TLS 1.2 or later, verified peer and host, redirects followed) and the same header lines and bodies. By
// default each request gets a fresh handle, as the program's calls do; `keepConnection` replays them on
// one handle, the floor of [Network] ReuseConnections.
#include "sandbox/Sandbox.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <strings.h>
#include <chrono>
#include <string>
#include <vector>

namespace velbrin::bench {

namespace bare {

inline size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Lines libcurl writes itself from the request it is given.
inline bool SetByTheClient(const std::string& name) {
    for (const char* own : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Expect"})
        if (strcasecmp(name.c_str(), own) == 0) return true;
    return false;
}

// false when the request got no answer.
inline bool Send(CURL* curl, const std::string& base, const std::string& caFile,
                 const sandbox::RecordedRequest& r) {
    curl_easy_reset(curl);
    const std::string url = base + r.target;
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : r.headers)
        if (!SetByTheClient(name))
            headers = curl_slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    if (r.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return rc == CURLE_OK;
}

}  // namespace bare

// Seconds the bare client takes for the requests, in their order; negative when one got no answer.
inline double BareReplaySeconds(const std::vector<sandbox::RecordedRequest>& requests,
                                const std::string& base, const std::string& caFile = {},
                                bool keepConnection = false) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* kept = keepConnection ? curl_easy_init() : nullptr;
    bool answered = true;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& r : requests) {
        CURL* curl = kept ? kept : curl_easy_init();
        answered = bare::Send(curl, base, caFile, r) && answered;
        if (!kept) curl_easy_cleanup(curl);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (kept) curl_easy_cleanup(kept);
    return answered ? seconds : -1;
}

// Replays the last iteration's requests and reports the bare client's time per iteration (`bare_ms`,
// scaled to the iterations' mean request count) and how far the measured time stands over it.
inline void ReportOverBareReplay(benchmark::State& state, const std::vector<sandbox::RecordedRequest>& last,
                                 double requestsPerIteration, double measuredMs, const std::string& base,
                                 const std::string& caFile = {}, bool keepConnection = false) {
    if (last.empty()) return;
    const double seconds = BareReplaySeconds(last, base, caFile, keepConnection);
    if (seconds < 0) {
        state.SkipWithError("the bare replay got no answer");
        return;
    }
    const double bareMs = seconds * 1000.0 * requestsPerIteration / static_cast<double>(last.size());
    state.counters["bare_ms"] = bareMs;
    state.counters["over_bare_%"] = bareMs > 0 ? (measuredMs / bareMs - 1.0) * 100.0 : 0.0;
}

}  // namespace velbrin::bench
