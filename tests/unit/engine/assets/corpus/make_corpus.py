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


def wav(channels, rate, frames, fmt=1, bits=16):
    """A RIFF/WAVE file of silence with the given 'fmt ' fields."""
    block = channels * bits // 8
    fmt_chunk = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, bits)
    data = bytes(frames * block)
    body = (b"WAVE" + struct.pack("<4sI", b"fmt ", len(fmt_chunk)) + fmt_chunk +
            struct.pack("<4sI", b"data", len(data)) + data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def audio(path, fault, payload):
    bundle(path, "sounds/%s.kelbund" % fault, [("sounds/%s/clip.audio" % fault, "audio")],
           [payload])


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

    # Audio clips a damaged or hostile package may carry; each is refused by name.
    audio("audio-wav-200-channels.kelbund", "channels", wav(200, 8000, 4))
    audio("audio-wav-rate-0.kelbund", "rate", wav(1, 0, 400))
    audio("audio-wav-format-77.kelbund", "codec", wav(1, 8000, 400, fmt=77))
    ogg = (b"OggS\x00\x02" + bytes(8) + struct.pack("<I", 1234) + bytes(8) + b"\x01\x1e" +
           b"\x01vorbis" + bytes(rng.randrange(256) for _ in range(200)))
    audio("audio-ogg-garbage-header.kelbund", "ogg", ogg)
    id3 = b"ID3\x03\x00\x00\x00\x00\x00\x0a" + bytes(10)
    audio("audio-mp3-tag-then-noise.kelbund", "mp3",
          id3 + bytes(rng.randrange(256) for _ in range(3000)))

    # Animation clips and controllers.
    bundle("animation-nested-100000.kelbund", "anims/deep.kelbund",
           [("anims/deep/a.anim", "animation")],
           ['{"curves": %s%s}' % ("[" * 100000, "]" * 100000)])
    bundle("animation-key-time-1e300.kelbund", "anims/huge.kelbund",
           [("anims/huge/a.anim", "animation")],
           ['{"curves": [{"path": "", "property": "position.x", '
            '"keys": [[0, 0], [1e300, 1]]}]}'])
    bundle("controller-unknown-clip.kelbund", "anims/ctl.kelbund",
           [("anims/ctl/a.controller", "controller")], ['{"clips": ["missing.anim"]}'])


if __name__ == "__main__":
    main()
