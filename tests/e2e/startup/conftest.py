import pytest

import client


@pytest.fixture
def running():
    """A running program whose login window is on screen."""
    c = client.Client()
    c.login_window()
    client.tray_icon()
    yield c
    c.stop()
