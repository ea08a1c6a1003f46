#!/usr/bin/env python3
"""exports_declared.py LIBRARY INCLUDE_DIR: fails when a symbol that LIBRARY exports is not
declared by name in a header of INCLUDE_DIR (a ZARN_EXPORT declaration written as text, not
produced by a macro), or when a header declares an export the library does not define."""
import pathlib
import re
import subprocess
import sys


def exported(library):
    lines = subprocess.run(['nm', '-D', '--defined-only', library], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    names = set()
    for line in lines:
        fields = line.split()
        # C names only: C++ template instances and sanitizer symbols begin with '_'.
        if len(fields) == 3 and fields[1] in 'TWBDR' and not fields[2].startswith('_'):
            names.add(fields[2])
    return names


def declared(include_dir):
    names = set()
    for header in sorted(pathlib.Path(include_dir).glob('*.h')):
        text = re.sub(r'/\*.*?\*/', ' ', header.read_text(), flags=re.S)
        text = re.sub(r'^\s*#.*$', ' ', text, flags=re.M)
        for declaration in re.findall(r'\bZARN_EXPORT\b([^;{]*)', text):
            # The declared name is the last identifier before the parameter list, or of the
            # whole declaration for an object.
            head = declaration.split('(')[0]
            identifiers = re.findall(r'[A-Za-z_]\w*', head)
            if identifiers:
                names.add(identifiers[-1])
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    library, headers = exported(sys.argv[1]), declared(sys.argv[2])
    undeclared = sorted(library - headers)
    undefined = sorted(headers - library)
    for name in undeclared:
        print(f'exported but not declared by name in a header: {name}')
    for name in undefined:
        print(f'declared in a header but not exported: {name}')
    print(f'{len(library)} exports, {len(headers)} declarations')
    return 1 if undeclared or undefined else 0


if __name__ == '__main__':
    sys.exit(main())
