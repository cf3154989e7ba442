/*
 * Keeps one small release in memory as constants: two files, the list naming them, several
 * checksum texts, their signatures and two public keys. A text and its signature belong together
 * byte for byte, so editing a text means signing it again. The variants change one thing at a
 * time, such as a missing line, a repeated line or the dates at the top, so a test can tell which
 * rule was applied.
 */
#pragma once

#include <string>
#include <string_view>

#include "encoding/hex.h"

// A small signed release, made by tests/fixtures/signing/make.sh with test keys: its texts as
// they are, its signatures (DER) as hex.
namespace SignedRelease {

// Takes two digits at a time, the high one first: "45" gives 4 * 16 + 5 = 69, the byte 0x45.
// Testing i + 1 rather than i drops an odd last digit and lets empty input give an empty string.
// The result can hold zero bytes, so go by its size, not by a terminator.
inline std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1]));
    }
    return bytes;
}
inline const std::string List = "a.bin lib/b.txt\n";
// No newline at the end, unlike B: the checksum is taken over exactly these five bytes.
inline const std::string A = "alpha";
inline const std::string B = "bravo\n";
// A line is 64 hex digits, two blanks and a path, the form sha256sum writes. The list has a line
// too, so changing List, A or B makes one of these wrong.
inline const std::string Sums =
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
// DER puts a zero byte before an integer whose top bit is set, so signatures may differ in length.
inline const std::string Signature =
    FromHex("3045022002222ba9e652a183c19254ff22fa3cf1db96517f05ae926d9422f79a"
            "f3228ae5022100a316422ccd4d6865c87b94ce9f2dbc1b1b1070989dac8a8fe6"
            "2ad5ff9976b5cc");
inline const std::string OtherKeysSignature =
    FromHex("30460221008cad31c28ab25ec1840f698febe25f5a24b0420dd7cfdf398031f6"
            "025a67df12022100c44bd85758afa8a547e24c752cffe0074f104f44028bb093"
            "0e6ca4da36739695");
// List still names lib/b.txt, but no line here gives its checksum.
inline const std::string SumsMissingB =
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
inline const std::string SumsMissingBSignature =
    FromHex("30450220708c7c9ee461a7d8e98fe761b41934f7d963253a62904d9a7e243002"
            "6271f908022100ffdc41be69ba184d9cd82299eb72ab41a373e1f3358a22cdab"
            "51a6db8b2d75a5");
// Both a.bin lines carry the same checksum, so only the repetition sets this text apart from Sums.
inline const std::string SumsDuplicate =
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n"
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n";
inline const std::string SumsDuplicateSignature =
    FromHex("304502202871e6427360df717db9521aea1c5c44257c53ca06662430482d6b70"
            "1dcedfbe022100f7eb02aa1a7af0516194068d47cc91ebaabaf560d9f24135a8"
            "b53e4f6e4c732d");
inline const std::string SumsEarly =
    "# corvane release 2026-01-01T00:00:00Z\n"
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
inline const std::string SumsEarlySignature =
    FromHex("3045022100c8c6f0ebeacd8020517376e38c5ab0bfe72b12267154e5e28c855e"
            "e0b429c529022009e3caf9e107da9d4d86e7f434c1d52cfb2eff9935ce9c38f2"
            "a5b15aaf6d8704");
// Five months later than SumsEarly, for the same files: only the release line tells which is
// newer.
inline const std::string SumsLate =
    "# corvane release 2026-06-01T00:00:00Z\n"
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
inline const std::string SumsLateSignature =
    FromHex("3045022100fe1eca84689516ab11b633ef4ddcee0a1d95e6522e28f63655bc48"
            "e7cf45d4fb022060d2db3f8db8d92002d6d42fb26da3fa0cd2702f999c157376"
            "432a971cbd2ccd");
inline const std::string SumsExpired =
    "# corvane release 2026-01-01T00:00:00Z\n"
    "# corvane expires 2026-02-01T00:00:00Z\n"
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
inline const std::string SumsExpiredSignature =
    FromHex("304502210087c0030ddd8f122b9154213eb5dc4ef014ba99808670b70c56f04d"
            "4f7fa6d87d022066ac942da7a748114fc98a4f771ac608208d61a9649cced9ca"
            "b784dc83581289");
// Expires a hundred years after its release, where SumsExpired has only 31 days.
inline const std::string SumsLasting =
    "# corvane release 2026-06-01T00:00:00Z\n"
    "# corvane expires 2126-06-01T00:00:00Z\n"
    "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  a.bin\n"
    "5da8f23decf397b13f4f55b6fb8a61936238bfe08ed9d901132974f1beccc45c  lib/b.txt\n"
    "cade132000d05245fab7a5824165f3ac50ccae369f48ad60f9c1dbe47caf7bb3  list.txt\n";
inline const std::string SumsLastingSignature =
    FromHex("3045022100b50cc1bc523550910baa0742aeba3a7f05312a7189f8cc149a92d3"
            "c80d32f66a02204debb970143c99010f5d402fdbdafed89af43f914a2dbfeda7"
            "8b5b3f24972072");
inline const std::string PublisherKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEJirYG29tq4PhfOWnXS+SNOG7zbhy\n"
    "tqgP4GycFvnPqcgom/sSUFvgJ/NOoFm3IUTIZfOD6KXJRBVlt440slMnTg==\n"
    "-----END PUBLIC KEY-----\n";
inline const std::string OtherKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEOXtynmCjxepIsvHzqOxXpIjMzxgQ\n"
    "54Dwaa45aFs51n6iPFxolml4HWtVTkQxx7tfrwBgL3T0Y9hRGDMNnoOZvQ==\n"
    "-----END PUBLIC KEY-----\n";
} // namespace SignedRelease
