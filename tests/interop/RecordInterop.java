// BouncyCastle's evidence records (org.bouncycastle.tsp.ers) beside ours:
//   check RECORD DATA            validates our record for the data file
//   renewal-request RECORD OUT   writes BouncyCastle's time-stamp renewal query
//   renew RECORD REPLY OUT       writes the record BouncyCastle renews with the reply
// Exit status 0 when it holds, 1 with the reason on stderr.
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Date;

import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.operator.DigestCalculatorProvider;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampResponse;
import org.bouncycastle.tsp.ers.ERSByteData;
import org.bouncycastle.tsp.ers.ERSEvidenceRecord;

public class RecordInterop {
    public static void main(String[] args) throws Exception {
        DigestCalculatorProvider digests = new JcaDigestCalculatorProviderBuilder().build();
        try {
            ERSEvidenceRecord record = new ERSEvidenceRecord(Files.readAllBytes(Paths.get(args[1])), digests);
            switch (args[0]) {
            case "check":
                record.validatePresent(new ERSByteData(Files.readAllBytes(Paths.get(args[2]))), new Date());
                record.validate(new JcaSimpleSignerInfoVerifierBuilder().build(record.getSigningCertificate()));
                break;
            case "renewal-request":
                TimeStampRequestGenerator generator = new TimeStampRequestGenerator();
                generator.setCertReq(true);
                Files.write(Paths.get(args[2]), record.generateTimeStampRenewalRequest(generator).getEncoded());
                break;
            case "renew":
                TimeStampResponse reply = new TimeStampResponse(Files.readAllBytes(Paths.get(args[2])));
                Files.write(Paths.get(args[3]), record.renewTimeStamp(reply).getEncoded());
                break;
            default:
                throw new IllegalArgumentException(args[0]);
            }
        } catch (Exception e) {
            System.err.println(e);
            System.exit(1);
        }
    }
}
