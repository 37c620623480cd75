// What the scan reader (belegwerk-scan, a child process) tells the program on
// its standard output. The stream opens with the line "belegwerk-scan 1"
// (name and version of the protocol); then come records, each one header line
// of words separated by single spaces whose last word is the number of bytes
// that follow it, then those bytes, then a line feed:
//
//     page <index> <width> <height> 0        a page (or picture) is searched
//     code <page> <x>,<y> <x>,<y> <x>,<y> <x>,<y> <n>
//                                            a QR code on that page: its four
//                                            corners in that page's pixels
//                                            (top left, top right, bottom
//                                            right, bottom left), then its
//                                            text's n bytes
//     rows <page> <c>,<c>,<c>,<c>,<c> <n>    the digest rows printed above
//                                            the code of the record before it
//                                            (a code of our sheets), as OCR
//                                            read them: the confidence in each
//                                            value, then ten lines of n bytes
//                                            (UTF-8, joined by line feeds):
//                                            label, value, label, ... Not sent
//                                            where the rows were not found.
//     lines <page> <c>,<c> <n>               the date line and the file
//                                            name's lines above those rows,
//                                            after the "rows" record, as OCR
//                                            read them: the confidence in the
//                                            name and in the date line, then
//                                            the date line and the name's
//                                            lines, joined by line feeds. Not
//                                            sent where they were not found.
//     problem <n>                            why the scan cannot be read
//                                            (German, UTF-8)
//     end 0                                  the reader is done
//
// A reader of the stream skips records of kinds it does not know, so later
// versions of the child can tell more (a page's text, the straightened page)
// without breaking this one; a change that an older program would misread
// gets a new version number.
#pragma once

#include "page/PrintedRows.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace ScanProtocol {

inline constexpr int Version = 1;
inline constexpr char Name[] = "belegwerk-scan";

struct Record
{
    QByteArray kind;
    QList<QByteArray> fields; // between the kind and the length
    QByteArray payload;

    bool operator==(const Record &) const = default;
};

// The opening line, with its line feed.
QByteArray greeting();
// One record as it goes on the stream.
QByteArray record(const QByteArray &kind, const QList<QByteArray> &fields = {}, const QByteArray &payload = {});

struct Stream
{
    int version = 0;         // of the greeting; 0 when there was none
    QList<Record> records;   // in the order sent, up to the first malformed one
    bool ended = false;      // the "end" record came
    bool malformed = false;  // a header that is not one, or bytes cut short
};

Stream parse(const QByteArray &bytes);

// The "rows" record of rows found on page, and back; nullopt for a record
// that is not one.
QByteArray rowsRecord(int page, const Page::PrintedRows &rows);
std::optional<Page::PrintedRows> parseRows(const Record &record);
// The "lines" record of the name and date lines in rows, and back into rows
// (false for a record that is not one).
QByteArray linesRecord(int page, const Page::PrintedRows &rows);
bool parseLines(const Record &record, Page::PrintedRows *rows);

} // namespace ScanProtocol
