// The one place the program asks for the local time; tests can fix it.
#pragma once

#include <QDateTime>

namespace Clock {

QDateTime now();
// Fixes the time that now() answers; an invalid value restores the real clock.
void setFixed(const QDateTime &moment);

} // namespace Clock
