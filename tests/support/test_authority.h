#pragma once

#include <string>
#include <vector>

// A throwaway certificate authority and server certificates, made once per test process.
struct TestCertificates {
    std::string AuthorityFile;                      // trust this one (SSL_CERT_FILE)
    std::string AuthorityKeyFile;                   // to issue more from it
    std::string GoodCertificate, GoodKey;           // 127.0.0.1 and localhost, valid now
    std::string ExpiredCertificate, ExpiredKey;     // right names, expired yesterday
    std::string WrongNameCertificate, WrongNameKey; // valid, for other.example only
    std::string UntrustedCertificate, UntrustedKey; // right names, from an unknown authority
    std::string UntrustedChainCertificate;          // the same with that authority sent along
};

[[nodiscard]] const TestCertificates& TestAuthority();

struct BadIdentity {
    const char* Why;
    std::string CertificateFile;
    std::string KeyFile;
};

// Expired, for another name, from an unknown authority.
[[nodiscard]] std::vector<BadIdentity> BadIdentities();

struct IssuedFiles {
    std::string CertificateFile;
    std::string KeyFile;
};

// Two server certificates from the test authority (right names, valid now) that name a
// revocation list at listUrl, and that list (DER, signed by the authority), which revokes
// the first only.
struct RevocationCase {
    IssuedFiles Revoked;
    IssuedFiles Kept;
    std::string RevocationList;
};

[[nodiscard]] RevocationCase MakeRevocationCase(const std::string& listUrl);
