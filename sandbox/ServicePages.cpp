/*
 * Answers the sandbox's fixed side paths: transport test helpers under /test/ and the vendor's
 * news, region, version and release endpoints. ServicePage and ReleasePage each match the request
 * path against their own list and return nullopt for any other path, so a caller can try them in
 * turn and fall through to its other handlers. ServicePage needs only the request. ReleasePage
 * also takes the base URL and the Release settings, which choose the answer text, the download's
 * pacing and truncation, and how the signature is made.
 */
#include "sandbox/ServicePages.h"

#include <iconv.h>

#include <cstdlib>

namespace velbrin::sandbox {

using nlohmann::ordered_json;

namespace {

// UTF-8 text in EUC-KR bytes; "" when the conversion is not available.
std::string ToEucKr(const std::string& utf8) {
    // Each call opens and closes its own converter; on a platform without EUC-KR, iconv_open fails
    // and the caller gets an empty string.
    iconv_t cd = iconv_open("EUC-KR", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Korean syllables take three bytes in UTF-8 and two in EUC-KR, so twice the input plus slack
    // leaves room to spare. outLeft then tells how much went unused, and the resize at the end
    // drops that tail.
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // One character that cannot be converted fails the whole call, so the result is never a
    // partial string.
    if (rc == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

Response Page(const std::string& title, const std::string& text) {
    return TextResponse("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" + title +
                            "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n",
                        "text/html; charset=utf-8");
}

Response Redirect(const RecordedRequest& req) {
    const std::string to = QueryParam(req.query, "to").value_or("/test/echo");
    // Only paths on this server, or another sandbox on loopback (over plain http: a downgrade for the
    // client to refuse; over https: another host for a request with a body): the redirect must not send
    // a client anywhere else.
    const bool loopback = to.rfind("http://127.0.0.1:", 0) == 0 || to.rfind("https://127.0.0.1:", 0) == 0 ||
                          to.rfind("https://localhost:", 0) == 0;
    // rfind at position 0 is a prefix test. For example, "/test/echo" passes, while "", "test",
    // "//host" and "/\host" are refused, because a client would read a leading double slash or
    // slash-backslash as another host.
    if (!loopback && (to.empty() || to[0] != '/' || (to.size() > 1 && (to[1] == '/' || to[1] == '\\'))))
        return ErrorResponse(400, "INVALID_PARAMETER", "to must be a path on this server");
    const int status = std::atoi(QueryParam(req.query, "status").value_or("302").c_str());
    Response r = TextResponse("redirecting\n");
    // Only the listed redirect codes are kept. Anything else becomes 302, including an absent or
    // non-numeric status that atoi turns into 0.
    r.status = (status == 301 || status == 303 || status == 307 || status == 308) ? status : 302;
    r.headers.emplace_back("Location", to);
    return r;
}

Response Echo(const RecordedRequest& req) {
    Response r;
    // The body comes back byte for byte under the request's own Content-Type. The method and
    // target travel in headers, so the body stays exactly as sent.
    r.headers.emplace_back("Content-Type", req.header("Content-Type").value_or("application/octet-stream"));
    r.headers.emplace_back("X-Echo-Method", req.method);
    r.headers.emplace_back("X-Echo-Target", req.target);
    r.body = req.body;
    return r;
}

Response EchoHeaders(const RecordedRequest& req) {
    ordered_json headers = ordered_json::array();
    // Each header becomes a [name, value] pair in an array rather than an object key, so header
    // order and repeated names both survive.
    for (const auto& [name, value] : req.headers) headers.push_back(ordered_json::array({name, value}));
    Response r = JsonResponse(
        ordered_json{{"method", req.method}, {"target", req.target}, {"tls", req.tls}, {"headers", headers}});
    return r;
}

}  // namespace

std::optional<Response> ServicePage(const RecordedRequest& req) {
    const std::string& p = req.path;

    // Transport test helpers.
    if (p == "/test/redirect") return Redirect(req);
    if (p == "/test/echo") return Echo(req);
    if (p == "/test/echo-headers") return EchoHeaders(req);
    if (p == "/test/utf8") return TextResponse(kKoreanTestText, "text/plain; charset=utf-8");
    // Sends the same UTF-8 bytes as /test/utf8, but with no charset parameter in the Content-Type.
    if (p == "/test/no-charset") return TextResponse(kKoreanTestText, "text/plain");
    if (p == "/test/euc-kr") {
        const std::string bytes = ToEucKr(kKoreanTestText);
        // An empty result from ToEucKr means the converter was missing or the conversion failed.
        if (bytes.empty()) return ErrorResponse(500, "NO_EUC_KR", "EUC-KR conversion is not available");
        return TextResponse(bytes, "text/plain; charset=euc-kr");
    }
    if (p.rfind("/test/status/", 0) == 0) {
        // 13 is the length of "/test/status/", so atoi reads what follows it. "/test/status/503"
        // gives 503, while a non-numeric tail gives 0 and takes the 400 branch below.
        const int status = std::atoi(p.c_str() + 13);
        if (status < 200 || status > 599) return ErrorResponse(400, "INVALID_PARAMETER", "status 200..599");
        return ErrorResponse(status, "TEST_STATUS", ReasonPhrase(status));
    }

    // The vendor's services.
    if (p == "/vendor/news")
        return JsonResponse(ordered_json::array({"[공지] 샌드박스 광고센터에 오신 것을 환영합니다.",
                                                 "[안내] 입찰 주기는 30초 이상을 권장합니다.",
                                                 "[업데이트] Velbrin5 24.1 버전이 배포되었습니다."}));
    if (p == "/vendor/region") return Page("지역 코드", "09680101 서울특별시 (기본값)");
    return std::nullopt;
}

std::optional<Response> ReleasePage(const RecordedRequest& req, const std::string& baseUrl,
                                    const Release& release) {
    const std::string& p = req.path;
    if (p == kVersionStatementPath) {
        // The statement needs both an expiry and a signing key; without either, the path answers
        // 404.
        if (release.statementExpires.empty() || release.signingKey.empty())
            return ErrorResponse(404, "NOT_FOUND", "No version statement is published");
        // A non-empty statementVersion lets the signed statement name a version other than the one
        // served.
        return TextResponse(VersionStatement(
            release.signingKey, release.statementVersion.empty() ? release.version : release.statementVersion,
            release.fileName, release.statementExpires));
    }
    if (p == kVersionAnswerPath)
        // The answer ends in a line break, as the vendor's service writes it.
        return TextResponse(release.answer.value_or(release.version + "|" + baseUrl + kReleaseDownloadPath +
                                                    "|" + release.fileName + "\n"));
    if (p == kReleaseDownloadPath) {
        Response r = TextResponse(release.program, "application/octet-stream");
        r.headers.emplace_back("Content-Disposition", "attachment; filename=\"Velbrin5\"");
        r.withoutLength = release.withoutLength;
        // A truncated release stops after half the program; for example, 1000 bytes give cutAfter
        // 500.
        if (release.truncated) r.cutAfter = release.program.size() / 2;
        r.paceMs = release.paceMs;
        r.paceBytes = release.paceBytes;
        return r;
    }
    if (p == kReleaseSignaturePath) {
        if (release.signingKey.empty()) return ErrorResponse(404, "NOT_FOUND", "No signature is published");
        std::string program = release.program;
        // Appending to a copy makes the published signature cover bytes other than the program
        // served, so it fails to verify against the download.
        if (release.badSignature) program += "tampered";
        // By default the statement of version, file name and SHA-256 is signed; bytesOnlySignature
        // signs the raw program bytes instead.
        const std::string signed_ = release.bytesOnlySignature
                                        ? program
                                        : ReleaseStatement(release.version, release.fileName, program);
        return TextResponse(SignEd25519(release.signingKey, signed_), "application/octet-stream");
    }
    return std::nullopt;
}

}  // namespace velbrin::sandbox
