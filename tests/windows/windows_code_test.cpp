// A Windows code the system has no text for (Wine has none for the TLS and certificate codes)
// still says what it is: its name from Windows' headers, or at least its value.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/windows_cause.h"
#include "platform/windows/windows_code_names.h"

namespace {

TEST(WindowsCodeNames, ATlsOrCertificateCodeIsNamedWhereTheSystemHasNoText) {
    struct Row {
        std::uint32_t Code;
        const char* Name;
    };
    const Row rows[] = {
        {0x800B0109, "CERT_E_UNTRUSTEDROOT"},  {0x80090325, "SEC_E_UNTRUSTED_ROOT"},
        {0x800B0101, "CERT_E_EXPIRED"},        {0x800B010F, "CERT_E_CN_NO_MATCH"},
        {0x80092010, "CRYPT_E_REVOKED"},       {0x80092013, "CRYPT_E_REVOCATION_OFFLINE"},
        {0x80090326, "SEC_E_ILLEGAL_MESSAGE"}, {0x80090322, "SEC_E_WRONG_PRINCIPAL"},
        {0x80090317, "SEC_E_CONTEXT_EXPIRED"}, {0x800B010A, "CERT_E_CHAINING"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(NameOfWindowsCode(row.Code), std::optional<std::string_view>(row.Name));
        const SystemCause cause = WindowsCause(row.Code);
        EXPECT_EQ(cause.Source, CauseSource::Windows);
        EXPECT_EQ(cause.Code, static_cast<std::int64_t>(row.Code));
        EXPECT_FALSE(cause.Text.empty());
    }
    // Outside the table and without the system's text: the value as the headers write it.
    EXPECT_EQ(NameOfWindowsCode(0x8009FFFE), std::nullopt);
    const SystemCause unknown = WindowsCause(0x8009FFFE);
    EXPECT_FALSE(unknown.Text.empty());
    EXPECT_TRUE(unknown.Text == "0x8009FFFE" || unknown.Text.find(' ') != std::string::npos)
        << unknown.Text;
}

} // namespace
