#pragma once

// What the benchmarks that print a ratio after their table share: the fastest-repetition
// statistic, a console reporter that keeps each benchmark's time, and the table options.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zestrel::bench {

// On a shared machine the fastest repetition is the one least disturbed by other processes.
inline double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The usual console table; keeps, by function name, the time per iteration of a single run or
// of the fastest repetition ("min" statistic), so that ratios can be printed afterwards.
class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool min = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!run.error_occurred && (single || min))
                times_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                      run.GetAdjustedCPUTime()};
        }
    }

    // Zero when the benchmark did not run or failed.
    Times times(const std::string& functionName) const {
        const auto found = times_.find(functionName);
        return found == times_.end() ? Times{} : found->second;
    }

private:
    std::map<std::string, Times> times_;
};

// "<label>: <ratio> (target at most <target>)", or that it was not measured.
inline void printRatio(const char* label, double numerator, double denominator, double target) {
    if (numerator > 0 && denominator > 0)
        std::printf("ratio %s: %.2f (target at most %.2f)\n", label, numerator / denominator,
                    target);
    else
        std::printf("ratio %s: not measured\n", label);
}

// The table options the command line asks for (the default reporter reads them itself; a
// reporter of our own has to be told).
inline benchmark::ConsoleReporter::OutputOptions outputOptions(int argc, char** argv) {
    int options = benchmark::ConsoleReporter::OO_None;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--benchmark_counters_tabular" ||
            argument == "--benchmark_counters_tabular=true")
            options |= benchmark::ConsoleReporter::OO_Tabular;
    }
    return benchmark::ConsoleReporter::OutputOptions(options);
}

// benchmark::Initialize with the repetitions of the benchmarks taking turns, so load from
// other processes does not land on one side of a ratio; later arguments may turn it off.
// False when an argument is not understood.
inline bool initializeInterleaved(int argc, char** argv) {
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

} // namespace zestrel::bench
