/*
 * Fetches the SSPI function table on the first call and keeps the outcome, even a nullptr, for
 * later calls.
 */
#include "platform/windows/sspi.h"

#include "platform/windows/system_library.h"

const SecurityFunctionTableW* Sspi() {
    static const SecurityFunctionTableW* const table = [] {
        const auto init =
            SystemFunctionAs<INIT_SECURITY_INTERFACE_W>(L"secur32.dll", "InitSecurityInterfaceW");
        return init != nullptr ? init() : nullptr;
    }();
    return table;
}
