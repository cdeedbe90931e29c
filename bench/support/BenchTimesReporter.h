#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvelo::bench
{

// The console reporter of the benchmark programs that end with a summary:
// it prints Google Benchmark's usual table, keeps each benchmark's real time
// per iteration (in the unit the benchmark reports, milliseconds in ours) by
// its function name, and after the table hands those times to the summary
// the program prints.
class BenchTimesReporter final : public benchmark::ConsoleReporter
{
public:
    using Summary = std::function<void (const BenchTimesReporter&)>;

    explicit BenchTimesReporter (Summary summaryToPrint);

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

    // The time of the benchmark function `name`; 0 when it did not run.
    double milliseconds (const std::string& name) const;

    // Runs the benchmarks the command line names through a reporter that
    // prints `summaryToPrint` after the table.
    static void runSpecified (int& argc, char** argv, Summary summaryToPrint);

private:
    Summary summary;
    std::map<std::string, double> millisecondsByName;
};

} // namespace tarvelo::bench
