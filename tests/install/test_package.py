"""The Debian package: its fields, the files it installs, and the desktop's validators on them."""

import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

import installed


def run(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(args, capture_output=True, text=True, timeout=120)


def package_field(name: str) -> str:
    return run("dpkg-deb", "--field", installed.package(), name).stdout.strip()


def installed_files() -> set[str]:
    found = set()
    for folder, _, files in os.walk(installed.root()):
        found.update(os.path.relpath(os.path.join(folder, name), installed.root()) for name in files)
    return found


def png_size(path: str) -> tuple[int, int]:
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def test_package_has_the_product_version_and_depends_on_what_the_binaries_link():
    assert package_field("Package") == "quillorbit"
    assert package_field("Version") == os.environ["QUILLORBIT_PRODUCT_VERSION"]
    assert package_field("Architecture") == run("dpkg", "--print-architecture").stdout.strip()
    depends = {re.match(r"[^ (]+", d.strip()).group(0): d.strip() for d in package_field("Depends").split(",")}
    # Only the shared libraries name these: the toolkit, the web engine and the extension's script engine.
    for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libsecret-1-0"):
        assert library in depends, depends
    assert "(>= " in depends["libc6"]


def test_package_installs_the_program_its_extension_and_its_desktop_files_only():
    files = installed_files()
    extensions = [f for f in files if os.path.basename(f) == "libquillorbit-script.so"]
    assert len(extensions) == 1 and re.fullmatch(r"usr/lib/([^/]+/)?quillorbit/libquillorbit-script\.so", extensions[0])
    expected = {
        "usr/bin/quillorbit",
        extensions[0],
        f"usr/share/applications/{installed.APP_ID}.desktop",
        f"usr/share/metainfo/{installed.APP_ID}.metainfo.xml",
    } | {f"usr/share/icons/hicolor/{n}x{n}/apps/{installed.APP_ID}.png" for n in installed.resource_icon_sizes()}
    assert files == expected
    assert os.access(os.path.join(installed.root(), "usr/bin/quillorbit"), os.X_OK)


def test_the_entry_icon_is_in_the_hicolor_theme_at_every_size_of_the_resources():
    icons = installed.resource_icon_sizes()
    assert icons, "no icons in resources/icons"
    name = installed.desktop_entry().get_string("Desktop Entry", "Icon")
    for size, resource in icons.items():
        path = os.path.join(installed.prefix(), "share/icons/hicolor", f"{size}x{size}", "apps", name + ".png")
        assert png_size(path) == (size, size)
        with open(path, "rb") as a, open(resource, "rb") as b:
            assert a.read() == b.read(), path


def test_desktop_file_validate_accepts_the_desktop_entry():
    result = run("desktop-file-validate", installed.desktop_entry_path())
    findings = [line for line in (result.stdout + result.stderr).splitlines() if line.strip()]
    assert result.returncode == 0 or findings, result
    # Desktop Entry versions before 1.5 have no key SingleMainWindow; the validator's help names the
    # version it checks against.
    known = re.search(r"Desktop Entry \S+ (\d+)\.(\d+)", run("desktop-file-validate", "--help").stdout)
    if known and tuple(map(int, known.groups())) < (1, 5):
        findings = [f for f in findings if 'error: file contains key "SingleMainWindow" in group "Desktop Entry"' not in f]
    assert findings == []


@pytest.mark.parametrize("command, target", [
    ("validate", installed.metainfo_path),
    # The whole tree: the metainfo's launchable must name a desktop entry that is installed beside it.
    ("validate-tree", installed.root),
])
def test_appstreamcli_accepts_the_metainfo(command, target):
    result = run("appstreamcli", command, "--no-net", target())
    assert result.returncode == 0, result.stdout + result.stderr
    # Not even a remark (pedantic notes are shown only with --pedantic).
    assert not re.search(r"^\s*[EWI]: ", result.stdout, re.M), result.stdout


def test_metainfo_states_the_product_version_as_its_latest_release():
    releases = ElementTree.parse(installed.metainfo_path()).getroot().find("releases")
    assert releases[0].get("version") == os.environ["QUILLORBIT_PRODUCT_VERSION"]
