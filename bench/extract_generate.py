#!/usr/bin/python3
"""Inputs of the extraction benchmark, made once and kept between runs.
  extract_generate.py mixed PATH SIZE_MIB   one file of mixed data: text, noise, zeros
  extract_generate.py small FOLDER COUNT     COUNT small text files in 100 folders
"""
import os
import random
import sys

WORDS = ("virus definition engine update scan file signature heuristic quarantine "
         "archive pattern version release checksum boot sector macro trojan worm "
         "loader packer sample detection clean repair").split()


def text_block(rng, size):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        line += " %08x\n" % rng.getrandbits(32)
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def mixed(path, size_mib):
    rng = random.Random(1)
    text = text_block(rng, 4 << 20)  # reused at distances deflate cannot see
    block = 64 << 10
    with open(path, "wb") as f:
        for i in range(size_mib * 16):
            kind = i % 8
            if kind in (0, 1, 2, 3):
                start = rng.randrange(0, len(text) - block)
                f.write(text[start:start + block])
            elif kind in (4, 5):
                f.write(os.urandom(block))
            else:
                f.write(bytes(block) if kind == 6 else bytes([i & 0xFF]) * block)


def small(folder, count):
    rng = random.Random(2)
    for i in range(count):
        sub = os.path.join(folder, "d%02d" % (i % 100))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%05d.dat" % i), "wb") as f:
            f.write(text_block(rng, rng.randint(100, 8000)))


if __name__ == "__main__":
    if sys.argv[1] == "mixed":
        mixed(sys.argv[2], int(sys.argv[3]))
    else:
        small(sys.argv[2], int(sys.argv[3]))
