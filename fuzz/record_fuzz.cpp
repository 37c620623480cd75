// libFuzzer entry: any bytes as an evidence record, read, written back and
// checked against a fixed digest. The reader must refuse what it cannot
// read with a reason, and never crash, leak or overflow.
#include "timestamp/EvidenceRecord.h"
#include "timestamp/RecordCheck.h"

#include <openssl/objects.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray der(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const TimeStamp::ParsedRecord parsed = TimeStamp::parseRecord(der);
    if (!parsed.record) {
        if (parsed.problem.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    // What was read is written back byte for byte.
    if (TimeStamp::encodeRecord(*parsed.record) != der)
        std::abort();
    const QByteArray sha256(32, '\x5a');
    const TimeStamp::TrustSources none{{}, false};
    const TimeStamp::Verdict verdict = TimeStamp::verifyRecord(
        der, sha256, [](int nid) { return TimeStamp::hashWith(nid, QByteArrayLiteral("Inhalt")); }, none);
    if (verdict.state == TimeStamp::Verdict::Valid)
        std::abort(); // nothing is valid without a trusted CA
    return 0;
}
