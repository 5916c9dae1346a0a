#!/usr/bin/env python3
"""A window run plays sound through the audio device: a script's audio source plays a
built-in clip at half volume, and SDL's disk audio driver, which writes what the device is
given (float stereo at 48 kHz), holds the clip's samples, halved, after the silence before
them. The window is on SDL's offscreen video driver, so no display is needed.
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import wave

RATE = 48000
FRAMES = RATE // 10  # 0.1 s


def tone():
    """Interleaved 16-bit stereo: 440 Hz left, 660 Hz right, no sample zero."""
    out = array.array("h")
    for i in range(FRAMES):
        t = i / RATE
        left = round(16000 * math.sin(2 * math.pi * 440 * t + 0.7)) or 1
        right = round(8000 * math.sin(2 * math.pi * 660 * t + 0.3)) or 1
        out.extend((left, right))
    return out


def main():
    build = os.environ["CORVANE_BUILD_DIR"]
    with tempfile.TemporaryDirectory() as work:
        samples = tone()
        os.makedirs(os.path.join(work, "builtin", "sound"))
        with wave.open(os.path.join(work, "builtin", "sound", "tone.wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(samples.tobytes())
        os.makedirs(os.path.join(work, "game"))
        with open(os.path.join(work, "game", "Main.lua"), "w") as f:
            f.write(
                'local source = Engine.SceneObject.Create("speaker"):AddComponent("AudioSource")\n'
                'source.clip = Engine.AudioClip.LoadBuiltin("sound/tone")\n'
                "source.volume = 0.5\n"
                "function Main() source:Play() end\n"
            )
        output = os.path.join(work, "device.raw")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=output, MESA_SHADER_CACHE_DISABLE="true")
        run = subprocess.run(
            [os.path.join(build, "apps", "corvane"), "lua", os.path.join(work, "game"),
             "--window", "--window-size", "64x64", "--frames", "30",
             "--builtin-dir", os.path.join(work, "builtin"),
             "--persistent-dir", os.path.join(work, "persistent")],
            env=env, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            print(f"window audio: the run ended with status {run.returncode}\n{run.stderr}",
                  file=sys.stderr)
            return 1
        played = array.array("f")
        with open(output, "rb") as f:
            data = f.read()
        played.frombytes(data[: len(data) // 8 * 8])
        onset = next((i for i in range(0, len(played), 2) if played[i] or played[i + 1]), None)
        if onset is None:
            print("window audio: the device was given only silence", file=sys.stderr)
            return 1
        for i, s in enumerate(samples):
            want = s / 32768.0 * 0.5
            got = played[onset + i] if onset + i < len(played) else None
            if got is None or abs(got - want) > 1e-6:
                print(f"window audio: sample {i} after the onset is {got}, not {want}",
                      file=sys.stderr)
                return 1
        print(f"window audio: the clip's {FRAMES} frames at half volume follow "
              f"{onset // 2} frames of silence")
    return 0


if __name__ == "__main__":
    sys.exit(main())
