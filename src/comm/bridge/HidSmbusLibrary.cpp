/*
 * Opens the HID-to-SMBus bridge library with dlopen and fills a table with its fifteen entry
 * points. Loading succeeds only as a whole: if any symbol is absent, the library is closed again
 * and the error names the first missing function in lookup order.
 */
#include "comm/bridge/HidSmbusApi.h"

#include <dlfcn.h>

namespace qel::comm {

namespace {

// Resolves one symbol into fn and returns whether it was found. Only the first miss is recorded in
// missing, so the error text names the earliest absent function, not the last.
template <typename F> bool Find(void *handle, const char *name, F &fn, std::string &missing)
{
    fn = reinterpret_cast<F>(::dlsym(handle, name));
    if (!fn && missing.empty())
        missing = name;
    return fn != nullptr;
}

} // namespace

bool LoadHidSmbusLibrary(const std::string &path, THidSmbusLibrary &lib, void *&handle, std::string &error)
{
    // Cleared first, so lib is empty on every failure path below.
    lib = {};
    // RTLD_NOW resolves the library's own symbols at load time, so an unresolvable dependency
    // fails here rather than at a later call. RTLD_LOCAL keeps its symbols out of the global
    // namespace.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    // A local table that is copied to lib only when all fifteen lookups succeed, so lib never
    // holds a partial set.
    THidSmbusLibrary found;
    std::string missing;
    Find(handle, "HidSmbus_GetNumDevices", found.GetNumDevices, missing);
    Find(handle, "HidSmbus_GetString", found.GetString, missing);
    Find(handle, "HidSmbus_GetAttributes", found.GetAttributes, missing);
    Find(handle, "HidSmbus_Open", found.Open, missing);
    Find(handle, "HidSmbus_Close", found.Close, missing);
    Find(handle, "HidSmbus_IsOpened", found.IsOpened, missing);
    Find(handle, "HidSmbus_SetTimeouts", found.SetTimeouts, missing);
    Find(handle, "HidSmbus_SetSmbusConfig", found.SetSmbusConfig, missing);
    Find(handle, "HidSmbus_Reset", found.Reset, missing);
    Find(handle, "HidSmbus_CancelIo", found.CancelIo, missing);
    Find(handle, "HidSmbus_ReadRequest", found.ReadRequest, missing);
    Find(handle, "HidSmbus_GetReadResponse", found.GetReadResponse, missing);
    Find(handle, "HidSmbus_WriteRequest", found.WriteRequest, missing);
    Find(handle, "HidSmbus_TransferStatusRequest", found.TransferStatusRequest, missing);
    Find(handle, "HidSmbus_GetTransferStatusResponse", found.GetTransferStatusResponse, missing);
    if (!missing.empty()) {
        error = "function " + missing + " missing in " + path;
        ::dlclose(handle);
        handle = nullptr;
        return false;
    }
    lib = found;
    return true;
}

} // namespace qel::comm
