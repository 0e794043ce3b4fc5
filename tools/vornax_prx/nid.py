"""NIDs: a console library names each function and variable by the first
four bytes of the SHA-1 digest of its name, read little-endian."""

import hashlib


def nid_of(name):
    return int.from_bytes(hashlib.sha1(name.encode()).digest()[:4], "little")
