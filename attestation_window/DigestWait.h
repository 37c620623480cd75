// Digesting a file from a window, the way the main window's file choice
// does it: the read runs on the job's worker thread while a modal wait holds
// the window (input held back for the job's quiet period, then the progress
// dialog with "Abbrechen"). Making a folder's manifest and checking a folder
// wait the same way, with progress over the bytes of all its files.
#pragma once

#include "digest/engine/DigestJob.h"
#include "manifest/FolderJob.h"

class QWidget;

// Reads path into hashes with job and returns the outcome (Cancelled when
// the user pressed "Abbrechen" before the read ended). An exception from the
// read is rethrown here. The caller keeps the job, so that it can set its
// lanes, quiet period or read callback.
DigestOutcome digestUnderWait(QWidget *parent, DigestJob &job, const QString &path, const DigestHashes &hashes);

// Makes the manifest of folder with job; Built::cancelled when the user
// pressed "Abbrechen".
Manifest::Built buildUnderWait(QWidget *parent, FolderJob &job, const QByteArray &folder,
                               const QByteArray &savePath = {});
// Checks folder against listing with job; FolderCheck::cancelled when the
// user pressed "Abbrechen".
Manifest::FolderCheck verifyUnderWait(QWidget *parent, FolderJob &job, const Manifest::Listing &listing,
                                      const QByteArray &folder);
