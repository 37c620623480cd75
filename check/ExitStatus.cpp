#include "check/ExitStatus.h"

#include <climits>

namespace Check {

namespace {

// Lower ranks win: a difference, then what could not be checked, then the
// later statuses in their order, and "unchanged" only when nothing else is.
int rank(int status)
{
    if (status == ExitUnchanged)
        return INT_MAX;
    if (status == ExitDiffers)
        return 0;
    return status;
}

} // namespace

int combinedStatus(int sofar, int next)
{
    return rank(next) < rank(sofar) ? next : sofar;
}

int combinedStatus(std::initializer_list<int> statuses)
{
    int status = ExitUnchanged;
    for (const int next : statuses)
        status = combinedStatus(status, next);
    return status;
}

} // namespace Check
