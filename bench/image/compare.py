#!/usr/bin/python3
"""Decoding speed of our DDS and TGA decoders beside Pillow's, on the same 2048 by 2048 files in one run.

    /usr/bin/python3 bench/image/compare.py [BUILD_DIR]

Makes the files with ImageMagick (DDS) and Pillow (TGA) in a temporary folder, runs image_decode_bench
over them, times Pillow's Image.open(...).load() from memory on each, and prints megapixels per second.
"""

import io
import json
import os
import statistics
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


def pillow_rate(path, seconds=2.0):
    data = open(path, "rb").read()
    times = []
    started = time.perf_counter()
    while time.perf_counter() - started < seconds or len(times) < 5:
        begin = time.perf_counter()
        image = Image.open(io.BytesIO(data))
        image.load()
        times.append(time.perf_counter() - begin)
    return SIZE * SIZE / 1e6 / statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    bench = os.path.join(build, "bench", "image", "image_decode_bench")
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder)
        result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=2",
                                 "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]
                                + list(files.values()), check=True, capture_output=True, text=True)
        ours = {}
        for entry in json.loads(result.stdout)["benchmarks"]:
            if entry.get("aggregate_name") == "median":
                ours[entry["run_name"]] = entry["megapixels_per_second"]
        print(f"{'file':<16}{'ours MP/s':>12}{'Pillow MP/s':>14}{'ratio':>8}")
        for name, path in files.items():
            mine = ours[os.path.basename(path)]
            theirs = pillow_rate(path)
            print(f"{os.path.basename(path):<16}{mine:>12.1f}{theirs:>14.1f}{mine / theirs:>8.2f}")


if __name__ == "__main__":
    main()
