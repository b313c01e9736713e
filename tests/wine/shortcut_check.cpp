// Reads a shortcut back through the shell-link object and prints what it
// starts, one item per line: target, arguments, working folder, description.
// Usage: shortcut_check.exe KIND NAME
//   KIND: D desktop, P programs menu, S start menu, T startup folder;
//   NAME: the shortcut file below that folder ("Sub\Name.lnk").
// Exit code 0 when the shortcut could be loaded, 1 otherwise.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int folder = CSIDL_DESKTOPDIRECTORY;
  if (argv[1][0] == 'P') folder = CSIDL_PROGRAMS;
  if (argv[1][0] == 'S') folder = CSIDL_STARTMENU;
  if (argv[1][0] == 'T') folder = CSIDL_STARTUP;
  char path[MAX_PATH * 2];
  if (!SHGetSpecialFolderPathA(nullptr, path, folder, FALSE)) return 1;
  lstrcatA(path, "\\");
  lstrcatA(path, argv[2]);
  WCHAR widePath[MAX_PATH * 2];
  MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH * 2);

  if (FAILED(CoInitialize(nullptr))) return 1;
  int result = 1;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(widePath, STGM_READ))) {
        char text[INFOTIPSIZE];
        WIN32_FIND_DATAA found;
        link->GetPath(text, MAX_PATH, &found, SLGP_RAWPATH);
        printf("%s\n", text);
        link->GetArguments(text, INFOTIPSIZE);
        printf("%s\n", text);
        link->GetWorkingDirectory(text, MAX_PATH);
        printf("%s\n", text);
        link->GetDescription(text, INFOTIPSIZE);
        printf("%s\n", text);
        result = 0;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return result;
}
