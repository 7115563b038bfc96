"""Images through the program's image route, measured: the real program on the test desktop shows the
development service's image-bench page, which loads sets of 50 DDS/TGA images, 50 PNGs and 50 JPEGs
(each address new) and logs how long each set took. Two routes are compared, in interleaved runs:

- all: every image load through the program's scheme (the program's route);
- failed: only images the engine failed on go through the program, PNG and JPEG stay on WebKit's path
  (QUILLORBIT_IMAGE_ROUTE=failed).

Run it through bench/image-route/run; see bench/README.md.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "e2e", "lib"), os.path.join(ROOT, "tests", "e2e", "pages")]

import client  # noqa: E402
from scene import VIEWER, Program, Service, screens_in_order, settings_text  # noqa: E402

CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "images-pillow", "Tests", "images")
# bench/NAME: the corpus file it is a copy of. The PNGs are the same pictures as the DDS and TGA files.
FILES = {
    "dxt1.dds": "dxt1-rgb-4bbp-noalpha_MipMaps-1.dds",
    "dxt5.dds": "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds",
    "rgb24.dds": "hopper.dds",
    "rgba-rle.tga": "tga/common/200x32_rgba_tl_rle.tga",
    "rgb32rle.tga": "rgb32rle.tga",
    "dxt1.png": "dxt1-rgb-4bbp-noalpha_MipMaps-1.png",
    "dxt5.png": "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png",
    "rgb24.png": "hopper.png",
    "rgba.png": "tga/common/200x32_rgba.png",
}


def image_folder():
    from PIL import Image
    folder = tempfile.mkdtemp(prefix="quillorbit-image-bench-")
    bench = os.path.join(folder, "bench")
    os.makedirs(bench)
    for name, source in FILES.items():
        shutil.copyfile(os.path.join(CORPUS, source), os.path.join(bench, name))
    # rgb32rle.tga has no reference: its PNG and JPEG are made from the file itself.
    Image.open(os.path.join(CORPUS, "rgb32rle.tga")).save(os.path.join(bench, "rgb32.png"))
    for stem in ("dxt1", "dxt5", "rgb24", "rgba", "rgb32"):
        Image.open(os.path.join(bench, stem + ".png")).convert("RGB").save(os.path.join(bench, stem + ".jpg"), quality=90)
    return folder


def run_once(route, folder):
    os.environ["QUILLORBIT_IMAGE_ROUTE"] = route
    client.stop_every_instance()
    client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
    service = Service(display_page="image-bench", image_folder=folder)
    program = None
    try:
        load_before = os.getloadavg()
        program = Program(service)
        program.wait_for_displays([screens_in_order()[0]], timeout=60)
        program.wait_for_console("image-bench-done", timeout=600)
        load_after = os.getloadavg()
        sets = []
        for line in program.console():
            if line.startswith("image-bench "):
                kind, round_, ms, loaded, failed = line.split()[1:]
                sets.append({"kind": kind, "round": int(round_), "ms": float(ms), "loaded": int(loaded), "failed": int(failed)})
        requests = [r for r in service.records("request") if r["host"] == "static" and r["path"].startswith("/images/bench/")]
        per_kind = {}
        for r in requests:
            kind = {"dds": "dds_tga", "tga": "dds_tga", "png": "png", "jpg": "jpeg"}[r["path"].rsplit(".", 1)[1]]
            per_kind[kind] = per_kind.get(kind, 0) + 1
        return {"route": route, "sets": sets, "requests": per_kind, "load_before": load_before, "load_after": load_after}
    finally:
        if program:
            program.stop()
        service.stop()
        client.stop_every_instance()


def summary(runs):
    table = {}
    for run in runs:
        for s in run["sets"]:
            # The first round warms the caches of the code paths (and the web process); it is left out.
            if s["round"] == 0:
                continue
            table.setdefault((run["route"], s["kind"]), []).append(s["ms"])
    lines = []
    # Runs next to each other in time, one of each route, compared pair by pair: the machine's load
    # changes less within a pair than across the whole benchmark.
    pairs = {}
    for first, second in zip(runs[0::2], runs[1::2]):
        by_route = {run["route"]: run for run in (first, second)}
        if set(by_route) != {"all", "failed"}:
            continue
        for kind in ("png", "jpeg", "dds_tga"):
            medians = [statistics.median(s["ms"] for s in by_route[r]["sets"] if s["kind"] == kind and s["round"]) for r in ("all", "failed")]
            pairs.setdefault(kind, []).append(medians[0] / medians[1])
    for kind, ratios in pairs.items():
        lines.append(f"{kind:8} all / failed per pair: {' '.join(f'{r:.2f}' for r in ratios)}; median {statistics.median(ratios):.2f}")
    for (route, kind), values in sorted(table.items()):
        lines.append(f"{route:7} {kind:8} median {statistics.median(values):7.1f} ms  min {min(values):7.1f}  "
                     f"max {max(values):7.1f}  sets {len(values)}")
    return lines, {f"{r}/{k}": statistics.median(v) for (r, k), v in table.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="runs of each route, taken in turns")
    parser.add_argument("--json", help="write every figure there")
    args = parser.parse_args()
    folder = image_folder()
    runs = []
    try:
        for i in range(args.runs):
            for route in (("failed", "all") if i % 2 == 0 else ("all", "failed")):
                run = run_once(route, folder)
                runs.append(run)
                print(f"run {len(runs)}: {route}, load {run['load_before'][0]:.1f} -> {run['load_after'][0]:.1f}, "
                      f"requests {run['requests']}", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    lines, medians = summary(runs)
    print("\n".join(lines))
    for kind in ("png", "jpeg", "dds_tga"):
        if f"failed/{kind}" in medians and f"all/{kind}" in medians:
            print(f"{kind}: all / failed = {medians[f'all/{kind}'] / medians[f'failed/{kind}']:.2f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": runs, "medians": medians}, f, indent=1)


if __name__ == "__main__":
    main()
