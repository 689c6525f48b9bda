#pragma once
// The engine's counts (common/RunCounts.h) and the alerts' states as Prometheus metric families, read
// afresh at every scrape.
#include <string>
#include <vector>

namespace prometheus {
struct MetricFamily;
}

namespace velbrin::metrics {

// Every family, from one snapshot of the counts.
std::vector<prometheus::MetricFamily> CollectCounts();
// The families in the text format, as the server answers a scrape.
std::string ScrapeText();

}  // namespace velbrin::metrics
