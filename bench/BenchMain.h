#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace q48::bench {

// The middle of a set of runs (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Google Benchmark's own run of the registered benchmarks, with `reporter` or its default one;
// false when the command line holds an argument it does not know.
inline bool runBenchmarks(int &argc, char **argv, ::benchmark::BenchmarkReporter *reporter = nullptr)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    if (reporter)
        ::benchmark::RunSpecifiedBenchmarks(reporter);
    else
        ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return true;
}

} // namespace q48::bench
