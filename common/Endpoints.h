#pragma once
// Base addresses of the outside services, read from the INI settings file with the real services as
// defaults; a sandbox address replaces all of them.
#include <QString>

namespace velbrin {

struct Endpoints {
    QString AdCenterHomeUrl = QStringLiteral("https://searchad.naver.com");
    QString AdManageApiBase = QStringLiteral("https://manage.searchad.naver.com");
    QString AdAuthApiBase = QStringLiteral("https://atower.searchad.naver.com");
    QString AdGatewayApiBase = QStringLiteral("https://gw.searchad.naver.com");
    QString MemberLoginUrl = QStringLiteral("https://nid.naver.com/nidlogin.login");
    QString VendorNewsUrl = QStringLiteral("http://velbrin.co.kr/news.json");
    QString VendorVersionInfoUrl = QStringLiteral("http://velbrin.co.kr/ver_info_new5.php");
    QString VendorRegionCodeUrl = QStringLiteral("http://velbrin.co.kr/region");
    QString CaFile;  // extra trusted CA (the sandbox's test CA); empty: system roots only
    int ConnectTimeoutSeconds = 30;
    // [Network] ReuseConnections: each thread keeps one connection per host for the ad-centre requests
    // instead of a fresh one per call.
    bool ReuseConnections = false;
    // [Network] RequestsPerSecond: the calls per second the process makes for one customer (0: no
    // budget). The ad centre answers 429 past about 15 to 30 a second, counted together with the
    // advertiser's own use of its web pages and any other copy of the program on the account: 10 leaves a
    // third of the lowest published limit to them.
    double RequestsPerSecond = 10;
    // [Network] Concurrency: how many keywords of a pass have their rank checks asked at once, ahead of
    // the row being decided (1: one keyword after another; at most kMaxConcurrency). The budget above
    // stays the limit: the checks asked ahead take their turns from it like any other call.
    int Concurrency = 1;
    static constexpr int kMaxConcurrency = 32;
    // [Network] BatchBids: a pass gathers the bids of the rows whose ranks it knows and sends them in one
    // keywords update of up to 100 (off: each bid alone, right after its row's check).
    bool BatchBids = false;

    // Every address pointed at one sandbox base ("http://127.0.0.1:PORT").
    static Endpoints ForSandbox(const QString& base);
    // Reads the [Endpoints] and [Network] groups of the INI file, writing the defaults into a file that
    // lacks them.
    static Endpoints Load(const QString& iniPath);
};

// The addresses in use, set once at start-up (and by tests).
Endpoints CurrentEndpoints();
void SetCurrentEndpoints(const Endpoints& endpoints);

}  // namespace velbrin
