// Digesting a file from a window, the way the main window's file choice
// does it: the read runs on the job's worker thread while a modal wait holds
// the window (input held back for the job's quiet period, then the progress
// dialog with "Abbrechen").
#pragma once

#include "digest/engine/DigestJob.h"

class QWidget;

// Reads path into hashes with job and returns the outcome (Cancelled when
// the user pressed "Abbrechen" before the read ended). An exception from the
// read is rethrown here. The caller keeps the job, so that it can set its
// lanes, quiet period or read callback.
DigestOutcome digestUnderWait(QWidget *parent, DigestJob &job, const QString &path, const DigestHashes &hashes);
