#!/usr/bin/python3
"""Local development service for the Quillorbit client: web host, feed host and static host on 127.0.0.1.

    /usr/bin/python3 tools/devservice/run.py --web-port N --feed-port N --static-port N \
        [--config FILE.json] [--ready-file PATH] [--log PATH]
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from devservice.service import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
