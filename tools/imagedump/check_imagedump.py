#!/usr/bin/python3
"""imagedump end to end: decodes fixture files, whole and in pieces, and compares its PNGs with the
pictures they were made from (read with Pillow).

    check_imagedump.py IMAGEDUMP FIXTURES_DIR
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image


def rgba(path):
    return Image.open(path).convert("RGBA").tobytes()


def main():
    imagedump, fixtures = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        for name, source in (("rgba-top-rle.tga", "source.png"), ("rgb-bottom.tga", "source-opaque.png"),
                             ("a8r8g8b8.dds", "source.png")):
            for extra in ([], ["--chunk", "97"]):
                run = subprocess.run([imagedump, *extra, os.path.join(fixtures, name), out], capture_output=True, text=True)
                if run.returncode != 0 or rgba(out) != rgba(os.path.join(fixtures, source)):
                    failures.append(f"{name} {extra}: exit {run.returncode} {run.stdout}{run.stderr}")

        # Cut short: the frame as far as it goes, and exit status 3.
        cut = os.path.join(folder, "cut.tga")
        with open(os.path.join(fixtures, "rgba-top-rle.tga"), "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[: len(data) // 2])
        run = subprocess.run([imagedump, cut, out], capture_output=True, text=True)
        if run.returncode != 3 or "partial, failed" not in run.stdout:
            failures.append(f"cut file: exit {run.returncode} {run.stdout}{run.stderr}")

        # No decoder for a PNG: the engine's own decoders are not part of this library.
        run = subprocess.run([imagedump, os.path.join(fixtures, "source.png"), out], capture_output=True, text=True)
        if run.returncode != 1:
            failures.append(f"png input: exit {run.returncode}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
