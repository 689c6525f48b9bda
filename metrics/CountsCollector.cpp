/*
 * Turns one snapshot of RunCounts and the active alerts into Prometheus metric families for each
 * account. Accounts come from both sources, and each one's loops, bids, requests, balance,
 * sign-ins, alerts and keywords become samples labelled with "account". Families collects samples
 * under their family name, creating a family on its first sample. Its take() hands the finished
 * list to the caller, such as ScrapeText's serializer.
 */
#include "metrics/CountsCollector.h"

#include "common/Alerts.h"
#include "common/RunCounts.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <limits>
#include <set>

namespace velbrin::metrics {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Every kind an alert may have, so that a kind never raised shows 0 rather than nothing.
constexpr AlertKind kAlertKinds[] = {
    AlertKind::CaptchaPause, AlertKind::SignInWaiting, AlertKind::RefreshFailed, AlertKind::BalanceFloor,
    AlertKind::BzLeftOff,    AlertKind::LoopRestarts,  AlertKind::BidsRefused,   AlertKind::ReleaseRefused};

// The families by name, each built as its samples come.
class Families {
  public:
    // The account label always comes first, then the extra labels. Only counter and gauge values
    // are set here, so a histogram family must be filled through family() instead.
    void add(const std::string& name, MetricType type, const std::string& help, ClientMetric::Label account,
             std::vector<ClientMetric::Label> more, double value) {
        ClientMetric m;
        m.label.push_back(std::move(account));
        for (auto& l : more) m.label.push_back(std::move(l));
        if (type == MetricType::Counter)
            m.counter.value = value;
        else
            m.gauge.value = value;
        family(name, type, help).metric.push_back(std::move(m));
    }
    // Finds the family by a linear scan over names. The type and help of the first call win for
    // all later samples of that name.
    MetricFamily& family(const std::string& name, MetricType type, const std::string& help) {
        for (auto& f : families_)
            if (f.name == name) return f;
        families_.push_back({name, help, type, {}});
        return families_.back();
    }
    // Moves the families out, leaving this collector empty.
    std::vector<MetricFamily> take() { return std::move(families_); }

  private:
    std::vector<MetricFamily> families_;
};

// Prometheus buckets are cumulative. Per-bucket counts 2, 3, 1 become 2, 5, 6. The +Inf bucket is
// the total count, which also covers requests above the last bound.
ClientMetric::Histogram RequestHistogram(const RequestTimes& t) {
    ClientMetric::Histogram h;
    h.sample_count = t.count;
    h.sample_sum = t.sumSeconds;
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kRequestSecondsBounds.size(); ++i) {
        cumulative += t.buckets[i];
        h.bucket.push_back({cumulative, kRequestSecondsBounds[i]});
    }
    h.bucket.push_back({t.count, std::numeric_limits<double>::infinity()});
    return h;
}

}  // namespace

std::vector<MetricFamily> CollectCounts() {
    const auto counts = RunCounts::instance().snapshot();
    const auto alerts = AlertSource::instance().active();
    // A std::set removes duplicates and orders the accounts, so every scrape lists accounts in the
    // same order.
    std::set<QString> accounts;
    for (const auto& [account, c] : counts) accounts.insert(account);
    // An account with a raised alert but no counts still gets every family, with zero or default
    // values.
    for (const auto& [kind, account] : alerts) accounts.insert(account);

    Families f;
    constexpr auto counter = MetricType::Counter;
    constexpr auto gauge = MetricType::Gauge;
    for (const QString& name : accounts) {
        const ClientMetric::Label account{"account", Utf8(name)};
        const auto found = counts.find(name);
        // A missing account falls back to default-constructed counts rather than being skipped.
        const AccountCounts c = found != counts.end() ? found->second : AccountCounts{};
        for (const auto& [loopName, l] : c.loops) {
            const std::vector<ClientMetric::Label> loop{{"loop", Utf8(loopName)}};
            f.add("velbrin5_loop_running", gauge, "1 while the loop's thread runs, 0 once it has stopped.",
                  account, loop, l.running ? 1 : 0);
            f.add("velbrin5_loop_passes_total", counter, "Passes of the loop over its whole table.", account,
                  loop, static_cast<double>(l.passes));
            // The end timestamp is emitted only once a whole pass has ended, while the duration is
            // emitted always.
            if (l.lastPassEndMs)
                f.add("velbrin5_loop_last_pass_end_timestamp_seconds", gauge,
                      "When the loop's last whole pass ended (Unix time).", account, loop,
                      static_cast<double>(*l.lastPassEndMs) / 1000.0);
            f.add("velbrin5_loop_last_pass_duration_seconds", gauge, "How long the loop's last pass took.",
                  account, loop, static_cast<double>(l.lastPassMs) / 1000.0);
            f.add("velbrin5_loop_wait_seconds", gauge, "The loop's wait after a pass, as set.", account, loop,
                  l.waitSeconds);
            f.add("velbrin5_keywords_checked", gauge, "Keywords whose rank the loop's last pass read.",
                  account, loop, l.checked);
            f.add("velbrin5_keywords_at_target", gauge,
                  "Keywords the loop's last pass found at their target rank.", account, loop, l.atTarget);
        }
        f.add("velbrin5_bids_sent_total", counter, "Bids sent to the ad centre.", account, {},
              static_cast<double>(c.bidsSent));
        f.add("velbrin5_bids_changed_total", counter,
              "Bids the ad centre took that changed the keyword's bid.", account, {},
              static_cast<double>(c.bidsChanged));
        // Answers with status 429 are summed into one rate-limited counter per account instead of
        // their own requests_total series.
        double throttled = 0;
        for (const auto& [key, n] : c.requests) {
            // A status of zero or below means no answer and is labelled "none".
            if (key.second == 429) {
                throttled += static_cast<double>(n);
                continue;
            }
            f.add("velbrin5_requests_total", counter,
                  "Requests by kind and answer status (\"none\": no answer; 429 apart).", account,
                  {{"kind", Utf8(key.first)},
                   {"status", key.second > 0 ? std::to_string(key.second) : std::string("none")}},
                  static_cast<double>(n));
        }
        f.add("velbrin5_requests_rate_limited_total", counter, "Requests the ad centre refused with 429.",
              account, {}, throttled);
        {
            // The histogram goes straight through family(), because add() can only set counter or
            // gauge values.
            ClientMetric m;
            m.label.push_back(account);
            m.histogram = RequestHistogram(c.requestTimes);
            f.family("velbrin5_request_duration_seconds", MetricType::Histogram,
                     "Time from sending a request to its whole answer.")
                .metric.push_back(std::move(m));
        }
        // The budget gauge appears only while a budget is set for the account.
        if (const auto budget = RunCounts::instance().budget(name))
            f.add("velbrin5_request_budget_per_second", gauge, "The request budget in force.", account, {},
                  *budget);
        if (c.balance)
            f.add("velbrin5_balance_won", gauge, "The balance last read.", account, {},
                  static_cast<double>(*c.balance));
        f.add("velbrin5_balance_reads_total", counter, "Balance reads.", account, {},
              static_cast<double>(c.balanceReads));
        f.add("velbrin5_balance_read_failures_total", counter, "Balance reads that gave no balance.", account,
              {}, static_cast<double>(c.balanceFailures));
        f.add("velbrin5_sign_ins_total", counter, "Sign-ins tried.", account, {},
              static_cast<double>(c.signIns));
        f.add("velbrin5_sign_in_failures_total", counter, "Sign-ins that ended without a session.", account,
              {}, static_cast<double>(c.signInFailures));
        if (c.journalSize)
            f.add("velbrin5_bz_journal_keywords", gauge,
                  "Keywords the program switched off and has not yet seen on again.", account, {},
                  *c.journalSize);
        // Every kind is emitted for every account, as 1 when an alert of that kind and account is
        // active and 0 otherwise.
        for (const AlertKind kind : kAlertKinds) {
            bool raised = false;
            for (const auto& a : alerts) raised = raised || (a.first == kind && a.second == name);
            f.add("velbrin5_alert_raised", gauge, "1 while an alert of the kind is raised and not resolved.",
                  account, {{"kind", Utf8(AlertKindName(kind))}}, raised ? 1 : 0);
        }
        for (const auto& [id, k] : c.keywords) {
            const std::vector<ClientMetric::Label> keyword{{"keyword_id", Utf8(id)}};
            // A negative rank leaves out the rank sample, while the target and known bid are still
            // emitted.
            if (k.rank >= 0)
                f.add("velbrin5_keyword_rank", gauge, "The keyword's rank at its last check (0: not shown).",
                      account, keyword, k.rank);
            f.add("velbrin5_keyword_target_rank", gauge, "The keyword's target rank.", account, keyword,
                  k.target);
            if (k.bid)
                f.add("velbrin5_keyword_bid_won", gauge, "The keyword's bid at its last check.", account,
                      keyword, static_cast<double>(*k.bid));
        }
    }
    return f.take();
}

std::string ScrapeText() {
    // Serializes a fresh collection, so each call reflects the counts at that moment.
    return prometheus::TextSerializer().Serialize(CollectCounts());
}

}  // namespace velbrin::metrics
