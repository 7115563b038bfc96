"""The Debian package made by unpack-package and the files it installs, unpacked under a scratch root."""

import glob
import os
import re

from gi.repository import GLib

APP_ID = "com.quillorbit.Client"


def scratch() -> str:
    return os.environ["QUILLORBIT_INSTALL_SCRATCH"]


def package() -> str:
    (found,) = glob.glob(os.path.join(scratch(), "package", "*.deb"))
    return found


def root() -> str:
    return os.path.join(scratch(), "root")


def prefix() -> str:
    return os.path.join(root(), "usr")


def desktop_entry_path() -> str:
    return os.path.join(prefix(), "share", "applications", APP_ID + ".desktop")


def metainfo_path() -> str:
    return os.path.join(prefix(), "share", "metainfo", APP_ID + ".metainfo.xml")


def desktop_entry() -> GLib.KeyFile:
    entry = GLib.KeyFile()
    entry.load_from_file(desktop_entry_path(), GLib.KeyFileFlags.NONE)
    return entry


def resource_icon_sizes() -> dict[int, str]:
    """The program's own icons, by size: resources/icons/quillorbit-SIZE.png."""
    icons = {}
    for path in glob.glob(os.path.join(os.environ["QUILLORBIT_SOURCE_DIR"], "resources", "icons", "quillorbit-*.png")):
        icons[int(re.search(r"-(\d+)\.png$", path).group(1))] = path
    return icons
