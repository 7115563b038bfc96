import socket
import subprocess

import pytest

from conftest import RUN


def start(*args):
    return subprocess.run(["/usr/bin/python3", str(RUN), *args], capture_output=True, text=True, timeout=30)


@pytest.mark.parametrize("config, message", [
    ("{not json", "cannot read"),
    ('{"update": {"update": "maybe"}}', "update.update must be one of"),
    ('{"accounts": [{"username": "a", "password": "p"}, {"username": "a", "password": "q"}]}', "listed twice"),
    ('{"accounts": [{"username": "a", "password": "p", "group": 3}]}', "group must be"),
    ('{"ping_interval": 0}', "ping_interval"),
    ('{"display_page": "../monitor"}', "display_page must be one of"),
])
def test_bad_configuration_stops_with_a_message(tmp_path, config, message):
    path = tmp_path / "config.json"
    path.write_text(config)
    done = start("--web-port", "0", "--feed-port", "0", "--static-port", "0", "--config", str(path))
    assert done.returncode == 2 and message in done.stderr and "ready" not in done.stdout


def test_busy_port_and_bad_port(tmp_path):
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        port = str(busy.getsockname()[1])
        ready = tmp_path / "ready.json"
        done = start("--web-port", "0", "--feed-port", port, "--static-port", "0", "--ready-file", str(ready))
    assert done.returncode == 1 and "cannot listen" in done.stderr and not ready.exists()
    done = start("--web-port", "70000", "--feed-port", "0", "--static-port", "0")
    assert done.returncode == 2 and "bad port" in done.stderr

