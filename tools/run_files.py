#!/usr/bin/env python3
"""The files a reader opens to follow one run of the program: cli/main.cpp, every file it
includes, and the source of every header it reaches (a header's own .cpp beside it; the library's
public headers' sources under src/), again and again until nothing new is reached. The POSIX side
of the operating system's interface is counted, the Windows side not. A guard against sprawl.

    tools/run_files.py            the count
    tools/run_files.py --list     and the files, in the order reached
"""
import glob
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
# The sources of the library's public headers whose names they do not share.
SOURCES = {
    'include/meldrix/meldrix.h': ['src/convert/convert_song.cpp'],
    'include/meldrix/song.h': ['src/model/*.cpp'],
    'include/meldrix/code_pages.h': ['src/text/code_pages.cpp'],
    'include/meldrix/utf8.h': ['src/text/utf8.cpp'],
    'cli/system.h': ['cli/system_posix.cpp'],
}


def included(path):
    with open(os.path.join(ROOT, path), encoding='utf-8') as text:
        names = re.findall(r'^#include "([^"]+)"', text.read(), re.M)
    for name in names:
        for base in (os.path.dirname(path), 'include', 'src', 'cli'):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.exists(os.path.join(ROOT, candidate)):
                yield candidate
                break


def sources(header):
    beside = header[:-2] + '.cpp'
    found = [beside] if os.path.exists(os.path.join(ROOT, beside)) else []
    for pattern in SOURCES.get(header, []):
        found += sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, pattern)))
    return found


def run_files():
    reached, order, todo = set(), [], ['cli/main.cpp']
    while todo:
        path = todo.pop(0)
        if path in reached:
            continue
        reached.add(path)
        order.append(path)
        todo += list(included(path))
        if path.endswith('.h'):
            todo += sources(path)
    return order


if __name__ == '__main__':
    files = run_files()
    print(len(files))
    if '--list' in sys.argv:
        print('\n'.join(files))
