// The exit status of a run that ends in several results: a difference (1)
// comes before a result that could not be had (2), that before 3, and any of
// them before 0 (all well). Every command that combines results takes it
// from here.
#pragma once

#include <initializer_list>

namespace Check {

// The status of the two that decides: 1 before 2 before 3 before 0. Other
// values (a wrong call ends earlier) are taken as they come, after 3.
constexpr int combinedStatus(int a, int b)
{
    constexpr auto rank = [](int status) {
        switch (status) {
        case 1:
            return 4;
        case 2:
            return 3;
        case 3:
            return 2;
        case 0:
            return 0;
        default:
            return 1;
        }
    };
    return rank(b) > rank(a) ? b : a;
}

constexpr int combinedStatus(std::initializer_list<int> statuses)
{
    int status = 0;
    for (int s : statuses)
        status = combinedStatus(status, s);
    return status;
}

} // namespace Check
