// Percentiles of the samples a benchmark gathers itself, for figures such as a keystroke's 95th percentile.
#pragma once

#include <algorithm>
#include <vector>

namespace tandro::bench {

// The sample below which `fraction` of the samples lie (nearest rank); 0 without samples.
inline double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples.at(std::min(samples.size() - 1, std::size_t(double(samples.size()) * fraction)));
}

} // namespace tandro::bench
