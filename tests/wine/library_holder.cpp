// Keeps a library loaded, the way a running program keeps its files in use:
// such a file cannot be deleted, only renamed.
// Usage: library_holder.exe LIBRARY READY RELEASE
// Loads LIBRARY, creates the file READY, and waits until the file RELEASE
// exists (at most a minute). Exit code 1 when the library did not load.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (LoadLibraryA(argv[1]) == nullptr) return 1;
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  for (int i = 0; i < 600 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; i++)
    Sleep(100);
  return 0;
}
