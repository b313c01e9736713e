#!/usr/bin/env python3
"""Checks the include rules of src/ (README, "Layers"):
- a file includes headers of its own layer and of the layers below it only;
- operating-system headers appear only in src/platform or in a layer's own
  win32/ or posix/ subfolder.
Usage: check_layers.py SRC_DIR. Prints every break and exits 1 when there is one."""
import re
import sys
from pathlib import Path

# Each layer and the layers it may include, its own included.
BELOW = {
    "platform": [],
    "common": ["platform"],
    "unpack": ["common", "platform"],
    "crypt": ["common", "platform"],
    "archive": ["unpack", "crypt", "common", "platform"],
    "extract": ["archive", "unpack", "crypt", "common", "platform"],
    "frontend": ["extract", "archive", "unpack", "crypt", "common", "platform"],
    "pack": ["frontend", "extract", "archive", "unpack", "crypt", "common", "platform"],
}
SYSTEM = re.compile(
    r"^(windows|shellapi|shlobj|shlwapi|commctrl|commdlg|objbase|ole2|oleauto|exdisp|mshtml|"
    r"richedit|winreg|unistd|termios|fcntl|dirent|signal|poll|spawn|ftw|pthread|dlfcn|pwd|grp|"
    r"sys/.*)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    src = Path(sys.argv[1])
    breaks = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        parts = path.relative_to(src).parts
        layer = parts[0]
        if layer not in BELOW:
            breaks.append(f"{path}: not in a known layer")
            continue
        system_allowed = layer == "platform" or any(p in ("win32", "posix") for p in parts[1:-1])
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == '"':
                other = name.split("/")[0]
                if other != layer and other not in BELOW[layer]:
                    breaks.append(f"{path}:{number}: {layer} includes {name} from above it")
            elif SYSTEM.match(name) and not system_allowed:
                breaks.append(f"{path}:{number}: system header <{name}> outside the platform layer")
    for b in breaks:
        print(b)
    return 1 if breaks else 0


if __name__ == "__main__":
    sys.exit(main())
