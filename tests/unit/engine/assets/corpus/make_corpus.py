#!/usr/bin/env python3
"""Writes the malformed bundles of this corpus (run from this folder).

Each bundle holds one fault a hostile or damaged package may carry; the asset tests
open every file here and load everything it holds, which must fail cleanly. Assets whose
file name starts with "ok-" are sound ones the faulty asset leans on (the texture of a
sprite) and must load.
"""
import json
import random
import struct
import zipfile
import zlib


def index(name, assets, streamed=False):
    return json.dumps({"format": 1, "name": name, "streamedScene": streamed,
                       "assets": [{"name": n, "type": t, "entry": "assets/" + n}
                                  for n, t in assets]})


def bundle(path, name, assets, data, raw_index=None):
    def entry(name):  # a fixed date, so the files only change when their faults do
        return zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(entry("index.json"), raw_index or index(name, assets), zipfile.ZIP_DEFLATED)
        for (asset, _), payload in zip(assets, data):
            z.writestr(entry("assets/" + asset), payload, zipfile.ZIP_DEFLATED)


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


def png(w, h):
    """A w x h RGBA PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\x00" + b"\x80\x40\x20\xff" * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def sfnt(tables, version=0x00010000):
    """An sfnt container holding `tables` (tag -> bytes), each padded to four bytes."""
    tags = sorted(tables)
    count = len(tags)
    power = 1 << (count.bit_length() - 1)
    head = struct.pack(">IHHHH", version, count, power * 16, power.bit_length() - 1,
                       count * 16 - power * 16)
    offset = len(head) + 16 * count
    records, data = b"", b""
    for tag in tags:
        body = tables[tag]
        padded = body + b"\x00" * (-len(body) % 4)
        total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xffffffff
        records += struct.pack(">4sIII", tag.encode(), total, offset + len(data), len(body))
        data += padded
    return head + records + data


def tiny_font_tables(unicode_map=True):
    """The tables of a two-glyph TrueType font: an empty .notdef and a square for 'A'."""
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                       0, 0, 0, 0, 550, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhh4hhH", 0x00010000, 800, -200, 0, 600, 0, 50, 550, 1, 0, 0,
                       0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 500, 0, 600, 50)
    square = struct.pack(">hhhhhHH4B4h4h", 1, 50, 0, 550, 700, 3, 0, 1, 1, 1, 1,
                         50, 0, 500, 0, 0, 700, 0, -700)
    square += b"\x00" * (len(square) % 2)
    loca = struct.pack(">HHH", 0, 0, len(square) // 2)
    if unicode_map:  # Windows Unicode, format 4: 'A' -> glyph 1
        sub = struct.pack(">HHHHHHH2HH2H2h2H", 4, 32, 0, 4, 4, 1, 0, 0x41, 0xFFFF, 0,
                          0x41, 0xFFFF, 1 - 0x41, 1, 0, 0)
        cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    else:  # Macintosh Roman only, format 0
        glyphs = bytearray(256)
        glyphs[0x41] = 1
        cmap = struct.pack(">HHHHI", 0, 1, 1, 0, 12) + struct.pack(">HHH", 0, 262, 0) + glyphs
    family = "Tiny".encode("utf-16-be")
    name = struct.pack(">HHHHHHHHH", 0, 1, 18, 3, 1, 0x409, 1, len(family), 0) + family
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    return {"head": head, "hhea": hhea, "maxp": maxp, "hmtx": hmtx, "loca": loca,
            "glyf": square, "cmap": cmap, "name": name, "post": post}


def one(path, bundle_name, asset, kind, payload, extra=()):
    """A bundle of one asset of `kind` and the sound assets in `extra` (name, kind, bytes)."""
    folder = bundle_name[:-len(".kelbund")]
    assets = [(folder + "/" + asset, kind)] + [(folder + "/" + n, k) for n, k, _ in extra]
    bundle(path, bundle_name, assets, [payload] + [b for _, _, b in extra])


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


    # Fonts: each is refused by name, none reaches the rasteriser's glyph loading.
    def font(fault, payload):
        one("font-%s.kelbund" % fault, "fonts/%s.kelbund" % fault, "a.ttf", "font", payload)
    font("no-unicode-map", sfnt(tiny_font_tables(unicode_map=False)))
    tables = tiny_font_tables()
    del tables["glyf"], tables["loca"]
    font("no-outlines", sfnt(tables))
    past = bytearray(sfnt(tiny_font_tables()))
    struct.pack_into(">I", past, 12 + 16 * sorted(tiny_font_tables()).index("head") + 8,
                     0x7FFFFFF0)  # the head table lies far past the end of the file
    font("head-past-end", bytes(past))
    font("collection-no-faces", struct.pack(">4sII", b"ttcf", 0x00010000, 0))
    font("collection-offset-past-end", struct.pack(">4sIII", b"ttcf", 0x00010000, 1, 0x7FFFFFF0))
    # A compressed web font whose one table claims to inflate to 1 GiB.
    woff_table = zlib.compress(b"\x00" * 4096)
    woff = struct.pack(">4sIIHHIHHIIIII", b"wOFF", 0x00010000, 44 + 20 + len(woff_table), 1, 0,
                       1 << 30, 1, 0, 0, 0, 0, 0, 0)
    woff += struct.pack(">4sIIII", b"head", 44 + 20, len(woff_table), 1 << 30, 0) + woff_table
    font("woff-table-1gib", woff)
    font("bitmap-only", b"STARTFONT 2.1\nFONT -x-bitmap\nSIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\n"
         b"CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\n"
         b"BITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n")

    # Sprites over a sound 16 x 16 texture (or over a damaged one).
    texture = ("ok-t.png", "texture", png(16, 16))

    def sprite(fault, fields, extra=(texture,)):
        one("sprite-%s.kelbund" % fault, "sprites/%s.kelbund" % fault, "a.sprite", "sprite",
            json.dumps(fields), extra)
    sprite("border-wider-than-rect", {"texture": "ok-t.png", "rect": [0, 0, 8, 8],
                                      "border": [4, 0, 5, 0]})
    sprite("border-taller-than-texture", {"texture": "ok-t.png", "border": [0, 9, 0, 9]})
    sprite("border-negative", {"texture": "ok-t.png", "border": [2, 2, -1, 2]})
    sprite("border-three-numbers", {"texture": "ok-t.png", "border": [2, 2, 2]})
    sprite("border-1e300", {"texture": "ok-t.png", "border": [1e300, 0, 0, 0]})
    sprite("border-text", {"texture": "ok-t.png", "border": "4 4 4 4"})
    sprite("rect-outside-texture", {"texture": "ok-t.png", "rect": [8, 8, 9, 4]})
    sprite("pivot-1e300", {"texture": "ok-t.png", "pivot": [1e300, 0]})
    sprite("texture-names-itself", {"texture": "a.sprite"})
    sprite("texture-is-text", {"texture": "ok-notes.txt"},
           [("ok-notes.txt", "text", b"not a picture")])
    sprite("texture-damaged", {"texture": "t.png", "border": [1, 1, 1, 1]},
           [("t.png", "texture", png(16, 16)[:60])])

    # Templates whose UI components carry fields of the wrong shape: refused by name
    # when the template loads, before anything is built from them.
    def ui(fault, type_name, fields, children=()):
        template = {"name": "Root", "components": [{"type": type_name, "fields": fields}],
                    "children": list(children)}
        one("template-ui-%s.kelbund" % fault, "prefabs/%s.kelbund" % fault, "a.prefab",
            "template", json.dumps(template))
    ui("label-font-size-1e300", "TextLabel", {"fontSize": 1e300})
    ui("label-alignment-unknown", "TextLabel", {"alignment": "Centre"})
    ui("label-font-by-file-name", "TextLabel", {"font": "DejaVuSans.ttf"})
    ui("label-text-number", "TextLabel", {"text": 42})
    ui("inline-emoji-size-text", "InlineText", {"emojiSize": "big"})
    ui("image-fill-method-unknown", "Image", {"type": "Filled", "fillMethod": "Radial360"})
    ui("button-colour-two-numbers", "Button", {"normalColor": [1, 1]})
    ui("input-limit-1e300", "InputField", {"characterLimit": 1e300})
    ui("dropdown-options-numbers", "Dropdown", {"options": [1, 2, 3]})
    ui("dropdown-value-text", "Dropdown", {"value": "first"})
    ui("slider-direction-unknown", "Slider", {"direction": "Diagonal"})
    ui("canvas-order-2pow40", "Canvas", {"sortingOrder": 1 << 40})
    ui("scroll-content-missing", "ScrollView", {"content": {"$object": "Content"}},
       [{"name": "Viewport"}])
    ui("toggle-group-by-name", "Toggle", {"group": "Group"}, [{"name": "Group"}])


if __name__ == "__main__":
    main()
