// One attestation sheet byte for byte, as the main window composes it: the
// file "Praxis ö.db" holding "abc", prepared on 14.12.2026 at 09:05:03.
#pragma once

#include <QByteArray>

namespace SheetBytes {

// The first fixed block: every line ends with LF.
inline const QByteArray Top = "\n"
                              "    Von der unten angegebenen Datei wurden verschiedene \n"
                              "    Hashwerte (Prüfsummen) erstellt.\n"
                              "\n"
                              "    Diese Prüfsummen dieser Datei können zu einem späteren\n"
                              "    Zeitpunkt jederzeit erneut generiert werden. Wenn diese\n"
                              "    Hashwerte dann identisch sind, so zeigt dies, ohne dass ein\n"
                              "    Zweifel möglich ist, dass diese Datei nicht mehr verändert\n"
                              "    worden ist.\n"
                              "\n"
                              "    Die unten abgegebenen Unterschriften belegen nicht(!)\n"
                              "    zweifelsfrei, wann und wie diese Prüfsummen erstellt worden\n"
                              "    sind! Sie belegen aber absolut eindeutig, dass dieses Formular\n"
                              "    hier zum Zeitpunkt der Unterschrift existent gewesen ist.\n"
                              "    Damit ist gleichzeitig belegt, dass die angegebene Datei zum\n"
                              "    Zeitpunkt der Unterschrift mit den angegebenen Prüfsummen\n"
                              "    existiert hat.\n"
                              "    ---------------------------------------------------------\n";

// The middle part: every line ends with CR LF.
inline const QByteArray Middle = "\r\n"
                                 "    Dateiname : Praxis ö.db\r\n"
                                 "    Dieses Formular wurde generiert am  : 14.12.2026 09:05:03\r\n"
                                 "\r\n"
                                 "    MD5   : \r\n"
                                 "    900150983cd24fb0d6963f7d28e17f72\r\n"
                                 "\r\n"
                                 "    SHA1  : \r\n"
                                 "    A9993E364706816ABA3E25717850C26C9CD0D89D\r\n"
                                 "\r\n"
                                 "    Tiger : \r\n"
                                 "    2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\r\n"
                                 "\r\n"
                                 "    Haval : \r\n"
                                 "    4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185\r\n"
                                 "\r\n"
                                 "    SHA256: \r\n"
                                 "    BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\r\n"
                                 "\r\n";

inline const QByteArray WitnessDots =
    "    ...............   ..........   ..........    ..........................\n";
inline const QByteArray WitnessNames = "    Ort               Datum        Uhrzeit           Unterschrift\n";

// The second fixed block: every line ends with LF, the last one too.
inline const QByteArray Bottom = "    ---------------------------------------------------------\n"
                                 "\n"
                                 "    Mit den nachstehenden Unterschriften versichern\n"
                                 "    die unterzeichnenden Personen lediglich, dass ihre\n"
                                 "    Unterschriften tatsächlich zu dem Zeitpunkt geleistet\n"
                                 "    worden sind, an dem dieses Forumlar von ihnen unter-\n"
                                 "    schrieben worden ist.\n"
                                 "                        (Bitte also Datum und Uhrzeit eintragen!)\n"
                                 "\n\n\n"
    + WitnessDots + WitnessNames + "\n\n" + WitnessDots + WitnessNames + "\n\n" + WitnessDots + WitnessNames;

inline const QByteArray Whole = Top + Middle + Bottom;

} // namespace SheetBytes
