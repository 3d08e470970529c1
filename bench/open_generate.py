#!/usr/bin/python3
"""Writes a ZIP archive of many small entries for the open benchmark.
Usage: open_generate.py OUTPUT [ENTRIES]"""
import sys
import zipfile

output = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
with zipfile.ZipFile(output, 'w', zipfile.ZIP_STORED) as archive:
    for i in range(count):
        folder = 'defs/%03d/' % (i % 500)
        archive.writestr(folder + 'sig%06d.dat' % i, b'%d' % i)
