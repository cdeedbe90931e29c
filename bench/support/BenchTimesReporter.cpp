/*
 * Collects the adjusted real time of each reported run while the usual console table prints, then
 * passes itself to the summary callback once the table is finished. runSpecified drives the whole
 * sequence, and the summary reads the times back through milliseconds.
 */
#include "BenchTimesReporter.h"

#include <utility>

namespace tarvelo::bench
{

BenchTimesReporter::BenchTimesReporter (Summary summaryToPrint) : summary (std::move (summaryToPrint)) {}

void BenchTimesReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    // A later run with the same function name replaces the earlier time.
    for (const auto& run : runs)
        millisecondsByName[run.run_name.function_name] = run.GetAdjustedRealTime();
}

void BenchTimesReporter::Finalize()
{
    ConsoleReporter::Finalize();
    // Calling an empty std::function would throw.
    if (summary)
        summary (*this);
}

double BenchTimesReporter::milliseconds (const std::string& name) const
{
    const auto found = millisecondsByName.find (name);
    return found != millisecondsByName.end() ? found->second : 0.0;
}

void BenchTimesReporter::runSpecified (int& argc, char** argv, Summary summaryToPrint)
{
    benchmark::Initialize (&argc, argv);
    BenchTimesReporter reporter (std::move (summaryToPrint));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
}

} // namespace tarvelo::bench
