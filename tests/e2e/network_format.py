"""The network file written in Python, standard library only: its header,
its sections and its checksum, as nnue/format.h reads them.  The scripts that
write networks use it (nnue/networks/material.py, tests/e2e/random_network.py,
the trainer's integer reference training/reference.py), and so do the tests
that damage a file and make its checksum right again.

Little-endian: "OSPNNUE1", u32 version 1, inputs 768, hidden H, buckets B,
QA 255, QB 256, SCALE 400, reserved 0; int16 W1[768][H], int16 b1[H], int16
W2[B][2H] (side to move's half first), int32 b2[B]; u32 FNV-1a of every byte
before it."""
import struct

MAGIC = b"OSPNNUE1"
VERSION, INPUTS, QA, QB, SCALE = 1, 768, 255, 256, 400
HEADER = struct.Struct("<8s8I")


def fnv1a(data):
    """FNV-1a, 32 bits, of a byte string."""
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def header(hidden, buckets):
    """The header of a network of that many hidden values and output buckets."""
    return HEADER.pack(MAGIC, VERSION, INPUTS, hidden, buckets, QA, QB, SCALE, 0)


def checksummed(body):
    """The file of a body (every byte before the checksum): the body and its checksum."""
    return bytes(body) + struct.pack("<I", fnv1a(body))


def pack(hidden, buckets, w1, b1, w2, b2):
    """The bytes of a network file from its integers, each section's in one
    flat sequence in the file's order."""
    body = header(hidden, buckets)
    body += struct.pack(f"<{INPUTS * hidden}h", *w1) + struct.pack(f"<{hidden}h", *b1)
    body += struct.pack(f"<{buckets * 2 * hidden}h", *w2) + struct.pack(f"<{buckets}i", *b2)
    return checksummed(body)
