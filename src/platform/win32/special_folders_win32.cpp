#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include "platform/special_folders.h"

namespace zub {
namespace {

constexpr DWORD kRegistryValueCapacity = 1024;

void Clear(char* out, uint32_t capacity) {
  if (capacity > 0) out[0] = 0;
}

}  // namespace

bool ProgramFilesFolder(char* out, uint32_t capacity) {
  Clear(out, capacity);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  char value[kRegistryValueCapacity + 1] = {};
  DWORD size = kRegistryValueCapacity;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The stored string need not carry its terminator.
  value[size < kRegistryValueCapacity ? size : kRegistryValueCapacity] = 0;
  if (lstrlenA(value) + 1 > int(capacity)) return false;
  lstrcpyA(out, value);
  return out[0] != 0;
}

bool SystemTempFolder(char* out, uint32_t capacity) {
  Clear(out, capacity);
  const DWORD length = GetTempPathA(capacity, out);
  if (length == 0 || length >= capacity) {
    Clear(out, capacity);
    return false;
  }
  return true;
}

TempClaim ClaimTempFolder(const char* name) {
  // Creating is the claim: whatever stands under the name already is
  // someone else's and is never reused (or later removed).
  if (CreateDirectoryA(name, nullptr)) return TempClaim::Claimed;
  return GetLastError() == ERROR_ALREADY_EXISTS ? TempClaim::Taken : TempClaim::Failed;
}

bool RemoveFolderTree(const char* name) {
  // The shell's list of names ends with a second terminator.
  const int length = lstrlenA(name);
  char* from = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length + 2));
  if (from == nullptr) return false;
  lstrcpyA(from, name);
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  SHFileOperationA(&operation);
  HeapFree(GetProcessHeap(), 0, from);
  return GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace zub
