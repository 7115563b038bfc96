#!/usr/bin/python3
"""Decoding speed of our DDS and TGA decoders beside Pillow's, on the same 2048 by 2048 files in one run.

    /usr/bin/python3 bench/image/compare.py [BUILD_DIR]

Makes the files with ImageMagick (DDS) and Pillow (TGA) in a temporary folder, runs image_decode_bench
on each, times Pillow's Image.open(...).load() from memory on each, in turns, and prints the best
megapixels per second of each.
"""

import io
import json
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

SIZE = 2048
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_files(folder):
    source = os.path.join(folder, "source.png")
    # Smooth colour with flat steps, so that run-length encoding finds runs, and a varying alpha.
    subprocess.run(["/usr/bin/convert", "-size", f"{SIZE}x{SIZE}", "-seed", "3", "plasma:fractal", "-posterize", "12",
                    "(", "-size", f"{SIZE}x{SIZE}", "gradient:white-black", ")", "-alpha", "off",
                    "-compose", "CopyOpacity", "-composite", "PNG32:" + source], check=True)
    files = {}
    for name, compression in (("dxt1", "dxt1"), ("dxt5", "dxt5"), ("a8r8g8b8", "none")):
        path = os.path.join(folder, f"{name}.dds")
        subprocess.run(["/usr/bin/convert", source, "-define", f"dds:compression={compression}",
                        "-define", "dds:mipmaps=0", path], check=True)
        files[name] = path
    path = os.path.join(folder, "rgba-rle.tga")
    Image.open(source).convert("RGBA").save(path, compression="tga_rle")
    files["rgba-rle"] = path
    return files


def pillow_rate(path, seconds):
    data = open(path, "rb").read()
    best = None
    started = time.perf_counter()
    while time.perf_counter() - started < seconds:
        begin = time.perf_counter()
        Image.open(io.BytesIO(data)).load()
        elapsed = time.perf_counter() - begin
        best = elapsed if best is None else min(best, elapsed)
    return SIZE * SIZE / 1e6 / best


def our_rate(bench, path, seconds):
    # The fastest of several repetitions, as for Pillow: on a shared machine the slower runs measure the
    # other programs.
    result = subprocess.run([bench, "--benchmark_format=json", f"--benchmark_min_time={seconds / 4}",
                             "--benchmark_repetitions=4", path], check=True, capture_output=True, text=True)
    return max(entry["megapixels_per_second"] for entry in json.loads(result.stdout)["benchmarks"]
               if entry.get("run_type") == "iteration")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    bench = os.path.join(build, "bench", "image", "image_decode_bench")
    rounds = 3
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder)
        ours = {name: 0.0 for name in files}
        theirs = {name: 0.0 for name in files}
        # Rounds take turns between the two decoders, so that a busy moment of the machine falls on both.
        for _ in range(rounds):
            for name, path in files.items():
                ours[name] = max(ours[name], our_rate(bench, path, 1.0))
                theirs[name] = max(theirs[name], pillow_rate(path, 1.0))
        print(f"2048 by 2048, best of {rounds} rounds; ours premultiplies alpha, as the engine asks")
        print(f"{'file':<16}{'ours MP/s':>12}{'Pillow MP/s':>14}{'ratio':>8}")
        for name, path in files.items():
            print(f"{os.path.basename(path):<16}{ours[name]:>12.1f}{theirs[name]:>14.1f}{ours[name] / theirs[name]:>8.2f}")


if __name__ == "__main__":
    main()
