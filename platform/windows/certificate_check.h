#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <string>

// Whether crypt32's certificate functions could be loaded from the system folder.
[[nodiscard]] bool CertificateFunctionsLoaded();

// 0 when the server's certificate chains to a trusted root for server use, names host, and
// is not revoked. Revocation is asked as the system's own clients ask it: of every
// certificate but the root, with a list that cannot be had (none named, unreachable, or not
// answering in time) leaving the state unknown, which passes. Else the system's error for it
// (CERT_E_UNTRUSTEDROOT, CERT_E_CN_NO_MATCH, CRYPT_E_REVOKED, ...).
[[nodiscard]] DWORD CertificateRefusal(PCCERT_CONTEXT certificate, const std::wstring& host);

void FreeCertificate(PCCERT_CONTEXT certificate);
