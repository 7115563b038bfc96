import pytest

import client


@pytest.fixture(autouse=True)
def fresh_session():
    """Every test starts with no instance running and no settings, and leaves none behind."""
    client.stop_every_instance()
    client.write_settings("")
    yield
    client.stop_every_instance()


@pytest.fixture
def running():
    """A running program whose login window is on screen."""
    c = client.Client()
    c.login_window()
    client.tray_icon()
    yield c
    c.stop()
