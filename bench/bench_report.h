// What every benchmark's summary lines are made from: the time per iteration of each benchmark,
// the median of its repetitions when it was repeated (--benchmark_repetitions), else its one run;
// and the processor count the run had.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Milliseconds per iteration (the benchmarks' unit) of the benchmark of that function name
    // and arguments ("BM_Compile/1000000" or "BM_Compile"); 0 when it did not run.
    double Ms(const std::string& name) const;
    bool Ran(const std::string& name) const { return Ms(name) > 0; }
    // A user counter of that benchmark (the median of the repetitions, else the one run's);
    // -1 when it did not run or has no such counter.
    double Counter(const std::string& name, const std::string& counter) const;

  private:
    struct Figure {
        double ms = 0;
        bool median = false;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figure> figures_;
};

// "on N processors" as the summary lines state it (the process's affinity: see taskset).
std::string ProcessorsText();

}  // namespace tolvane::bench
