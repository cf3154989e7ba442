// Adds a test authority to (or removes it from) the local machine's trusted roots of this
// Wine prefix only: trust_root add|remove FILE.pem
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::stringstream pem;
    pem << file.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    if (CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr) == FALSE) {
        return 3;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                         nullptr);
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (store == nullptr) {
        return 4;
    }
    if (std::strcmp(argv[1], "remove") == 0) {
        // Under Wine a delete through the ROOT store never reaches the registry, so the
        // certificate's own key (its SHA-1 thumbprint) is deleted there.
        BYTE thumbprint[20];
        DWORD thumbprintSize = sizeof thumbprint;
        if (CryptHashCertificate(0, CALG_SHA1, 0, der.data(), size, thumbprint, &thumbprintSize) ==
            FALSE) {
            CertCloseStore(store, 0);
            return 6;
        }
        std::string key = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
        for (DWORD i = 0; i < thumbprintSize; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", thumbprint[i]);
            key += hex;
        }
        const LSTATUS deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            CertCloseStore(store, 0);
            return 7;
        }
    } else if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                CERT_STORE_ADD_REPLACE_EXISTING,
                                                nullptr) == FALSE) {
        CertCloseStore(store, 0);
        return 5;
    }
    CertCloseStore(store, 0);
    return 0;
}
