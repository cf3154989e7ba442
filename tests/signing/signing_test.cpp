// The parsers of the publisher's key, the DER signature and SHA256SUMS, and the system's
// cryptography behind them.
#include <gtest/gtest.h>

#include "encoding/hex.h"
#include "signing/der_signature.h"
#include "signing/publisher_key.h"
#include "signing/release_time.h"
#include "signing/sha256_sums.h"
#include "signing/trust_anchor.h"
#include "tests/support/signed_release.h"

namespace {

std::string Hex(const Sha256Digest& digest) {
    return LowerHexOf(digest);
}

TEST(Crypto, Sha256InPiecesAndAVerifiedSignature) {
    const auto hash = Sha256::Start();
    ASSERT_TRUE(hash);
    hash->Add("a");
    hash->Add("bc");
    EXPECT_EQ(Hex(hash->Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const auto key = ParsePublisherKey(SignedRelease::PublisherKey);
    const auto other = ParsePublisherKey(SignedRelease::OtherKey);
    ASSERT_TRUE(key && other);
    EXPECT_TRUE(VerifiedSums(*key, SignedRelease::Sums, SignedRelease::Signature));
    EXPECT_FALSE(VerifiedSums(*other, SignedRelease::Sums, SignedRelease::Signature));
    EXPECT_FALSE(VerifiedSums(*key, SignedRelease::Sums + " ", SignedRelease::Signature));
    // A point that is not on the curve is no key at all.
    P256Point offCurve = *key;
    offCurve[64] = static_cast<std::uint8_t>(offCurve[64] ^ 1);
    const auto signature = ParseDerSignature(SignedRelease::Signature);
    ASSERT_TRUE(signature);
    EXPECT_FALSE(VerifyP256Sha256(offCurve, SignedRelease::Sums, signature->R, signature->S));
}

TEST(PublisherKey, OnlyAnUncompressedP256KeyInPem) {
    std::string crlf;
    for (const char c : SignedRelease::PublisherKey) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    struct Row {
        const char* Name;
        std::string Pem;
        bool Read;
    };
    const Row rows[] = {
        {"as openssl writes it", SignedRelease::PublisherKey, true},
        {"with CR LF and blank lines", "\r\n" + crlf + "\r\n", true},
        {"P-384",
         "-----BEGIN PUBLIC KEY-----\n"
         "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE3HoOfbSTEgwJTgS6FlaYhjHkfETHHWne\n"
         "GH21EapAuAE9/+RI8OD/P2I9n7/MgTcqc+0V0/ia9FysQHxRS+C7czT8ba5LBkCv\n"
         "l9qz+zQwU8t81Rf+S1ThzUWlfWJG8UqV\n-----END PUBLIC KEY-----\n",
         false},
        {"a compressed point",
         "-----BEGIN PUBLIC KEY-----\n"
         "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACJirYG29tq4PhfOWnXS+SNOG7zbhy\n"
         "tqgP4GycFvnPqcg=\n-----END PUBLIC KEY-----\n",
         false},
        {"text after it", SignedRelease::PublisherKey + "x", false},
        {"another label", "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----",
         false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ParsePublisherKey(row.Pem).has_value(), row.Read);
    }
}

TEST(DerSignature, MinimalIntegersWithinTheOrderAndNothingAfter) {
    const std::string one(1, '\x01');
    const auto der = [](const std::string& r, const std::string& s) {
        const std::string content = "\x02" + std::string(1, static_cast<char>(r.size())) + r +
                                    "\x02" + std::string(1, static_cast<char>(s.size())) + s;
        return "\x30" + std::string(1, static_cast<char>(content.size())) + content;
    };
    const std::string orderMinusOne = std::string("\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff"
                                                  "\xff\xff\xff\xff\xff\xff\xbc\xe6\xfa\xad\xa7"
                                                  "\x17\x9e\x84\xf3\xb9\xca\xc2\xfc\x63\x25\x50",
                                                  33);
    std::string order = orderMinusOne;
    order.back() = '\x51';
    struct Row {
        const char* Name;
        std::string Der;
        bool Read;
    };
    const Row rows[] = {
        {"as openssl writes it", SignedRelease::Signature, true},
        {"the smallest", der(one, one), true},
        {"n-1", der(orderMinusOne, one), true},
        {"n", der(one, order), false},
        {"zero", der(one, std::string(1, '\0')), false},
        {"negative", der(std::string(1, '\x80'), one), false},
        {"a needless leading zero", der(std::string("\x00\x01", 2), one), false},
        {"a byte after it", der(one, one) + '\0', false},
        {"a byte inside after s", "\x30\x07" + der(one, one).substr(2) + '\0', false},
        {"long-form length", "\x30\x81\x06" + der(one, one).substr(2), false},
        {"not a SEQUENCE", "\x31" + der(one, one).substr(1), false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ParseDerSignature(row.Der).has_value(), row.Read);
    }
}

TEST(Sha256Sums, AsSha256sumWritesIt) {
    const std::string digest(64, 'a');
    const std::string other(64, 'B');
    const auto sums = Sha256Sums::Parse(digest + "  list.txt\n" + other + " *lib/core.dll\n\\" +
                                        digest + "  odd\\\\name\\nx.txt\n" + digest + "  last");
    ASSERT_TRUE(sums);
    EXPECT_NE(sums->Find("list.txt"), nullptr);
    EXPECT_EQ(sums->Find("lib\\core.dll"), nullptr); // asked with '/' only
    EXPECT_EQ(Hex(*sums->Find("lib/core.dll")), std::string(64, 'b'));
    EXPECT_NE(sums->Find("odd/name\nx.txt"), nullptr);
    EXPECT_NE(sums->Find("last"), nullptr);
    EXPECT_EQ(sums->Find("missing"), nullptr);
    EXPECT_EQ(sums->Find("LIST.TXT"), nullptr);

    const std::string rows[] = {
        digest.substr(1) + "   x\n",                  // 63 digits
        std::string(63, 'a') + "g  x\n",              // not hex
        digest + " x\n",                              // one blank
        digest + " -x\n",                             // neither blank nor '*'
        digest + "  \n",                              // no path
        digest + "  a\\b\n",                          // a raw backslash
        "\\" + digest + "  a\\qb\n",                  // an unknown escape
        digest + "  a/b\n\\" + digest + "  a\\\\b\n", // one path twice
        "\n",
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(Sha256Sums::Parse(row));
    }
}

// The time lines sign-update.sh writes before the digests; any other comment stays refused.
TEST(Sha256Sums, ReleaseAndExpiryLines) {
    const std::string digest = std::string(64, 'a') + "  a.bin\n";
    const std::string release = "# corvane release 2026-06-01T12:30:00Z\n";
    const std::string expires = "# corvane expires 2027-06-01T12:30:00Z\n";
    const auto both = Sha256Sums::Parse(release + expires + digest);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->ReleaseTime(), "2026-06-01T12:30:00Z");
    EXPECT_EQ(both->ExpiryTime(), "2027-06-01T12:30:00Z");
    EXPECT_NE(both->Find("a.bin"), nullptr);
    const auto expiryFirst = Sha256Sums::Parse(expires + release + digest);
    ASSERT_TRUE(expiryFirst);
    EXPECT_EQ(expiryFirst->ReleaseTime(), "2026-06-01T12:30:00Z");
    const auto plain = Sha256Sums::Parse(digest);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ReleaseTime());
    EXPECT_FALSE(plain->ExpiryTime());

    const std::string refused[] = {
        release + release + digest,                         // twice
        digest + release,                                   // after a digest line
        "# another comment\n" + digest,                     // not ours
        "#corvane release 2026-06-01T12:30:00Z\n" + digest, // no blank
        "# corvane release 2026-06-01T12:30:00Z \n" + digest,
        "# corvane release 2026-06-01 12:30:00Z\n" + digest,
        "# corvane release 2026-13-01T12:30:00Z\n" + digest,
        "# corvane release 2026-02-30T12:30:00Z\n" + digest,
        "# corvane release 2026-06-01T24:00:00Z\n" + digest,
        "# corvane release 2026-06-01T12:30:00\n" + digest,
        "# corvane release +026-06-01T12:30:00Z\n" + digest,
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Sha256Sums::Parse(text));
    }
}

// The publisher's steering lines between the time lines and the size lines: a rollout's share
// and where runs report, each once.
TEST(Sha256Sums, RolloutAndReportLines) {
    const std::string release = "# corvane release 2026-06-01T12:30:00Z\n";
    const std::string sizes = "# corvane size 1 a.bin\n";
    const std::string digests = std::string(64, 'a') + "  a.bin\n";
    const auto sums = Sha256Sums::Parse(release +
                                        "# corvane rollout 12.5\n# corvane report "
                                        "https://stats.example.com/r?app=x 0.01\n" +
                                        sizes + digests);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->RolloutHundredths(), 1250);
    ASSERT_TRUE(sums->Report());
    EXPECT_EQ(sums->Report()->Url, "https://stats.example.com/r?app=x");
    EXPECT_EQ(sums->Report()->ShareHundredths, 1);
    EXPECT_EQ(Sha256Sums::Parse(release + digests)->RolloutHundredths(), std::nullopt);
    EXPECT_TRUE(Sha256Sums::Parse("# corvane rollout 0\n" + digests));

    const std::string refused[] = {
        "# corvane rollout 10\n# corvane rollout 20\n" + digests, // twice
        "# corvane rollout 10\n" + release + digests,             // before a time line
        sizes + "# corvane rollout 10\n" + digests,               // after a size line
        "# corvane rollout 100.01\n" + digests,
        "# corvane rollout 101\n" + digests,
        "# corvane rollout 1.234\n" + digests,
        "# corvane rollout 1.\n" + digests,
        "# corvane rollout -1\n" + digests,
        "# corvane rollout \n" + digests,
        "# corvane report https://x/r\n" + digests,         // no share
        "# corvane report ftp://x/r 5\n" + digests,         // not the web
        "# corvane report https://x/r\t5\n" + digests,      // not one blank
        "# corvane report https://x/r 5 extra\n" + digests, // more than a share
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Sha256Sums::Parse(text));
    }
}

TEST(Sha256Sums, PercentsAreHundredths) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0", 0},       {"100", 10000}, {"100.00", 10000}, {"30", 3000}, {"0.01", 1},
        {"99.9", 9990}, {"7.05", 705},  {"100.1", {}},     {"", {}},     {".5", {}},
        {"1e2", {}},    {"0100", {}},   {" 5", {}},
    };
    for (const auto& [text, hundredths] : cases) {
        EXPECT_EQ(PercentHundredths(text), hundredths) << text;
    }
}

// The size lines sign-update.sh writes after the time lines: one per listed file.
TEST(Sha256Sums, SizeLines) {
    const std::string release = "# corvane release 2026-06-01T12:30:00Z\n";
    const std::string digests = std::string(64, 'a') + "  a.bin\n" + std::string(64, 'b') +
                                "  lib/b.dll\n\\" + std::string(64, 'c') + "  odd\\\\x\n";
    const std::string sizes =
        "# corvane size 12 a.bin\n# corvane size 0 lib/b.dll\n# corvane size 7 \\odd\\\\x\n";
    const auto sums = Sha256Sums::Parse(release + sizes + digests);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->SizeOf("a.bin"), 12u);
    EXPECT_EQ(sums->SizeOf("lib/b.dll"), 0u);
    EXPECT_EQ(sums->SizeOf("odd/x"), 7u); // '\\' counts as '/', as on its digest line
    EXPECT_EQ(sums->SizeOf("missing"), std::nullopt);
    EXPECT_TRUE(Sha256Sums::Parse(sizes + digests)); // without time lines too
    EXPECT_EQ(Sha256Sums::Parse(digests)->SizeOf("a.bin"), std::nullopt);

    const std::string refused[] = {
        "# corvane size 12 a.bin\n# corvane size 13 a.bin\n" + digests, // twice
        "# corvane size 12 a.bin\n# corvane size 13 a.bin\n",           // no digest line
        digests + "# corvane size 12 a.bin\n",                          // after a digest line
        "# corvane size 12 a.bin\n" + release + digests,                // before a time line
        "# corvane size 12 c.bin\n" + digests,                          // not listed
        "# corvane size -1 a.bin\n" + digests,
        "# corvane size 1x a.bin\n" + digests,
        "# corvane size 18446744073709551616 a.bin\n" + digests,
        "# corvane size 12\n" + digests,
        "# corvane size 12 \n" + digests,
        "# corvane size  12 a.bin\n" + digests,
        "# corvane size 12 a\\qb\n" + digests, // a raw backslash
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Sha256Sums::Parse(text));
    }
}

TEST(ReleaseTime, WrittenAsTheScriptWritesIt) {
    using namespace std::chrono;
    EXPECT_EQ(ReleaseTimeOf(system_clock::time_point(seconds(1700000000))), "2023-11-14T22:13:20Z");
    EXPECT_EQ(ReleaseTimeOf(system_clock::time_point(seconds(951782400))), "2000-02-29T00:00:00Z");
    EXPECT_TRUE(IsReleaseTime(ReleaseTimeOf(system_clock::now())));
    EXPECT_TRUE(IsReleaseTime("2024-02-29T23:59:59Z"));
    EXPECT_FALSE(IsReleaseTime("2023-02-29T23:59:59Z"));
}

TEST(ReleaseTime, WhichReleaseMayInstall) {
    using Kind = InstalledRelease::Kind;
    const std::string now = "2026-12-13T00:00:00Z";
    const std::optional<std::string> none;
    struct Row {
        const char* Name;
        std::optional<std::string> Release;
        std::optional<std::string> Expires;
        InstalledRelease Installed;
        ReleaseVerdict Verdict;
    };
    const Row rows[] = {
        {"nothing recorded, no time", none, none, {}, ReleaseVerdict::Accepted},
        {"nothing recorded", "2026-01-01T00:00:00Z", none, {}, ReleaseVerdict::Accepted},
        {"later",
         "2026-06-01T00:00:00Z",
         none,
         {Kind::Time, "2026-01-01T00:00:00Z"},
         ReleaseVerdict::Accepted},
        {"the same",
         "2026-06-01T00:00:00Z",
         none,
         {Kind::Time, "2026-06-01T00:00:00Z"},
         ReleaseVerdict::Accepted},
        {"one second older",
         "2026-05-31T23:59:59Z",
         none,
         {Kind::Time, "2026-06-01T00:00:00Z"},
         ReleaseVerdict::Older},
        {"no time over a time",
         none,
         none,
         {Kind::Time, "2026-06-01T00:00:00Z"},
         ReleaseVerdict::Older},
        {"over an unreadable record",
         "2099-01-01T00:00:00Z",
         none,
         {Kind::Unreadable, ""},
         ReleaseVerdict::Older},
        {"over a damaged record",
         "2099-01-01T00:00:00Z",
         none,
         {Kind::Damaged, ""},
         ReleaseVerdict::Older},
        {"expired a second ago",
         "2026-01-01T00:00:00Z",
         "2026-12-12T23:59:59Z",
         {},
         ReleaseVerdict::Expired},
        {"expires now", "2026-01-01T00:00:00Z", now, {}, ReleaseVerdict::Accepted},
        {"older and expired",
         "2025-01-01T00:00:00Z",
         "2025-02-01T00:00:00Z",
         {Kind::Time, "2026-01-01T00:00:00Z"},
         ReleaseVerdict::Older},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(JudgeRelease(row.Release, row.Expires, row.Installed, now), row.Verdict);
    }
}

} // namespace
