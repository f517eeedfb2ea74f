/*
 * Passes each report on to the console and keeps one figure per benchmark, keyed by function name
 * and arguments, for the summary lines printed after the runs. Lookups of an unknown name return a
 * marker value instead of failing.
 */
#include "bench_report.h"

#include "platform/sys/system_info.h"

namespace tolvane::bench {

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
        std::string name = r.run_name.function_name;
        if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
        Figure& f = figures_[name];
        // A median replaces the figure of single runs and is not overwritten by them later; other
        // aggregates are skipped. A benchmark whose runs all failed keeps 0 ms, so Ran is false
        // for it.
        if (r.run_type == Run::RT_Aggregate) {
            if (r.aggregate_name != "median") continue;
            f.ms = r.GetAdjustedRealTime();
            f.median = true;
        } else if (!f.median && !r.error_occurred) {
            f.ms = r.GetAdjustedRealTime();  // in the run's unit: milliseconds
        } else {
            continue;
        }
        f.counters.clear();
        for (const auto& [counter, value] : r.counters) f.counters[counter] = value.value;
    }
}

double MedianReporter::Ms(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? 0 : it->second.ms;
}

double MedianReporter::Counter(const std::string& name, const std::string& counter) const {
    const auto it = figures_.find(name);
    if (it == figures_.end()) return -1;
    const auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? -1 : c->second;
}

std::string ProcessorsText() {
    const unsigned n = platform::UsableProcessors();
    return "on " + std::to_string(n) + (n == 1 ? " processor" : " processors");
}

}  // namespace tolvane::bench
