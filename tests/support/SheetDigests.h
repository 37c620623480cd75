// A file's digests as a sheet bears them, read the way the program reads it
// (MD5 comes with the engine; the other four through their classes).
#pragma once

#include "digest/engine/FileDigests.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"

#include <QByteArray>
#include <QString>

template <class Path>
DigestOutcome sheetDigestsOf(const Path &path)
{
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
    return digestFile(path, {&sha1, &sha256, &tiger, &haval});
}
