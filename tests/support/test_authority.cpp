/*
 * Issues throwaway certificates with OpenSSL and writes them as PEM files for servers and clients
 * under test. TestAuthority makes the fixed set once, on its first call, in a temporary folder
 * that lasts until the process ends; later calls return the same paths. The authority's key is
 * kept as a file as well, so MakeRevocationCase can load it again and sign more certificates and a
 * revocation list. Issue, Write and Free are the steps each certificate goes through, in that
 * order.
 */
#include "tests/support/test_authority.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace {

constexpr long Day = 24 * 60 * 60;
constexpr const char* ServerNames = "IP:127.0.0.1,DNS:localhost";

// Owns both OpenSSL objects but has no destructor: copies share the pointers, so pass exactly one
// of them to Free.
struct Issued {
    EVP_PKEY* Key;
    X509* Certificate;
};

// The context tells OpenSSL which certificate is the issuer and which the subject. For a
// self-signed authority both are the same object.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("test authority: bad extension");
    }
    // This adds a copy, so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer == nullptr makes a self-signed authority.
Issued Issue(const char* commonName, const Issued* issuer, const char* altNames, long notBefore,
             long notAfter, const std::string& revocationListUrl = "") {
    // notBefore and notAfter are seconds relative to now, so a negative value lies in the past.
    // The caller owns the result.
    Issued issued{EVP_EC_gen("P-256"), X509_new()};
    X509* certificate = issued.Certificate;
    // Versions count from zero: 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(certificate, 2);
    // Random, as an authority's are: Wine keeps revocation answers by serial number across
    // runs, so a counted serial would find another run's answer.
    BIGNUM* serial = BN_new();
    // Exactly 63 bits with the top one set: the number is never zero and, as a signed integer,
    // stays positive in eight bytes.
    BN_rand(serial, 63, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
    BN_free(serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, issued.Key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer->Certificate : certificate;
    // A self-signed certificate copies its own subject here, so the common name must already have
    // been added. For the others, this match with the authority's subject is what lets a client
    // build the chain.
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    if (issuer == nullptr) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(certificate, signer, NID_subject_alt_name, altNames);
        if (!revocationListUrl.empty()) {
            AddExtension(certificate, signer, NID_crl_distribution_points,
                         ("URI:" + revocationListUrl).c_str());
        }
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above; a later change would invalidate it.
    X509_sign(certificate, issuer ? issuer->Key : issued.Key, EVP_sha256());
    return issued;
}

void Write(const Issued& issued, const std::string& certificateFile, const std::string& keyFile) {
    FILE* out = std::fopen(certificateFile.c_str(), "w");
    PEM_write_X509(out, issued.Certificate);
    std::fclose(out);
    // An empty keyFile writes the certificate alone, as Make does for the unknown authority.
    if (!keyFile.empty()) {
        out = std::fopen(keyFile.c_str(), "w");
        PEM_write_PrivateKey(out, issued.Key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
    }
}

void Free(const Issued& issued) {
    X509_free(issued.Certificate);
    EVP_PKEY_free(issued.Key);
}

// Both authorities have to outlive the loop, since its rows point to them as issuers. The paths in
// the result stay usable after the OpenSSL objects are freed.
TestCertificates Make(const std::string& folder) {
    const auto path = [&](const char* name) { return folder + "/" + name; };

    // Named after its folder: an authority left in a trust store by a killed run must never
    // be taken for this one.
    const std::string authorityName =
        "Corvane Test Authority " + std::filesystem::path(folder).filename().string();
    // Validity starts a day back, so the certificate is already valid when it is first used.
    const Issued authority = Issue(authorityName.c_str(), nullptr, nullptr, -Day, 30 * Day);
    const Issued stranger = Issue("Unknown Authority", nullptr, nullptr, -Day, 30 * Day);
    TestCertificates made;
    made.AuthorityFile = path("authority.pem");
    made.AuthorityKeyFile = path("authority.key");
    Write(authority, made.AuthorityFile, made.AuthorityKeyFile);
    // Each row departs from the good one in a single respect: dates, names or issuer. The expired
    // one was valid for nine days, from ten days ago until one day ago. The pointers say which
    // fields of made receive the paths.
    const struct {
        const Issued* Issuer;
        const char* AltNames;
        long NotBefore;
        long NotAfter;
        std::string* Certificate;
        std::string* Key;
        const char* Stem;
    } servers[] = {
        {&authority, ServerNames, -Day, 30 * Day, &made.GoodCertificate, &made.GoodKey, "good"},
        {&authority, ServerNames, -10 * Day, -Day, &made.ExpiredCertificate, &made.ExpiredKey,
         "expired"},
        {&authority, "DNS:other.example", -Day, 30 * Day, &made.WrongNameCertificate,
         &made.WrongNameKey, "wrong-name"},
        {&stranger, ServerNames, -Day, 30 * Day, &made.UntrustedCertificate, &made.UntrustedKey,
         "untrusted"},
    };
    for (const auto& server : servers) {
        const Issued issued =
            Issue("127.0.0.1", server.Issuer, server.AltNames, server.NotBefore, server.NotAfter);
        *server.Certificate = folder + "/" + server.Stem + ".pem";
        *server.Key = folder + "/" + server.Stem + ".key";
        Write(issued, *server.Certificate, *server.Key);
        Free(issued);
    }
    // The unknown authority's certificate sent after the server's, as a full chain.
    const std::string strangerFile = path("stranger.pem");
    Write(stranger, strangerFile, "");
    made.UntrustedChainCertificate = path("untrusted-chain.pem");
    // The server's certificate must come first, as TLS expects the sender's own one at the head of
    // a chain. Both input files were closed by Write, so their content is complete.
    std::ofstream(made.UntrustedChainCertificate)
        << std::ifstream(made.UntrustedCertificate).rdbuf() << std::ifstream(strangerFile).rdbuf();
    Free(authority);
    Free(stranger);
    return made;
}

Issued ReadAuthority(const TestCertificates& made) {
    FILE* in = std::fopen(made.AuthorityFile.c_str(), "r");
    X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    in = std::fopen(made.AuthorityKeyFile.c_str(), "r");
    EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    return {key, certificate};
}

// Builds a list with a single entry, matched by serial number and issuer name, and returns it in
// DER form rather than PEM. It is dated a day back and stays current for seven more days.
std::string RevocationListRevoking(const Issued& authority, X509* revoked) {
    X509_CRL* list = X509_CRL_new();
    // Counted from zero again: 1 means a v2 list.
    X509_CRL_set_version(list, 1);
    X509_CRL_set_issuer_name(list, X509_get_subject_name(authority.Certificate));
    ASN1_TIME* now = X509_gmtime_adj(nullptr, -Day);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, 7 * Day);
    X509_CRL_set1_lastUpdate(list, now);
    X509_CRL_set1_nextUpdate(list, next);
    X509_REVOKED* entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked));
    X509_REVOKED_set_revocationDate(entry, now);
    // The list takes over the entry, so it is not freed separately. The two times were copied by
    // the set1 calls and are freed below.
    X509_CRL_add0_revoked(list, entry);
    X509_CRL_sort(list);
    X509_CRL_sign(list, authority.Key, EVP_sha256());
    // A null pointer makes i2d_X509_CRL allocate the buffer itself, which OPENSSL_free then
    // releases. A negative size reports failure and gives an empty string.
    unsigned char* der = nullptr;
    const int size = i2d_X509_CRL(list, &der);
    std::string bytes(reinterpret_cast<const char*>(der), size > 0 ? size : 0);
    OPENSSL_free(der);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    X509_CRL_free(list);
    return bytes;
}

} // namespace

// The two certificates agree in names, dates and list address and differ in key and serial number,
// so a client that treats them differently can only have gone by the list.
RevocationCase MakeRevocationCase(const std::string& listUrl) {
    const TestCertificates& made = TestAuthority();
    const Issued authority = ReadAuthority(made);
    const std::string folder = std::filesystem::path(made.AuthorityFile).parent_path().string();
    static int cases = 0;
    // The number keeps the files of several cases apart in the shared folder: the first call
    // writes listed-1-revoked.pem, the second listed-2-revoked.pem.
    const std::string stem = folder + "/listed-" + std::to_string(++cases);
    RevocationCase result;
    const Issued revoked = Issue("127.0.0.1", &authority, ServerNames, -Day, 30 * Day, listUrl);
    const Issued kept = Issue("127.0.0.1", &authority, ServerNames, -Day, 30 * Day, listUrl);
    result.Revoked = {stem + "-revoked.pem", stem + "-revoked.key"};
    result.Kept = {stem + "-kept.pem", stem + "-kept.key"};
    Write(revoked, result.Revoked.CertificateFile, result.Revoked.KeyFile);
    Write(kept, result.Kept.CertificateFile, result.Kept.KeyFile);
    result.RevocationList = RevocationListRevoking(authority, revoked.Certificate);
    Free(revoked);
    Free(kept);
    Free(authority);
    return result;
}

const TestCertificates& TestAuthority() {
    // Removed when the test process ends, after the certificates.
    static const TempFolder folder;
    // Needs the folder to exist already, so it has to stay below it. The reference returned is
    // valid until the process ends.
    static const TestCertificates certificates = Make(folder.Root().string());
    return certificates;
}

// The last two entries share one key, because the chain file begins with the very certificate of
// the entry before it.
std::vector<BadIdentity> BadIdentities() {
    const TestCertificates& made = TestAuthority();
    return {{"expired", made.ExpiredCertificate, made.ExpiredKey},
            {"wrong name", made.WrongNameCertificate, made.WrongNameKey},
            {"unknown authority", made.UntrustedCertificate, made.UntrustedKey},
            {"unknown authority, chain sent", made.UntrustedChainCertificate, made.UntrustedKey}};
}
