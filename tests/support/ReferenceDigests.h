// Digests from implementations independent of the hash family, to compare
// its classes with: OpenSSL's libcrypto for MD5, SHA-1, SHA-256 and
// RIPEMD-160, the reference models of TigerHavalReference.h for Tiger and
// HAVAL. Part of belegwerk_test_core.
#pragma once

#include "digest/hash/DGhash.h"

#include <QByteArray>
#include <QByteArrayView>

// The digest of message by the algorithm of cls (told apart by ClassId), as
// raw bytes; throws std::invalid_argument for a class without a reference.
QByteArray referenceDigest(const TDG_hashclass &cls, QByteArrayView message);

// The same in upper-case hex, as digestHex gives the family's own.
QByteArray referenceHex(const TDG_hashclass &cls, QByteArrayView message);
