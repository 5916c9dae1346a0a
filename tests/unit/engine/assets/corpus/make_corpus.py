#!/usr/bin/env python3
"""Writes the malformed bundles of this corpus (run from this folder).

Each bundle holds one fault a hostile or damaged package may carry; the asset tests
open every file here and load everything it holds, which must fail cleanly.
"""
import json
import random
import struct
import zipfile


def index(name, assets, streamed=False):
    return json.dumps({"format": 1, "name": name, "streamedScene": streamed,
                       "assets": [{"name": n, "type": t, "entry": "assets/" + n}
                                  for n, t in assets]})


def bundle(path, name, assets, data, raw_index=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("index.json", raw_index or index(name, assets))
        for (asset, _), payload in zip(assets, data):
            z.writestr("assets/" + asset, payload)


def patch_size(path, entry, size):
    """Declares `size` uncompressed bytes for `entry` in both of its zip headers."""
    raw = bytearray(open(path, "rb").read())
    name = entry.encode()
    for signature, name_at, size_at in ((b"PK\x03\x04", 30, 22), (b"PK\x01\x02", 46, 24)):
        at = raw.find(signature)
        while at >= 0:
            if raw[at + name_at:at + name_at + len(name)] == name:
                struct.pack_into("<I", raw, at + size_at, size)
            at = raw.find(signature, at + 1)
    open(path, "wb").write(raw)


def main():
    rng = random.Random(7)
    text = "".join(chr(97 + rng.randrange(26)) for _ in range(673))
    bundle("declared-size-500mib.kelbund", "prefabs/lie.kelbund",
           [("prefabs/lie/a.txt", "text")], [text])
    patch_size("declared-size-500mib.kelbund", "assets/prefabs/lie/a.txt", 500 << 20)

    deep = '{"name": "a", "components": [{"type": "T", "fields": {"x": %s%s}}]}' % (
        "[" * 100000, "]" * 100000)
    bundle("template-field-nested-100000.kelbund", "prefabs/deep.kelbund",
           [("prefabs/deep/a.prefab", "template")], [deep])

    bundle("texture-header-43303x8192.kelbund", "textures/huge.kelbund",
           [("textures/huge/a.png", "texture")], [b"P6\n43303 8192\n255\n\x01"])

    bundle("index-nested-100000.kelbund", "prefabs/index.kelbund", [], [],
           raw_index='{"format": 1, "name": "x", "assets": [], "z": %s%s}' % (
               "[" * 100000, "]" * 100000))


if __name__ == "__main__":
    main()
