// The exit status of a run that checked several things, in one place for
// every mode of belegwerk-digest that checks more than one sheet, scan or
// folder: a difference found must never be hidden by a sheet that could not
// be checked, nor either of them by a later kind of outcome.
#pragma once

#include <initializer_list>

namespace Check {

// The statuses every checking mode shares; later modes add their own from 3 on.
enum ExitStatus {
    ExitUnchanged = 0, // everything checked, nothing differs
    ExitDiffers = 1,   // a difference was found
    ExitUnusable = 2,  // something could not be checked
};

// The status of a run from the statuses of its parts: 1 before 2 before
// every later status (3 before 4 ...) before 0. Not the largest value.
int combinedStatus(int sofar, int next);
int combinedStatus(std::initializer_list<int> statuses);

} // namespace Check
