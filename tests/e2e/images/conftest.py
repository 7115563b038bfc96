"""The image route's page against the development service (tests/e2e/conftest.py gives each test a fresh
session)."""

import os
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "pages"))

from scene import ROOT  # noqa: E402

CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "images-pillow", "Tests", "images")
# The corpus files the page asks for, by their paths under the corpus.
CORPUS_FILES = [
    "bgr15.dds", "bgr15.png", "hopper.dds", "hopper.png", "tga_id_field.tga",
    "dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.png",
    "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png",
    "tga/common/200x32_rgba_tl_rle.tga", "tga/common/200x32_rgba_bl_raw.tga", "tga/common/200x32_rgba.png",
    "tga/common/200x32_rgb_bl_rle.tga", "tga/common/200x32_rgb.png",
]


@pytest.fixture
def image_folder():
    """The service's image folder: the corpus files, and a PNG and a JPEG of the engine's own formats."""
    if not os.path.isdir(CORPUS):
        pytest.skip(f"no image corpus at {CORPUS}")
    from PIL import Image
    folder = tempfile.mkdtemp(prefix="quillorbit-images-")
    for name in CORPUS_FILES:
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        shutil.copyfile(os.path.join(CORPUS, name), os.path.join(folder, name))
    own = os.path.join(folder, "own")
    os.makedirs(own)
    source = os.path.join(ROOT, "tests", "unit", "image", "fixtures", "source-opaque.png")
    shutil.copyfile(source, os.path.join(own, "plain.png"))
    Image.open(source).convert("RGB").save(os.path.join(own, "plain.jpg"), quality=90)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def service_factory():
    from scene import Service
    started = []

    def make(**config):
        service = Service(**config)
        started.append(service)
        return service
    yield make
    for service in started:
        service.stop()


@pytest.fixture
def program_factory():
    from scene import Program
    started = []

    def make(service):
        program = Program(service)
        started.append(program)
        return program
    yield make
    for program in started:
        program.stop()
